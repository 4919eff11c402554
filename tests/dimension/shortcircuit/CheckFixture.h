// A model panel built as the topology steps leave it, the check's working schemas and component
// list, and small data tables written by the test into a temporary DataFilesDir.
#pragma once

#include "dimension/cadlink/DataTables.h"
#include "dimension/model/ModelFixture.h"
#include "dimension/model/PanelBuilder.h"
#include "dimension/shortcircuit/Dlg1_51.h"
#include "dimension/shortcircuit/Kort2Unt.h"
#include "dimension/shortcircuit/KortMain.h"
#include "platform/gui/MessageAnswerer.h"
#include "platform/gui/ModalRunner.h"

#include <functional>
#include <map>

class CheckTest : public ModelTest, public PanelBuilder
{
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        panel = symbols.get();
        DataFilesDir = tables.path() + "/";
        answers.setFallback([](const wex::gui::MessageRequest &) { return wex::gui::MessageAnswer{}; });
        CreateWorkingSchemas();
        KortSymList = std::make_unique<TKortSymList>();
        HasExtSym = false;
        ScProofMode = 1;
        Global = TGlobal{};
        // Any form a test does not script itself (the schema viewer) is closed and noted.
        closer = std::make_unique<wex::gui::ScopedModalScript>([this](QDialog &d) -> std::optional<int> {
            shown << d.objectName();
            if (auto a = actions.find(d.objectName()); a != actions.end())
                return a->second(d);
            return wex::gui::mrCancel;
        });
    }
    void TearDown() override
    {
        closer.reset();
        FreeKbdat01();
        FreePart2Lists();
        KortSymList.reset();
        FreeWorkingSchemas();
        Skema202.reset();
        Skema302.reset();
        Notes202.reset();
        Notes302.reset();
        HasExtSym = false;
        ScProofMode = 1;
        Global = TGlobal{};
        ModelTest::TearDown();
    }
    void table(const QString &name, const QString &text) { tables.write(name, text.toUtf8()); }

    // A component of the check's list.
    TKortSym *entry(const QString &name, const QString &type, const QString &cls, const QString &col,
                    const QString &sp = "400")
    {
        TKortSym *k = KortSymList->AddIt(name);
        k->TypeText = type;
        k->MatKode = cls;
        k->S_0910Col = col;
        k->Sp = sp;
        k->Besk = "Besk " + name;
        return k;
    }
    // The device in front of the panel, as the choice dialogs leave it.
    void ext(const QString &type, const QString &col, const QString &sp = "400")
    {
        TKortSym *e = KortSymList->ExtSym;
        e->RefName = "EXT";
        e->TypeText = type;
        e->MatKode = "11";
        e->S_0910Col = col;
        e->Sp = sp;
        e->Besk = "Foran tavlen";
        HasExtSym = true;
    }
    // Schema 1.21 as part 1 builds it: one row per path.
    void paths(const QList<QStringList> &rows)
    {
        Skema121->Clear();
        for (const QStringList &r : rows)
            Skema121->AddRekke()->Cells = r;
    }
    // Part 2 up to the checks, as the sequencer runs it.
    void prepare()
    {
        ResetPart2Lists();
        BuildSchemas203And204();
        ASSERT_TRUE(SupplyDeviceLimit());
    }
    // Row n of schema 2.02.
    QStringList row202(int n) const
    {
        const TRekke *r = Skema202->GetRekkeNo(n);
        return r ? r->Cells : QStringList();
    }

    testsupport::TempDir tables;
    std::unique_ptr<wex::gui::ScopedModalScript> closer;
    QStringList shown; // object names of the forms shown, in order
    // What the user does in a form, by its object name; other forms are closed.
    std::map<QString, std::function<std::optional<int>(QDialog &)>> actions;
    wex::gui::ScriptedAnswers answers;
};
