// aliasedit: edits the table engine's alias file.
//   aliasedit [--alias-file FILE]
#include "platform/bde/Session.h"
#include "platform/gui/WindowRaise.h"
#include "tools/aliasedit/AliasEditDialog.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("aliasedit"));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Edits the aliases of the table engine."));
    parser.addHelpOption();
    QCommandLineOption fileOption(QStringLiteral("alias-file"), QStringLiteral("The alias file to edit."),
                                  QStringLiteral("file"));
    parser.addOption(fileOption);
    parser.process(app);

    TAliasEditor editor(bde::Session());
    editor.Load(parser.value(fileOption));
    TAliasEditDialog dialog(editor);
    // the open-database dialog that started this program can ask for its window
    wex::gui::AnswerWindowRaiseRequests(&dialog);
    return dialog.exec() == QDialog::Accepted ? 0 : 1;
}
