#include "platform/gui/FileDialogs.h"

#include <QFileDialog>
#include <QStringList>

namespace wex::gui
{

namespace
{
FileDialogScript &fileScript()
{
    static FileDialogScript s;
    return s;
}

QString ask(bool save, QWidget *parent, const QString &title, const QString &initialDir,
            const QString &filter, int &filterIndex, const QString &defaultSuffix = QString())
{
    if (FileDialogScript s = fileScript()) {
        FileDialogRequest r{save, title, initialDir, filter, filterIndex, defaultSuffix};
        FileDialogAnswer a = s(r);
        if (a.filterIndex > 0)
            filterIndex = a.filterIndex;
        return a.fileName;
    }
    const QStringList filters = filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    QString selected =
        (filterIndex >= 1 && filterIndex <= filters.size()) ? filters[filterIndex - 1] : QString();
    QString name;
    if (save && !defaultSuffix.isEmpty()) {
        // The suffix must be on the name before the dialog's own overwrite question.
        QFileDialog dialog(parent, title, initialDir, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(defaultSuffix);
        if (!selected.isEmpty())
            dialog.selectNameFilter(selected);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
            name = dialog.selectedFiles().constFirst();
            selected = dialog.selectedNameFilter();
        }
    } else {
        name = save ? QFileDialog::getSaveFileName(parent, title, initialDir, filter, &selected)
                    : QFileDialog::getOpenFileName(parent, title, initialDir, filter, &selected);
    }
    const int i = filters.indexOf(selected);
    if (i >= 0)
        filterIndex = i + 1;
    return name;
}
} // namespace

void setFileDialogScript(FileDialogScript script)
{
    fileScript() = std::move(script);
}

void clearFileDialogScript()
{
    fileScript() = nullptr;
}

QString askOpenFileName(QWidget *parent, const QString &title, const QString &initialDir,
                        const QString &filter, int &filterIndex)
{
    return ask(false, parent, title, initialDir, filter, filterIndex);
}

QString askSaveFileName(QWidget *parent, const QString &title, const QString &initialDir,
                        const QString &filter, int &filterIndex, const QString &defaultSuffix)
{
    return ask(true, parent, title, initialDir, filter, filterIndex, defaultSuffix);
}

} // namespace wex::gui
