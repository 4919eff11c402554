// libFuzzer target over the SQL files that the SQL dialog loads: the input is the file. The
// dialog opens it through its Open command as a user does, shows it whole, and runs it when it
// is a query (a statement that changes data is not run: the fuzzer must not empty its table).
#include "core/db/wexDBConnect.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/gui/FileDialogs.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "views/SQLdialog.h"
#include "tests/fuzz/FuzzApp.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace
{

QTemporaryDir *folder;
TwexDBConnection *connection;
TSQLdialog *dialog;

// Whether the dialog would run the text as a query: its first statement line reads.
bool readsOnly(const QString &text)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (t.isEmpty())
            continue;
        return t.startsWith(QLatin1String("select"), Qt::CaseInsensitive) && !text.contains(QLatin1Char(';'));
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    bde::Session().SetAliasFile(folder->filePath(QStringLiteral("aliases.ini")));
    wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    bde::TTable t;
    t.SetDatabaseName(folder->path());
    t.SetTableName(QStringLiteral("PARTS.DBF"));
    t.FieldDefs().Add(QStringLiteral("CODE"), db::ftString, 10);
    t.FieldDefs().Add(QStringLiteral("QTY"), db::ftFloat).Precision = 2;
    t.IndexDefs().Add(QStringLiteral("CODE"), QStringLiteral("CODE"));
    t.CreateTable();
    t.Open();
    for (int i = 0; i < 5; ++i) {
        t.Append();
        t.FieldByName(QStringLiteral("CODE"))->SetAsString(QStringLiteral("P%1").arg(i));
        t.FieldByName(QStringLiteral("QTY"))->SetAsFloat(i * 1.5);
        t.Post();
    }
    t.Close();
    connection = new TwexDBConnection(nullptr, folder->filePath(QStringLiteral("PARTS.DBF")));
    connection->Open();
    dialog = new TSQLdialog;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString file = folder->filePath(QStringLiteral("query.sql"));
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    wex::gui::setFileDialogScript([&](const wex::gui::FileDialogRequest &) {
        return wex::gui::FileDialogAnswer{file, 0};
    });
    wex::gui::setModalScript([](QDialog &d) -> std::optional<int> {
        auto *sql = qobject_cast<TSQLdialog *>(&d);
        if (!sql)
            return wex::gui::mrCancel;
        sql->OpenSQL->trigger();
        if (readsOnly(sql->Memo1->toPlainText()))
            sql->RunSQL->trigger();
        return wex::gui::mrCancel;
    });
    dialog->Execute(connection, false);
    wex::gui::clearModalScript();
    wex::gui::clearFileDialogScript();
    return 0;
}
