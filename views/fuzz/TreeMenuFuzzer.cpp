// libFuzzer target over the tree menu's outside input: the data table's set-up file (its
// MenuLink and MenuSetup entries) and the codes of the menu table. The input is the set-up
// file's text, a line "--", then one menu point a line as "index;link;text". The menu opens
// as wexdb opens it, builds its tree with and without the points that have no data, and
// every node is expanded.
#include "core/db/wexDBConnect.h"
#include "core/db/wexTable.h"
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "views/DbTVMenu.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>

namespace
{

QTemporaryDir *folder;
TwexDBConnection *connection;
TwexTable *dataTable;

void makeTable(const QString &name, const QStringList &fields, const QList<QStringList> &rows)
{
    bde::TTable t;
    t.SetDatabaseName(folder->path());
    t.SetTableName(name);
    for (int i = 0; i < fields.size(); ++i)
        t.FieldDefs().Add(fields[i], db::ftString, i == 2 ? 100 : 10);
    t.IndexDefs().Add(fields[0], fields[0]);
    t.CreateTable();
    t.Open();
    for (const QStringList &r : rows) {
        t.Append();
        for (int i = 0; i < fields.size() && i < r.size(); ++i)
            if (!r[i].isEmpty())
                t.FieldByName(fields[i])->SetAsString(r[i]);
        t.Post();
    }
    t.Close();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    // a dialog (a login, say) is answered at once, never waited for
    wex::gui::setModalScript([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    bde::Session().SetAliasFile(folder->filePath(QStringLiteral("aliases.ini")));
    wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    // the data table: codes of every kind, and records without one
    QList<QStringList> data;
    int n = 0;
    for (const char *link : {"", "01", "0101", "0102", "01~", "0305", "A_1", "AX1", "A%2", "0900", "B1", "99"})
        data.append({QStringLiteral("R%1").arg(++n), QString::fromLatin1(link)});
    makeTable(QStringLiteral("DATA.DBF"), {QStringLiteral("CODE"), QStringLiteral("MENULINK")}, data);
    connection = new TwexDBConnection(nullptr, folder->filePath(QStringLiteral("DATA.DBF")));
    connection->Open();
    dataTable = new TwexTable(nullptr, connection);
    dataTable->SetTableName(QStringLiteral("DATA.DBF"));
    dataTable->Open();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = text.indexOf(QLatin1String("\n--\n"));
    const QString setup = cut < 0 ? text : text.left(cut);
    QList<QStringList> rows;
    if (cut >= 0)
        for (const QString &line : text.mid(cut + 4).split(QLatin1Char('\n')).mid(0, 200))
            rows.append(line.split(QLatin1Char(';')).mid(0, 3));

    for (const QString &f : QDir(folder->path()).entryList({QStringLiteral("MENU.*")}, QDir::Files))
        QFile::remove(folder->filePath(f));
    try {
        makeTable(QStringLiteral("MENU.DBF"),
                  {QStringLiteral("MENUINDEX"), QStringLiteral("MENULINK"), QStringLiteral("MENUTEXT")}, rows);
    } catch (const std::exception &) {
        return 0; // a value the table cannot take is not the menu's concern
    }
    {
        QFile idb(dataTable->GetIDBFIleNAme(folder->path() + QLatin1Char('/'), QString()));
        if (!idb.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        idb.write(setup.toUtf8());
    }

    TDBTreeViewMenu menu;
    try {
        if (menu.OpenMenu(folder->path() + QLatin1Char('/'), QString(), dataTable) == 0) {
            for (bool all : {false, true}) {
                menu.UpdateMenu(all, QString());
                // expanding a node builds its children anew, so each is expanded after its parent
                int budget = 200;
                std::function<void(QTreeWidgetItem *)> expand = [&](QTreeWidgetItem *item) {
                    if (budget-- <= 0)
                        return;
                    menu.LoadChildMenu(item);
                    for (int i = 0; i < item->childCount(); ++i)
                        expand(item->child(i));
                };
                for (int i = 0; i < menu.topLevelItemCount(); ++i)
                    expand(menu.topLevelItem(i));
            }
        }
        menu.CloseMenu();
    } catch (const std::exception &) {
        // reported to the user as the menu's error
    }
    return 0;
}
