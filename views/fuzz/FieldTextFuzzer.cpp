// libFuzzer target over text typed or pasted into the date and number fields of the record view.
// The first byte chooses the locale and the field; the rest is pasted over the field's text,
// which is then written into the record and the record posted, as leaving the field does.
#include "platform/bde/Session.h"
#include "platform/bde/Table.h"
#include "platform/db/DataSource.h"
#include "platform/gui/DBFieldLink.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"
#include "platform/rtl/SysUtils.h"
#include "views/DBRecordEdit.h"
#include "tests/fuzz/FuzzApp.h"

#include <QApplication>
#include <QLocale>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <exception>

namespace
{

QTemporaryDir *folder;
bde::TTable *table;
db::TDataSource *source;
TDBRecordEdit *view;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    folder = fuzzapp::startOffscreen(argc, argv);
    // a dialog (a login, say) is answered at once, never waited for
    wex::gui::setModalScript([](QDialog &) -> std::optional<int> { return wex::gui::mrCancel; });
    bde::Session().SetAliasFile(folder->filePath(QStringLiteral("aliases.ini")));
    wex::gui::setMessageScript([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
    table = new bde::TTable;
    table->SetDatabaseName(folder->path());
    table->SetTableName(QStringLiteral("VALUES.DBF"));
    table->FieldDefs().Add(QStringLiteral("DATO"), db::ftDate);
    table->FieldDefs().Add(QStringLiteral("AMOUNT"), db::ftFloat).Precision = 3;
    table->FieldDefs().Add(QStringLiteral("COUNT"), db::ftInteger);
    table->FieldDefs().Add(QStringLiteral("SMALL"), db::ftSmallint);
    table->FieldDefs().Add(QStringLiteral("DONE"), db::ftBoolean);
    table->CreateTable();
    table->Open();
    table->Append();
    table->Post();
    source = new db::TDataSource;
    source->SetDataSet(table);
    view = new TDBRecordEdit;
    view->SetDataSource(source);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || view->Edits().isEmpty())
        return 0;
    static const char *const locales[] = {"da_DK", "en_US", "de_DE", "en_GB"};
    QLocale::setDefault(QLocale(QString::fromLatin1(locales[data[0] & 3])));
    rtl::FormatSettings fs = rtl::FormatSettings::FromSystemLocale();
    fs.DecimalSeparator = (data[0] & 4) ? QLatin1Char(',') : QLatin1Char('.');
    fs.ThousandSeparator = (data[0] & 4) ? QLatin1Char('.') : QLatin1Char(',');
    rtl::SetDefaultFormatSettings(fs);
    const QList<TwexDBEdit *> edits = view->Edits();
    TwexDBEdit *edit = edits[(data[0] >> 3) % edits.size()];
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    try {
        if (table->State() == db::dsBrowse)
            table->Edit();
        edit->selectAll();
        edit->insert(text); // what a paste does
        edit->Binding()->UpdateRecord();
        table->Post();
        (void)edit->Field()->DisplayText();
        (void)edit->Field()->AsString();
    } catch (const std::exception &) {
        // refused with the engine's message
    }
    if (table->State() != db::dsBrowse)
        table->Cancel();
    return 0;
}
