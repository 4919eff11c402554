// The system's file dialogs behind a scriptable door, like the message dialogs: with a script
// set, the script names the file (or cancels) and the dialog is not shown.
#pragma once

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace wex::gui
{

struct FileDialogRequest {
    bool save = false;
    QString title;
    QString initialDir;
    QString filter;      // "Text (*.txt);;All files (*)"
    int filterIndex = 1; // 1-based
    QString defaultSuffix; // added to a typed name without one, before the overwrite check
};

struct FileDialogAnswer {
    QString fileName;    // empty: cancelled
    int filterIndex = 0; // 0: unchanged
};

using FileDialogScript = std::function<FileDialogAnswer(const FileDialogRequest &)>;

void setFileDialogScript(FileDialogScript script);
void clearFileDialogScript();

// Asks for a file; the chosen filter index (1-based) is written back whatever the outcome.
// Gives the file, or an empty string when cancelled.
QString askOpenFileName(QWidget *parent, const QString &title, const QString &initialDir,
                        const QString &filter, int &filterIndex);
// A default suffix (without the dot) is added to a name typed without one before the dialog
// checks whether the file exists.
QString askSaveFileName(QWidget *parent, const QString &title, const QString &initialDir,
                        const QString &filter, int &filterIndex, const QString &defaultSuffix = QString());

} // namespace wex::gui
