// A small panel built directly as the topology steps leave it, for the calculation and the
// dialogs of the run: supply -> Q1 (common unit) -> F1, F2 on one branch -> outgoing circuits
// W1, W2; one enclosure of 24 modules with K2 0.1.
#pragma once

#include "dimension/model/SymbolList.h"

#include <gtest/gtest.h>

// Heat data of a device: rated current, loss per pole, reference temperature, derating limits,
// protective-device code and terminal sizes.
struct Heat {
    double In, dP, ref, o1, o2;
    char kode;
    double smax1, smax2, maxTemp = 60;
};

struct PanelBuilder {
    TSymbolList *panel = nullptr; // the list the builder fills

    TSymbol *add(const QString &name, int code, const Heat &h, const QString &phases = "L1 L2 L3 N")
    {
        auto *s = new TSymbol;
        s->Name = name;
        s->PageIndex = 0;
        s->SymbolIndex = panel->Count() + 100;
        s->TypeText = "T-" + name;
        s->FunctionText = "Funk " + name;
        TVarmeRecord &v = s->VarmeRecord;
        v.StrucCode = code;
        v.I_n = h.In;
        v.DeltaP = h.dP;
        v.RefTemp = h.ref;
        v.O1 = h.o1;
        v.O2 = h.o2;
        v.Kode = QLatin1Char(h.kode);
        v.SMax1 = h.smax1;
        v.SMax2 = h.smax2;
        v.MaxTemp = h.maxTemp;
        s->ASymbolWire->InitNames(phases);
        panel->AddIt(s);
        return s;
    }
    TSymbol *supply()
    {
        auto *t = new TSymbol;
        t->Name = "TILGANG";
        t->SymbolType = 10;
        t->ASymbolWire->InitNames("L1 L2 L3 N");
        panel->AddIt(t);
        return t;
    }
    TSymbol *output(const QString &name, double load)
    {
        auto *w = new TSymbol;
        w->Name = name;
        w->TypeText = "OUTPUT";
        w->IbAfg = load;
        w->ASymbolWire->InitNames("L1 L2 L3 N");
        panel->AddIt(w);
        return w;
    }
    TSymbol *enclosure(double mdl, double k2)
    {
        auto *e = new TSymbol;
        e->Name = "SKAB1";
        e->Mdl = mdl;
        e->VarmeRecord.StrucCode = 41;
        e->VarmeRecord.K2 = k2;
        panel->TavleList.Add(e);
        return e;
    }
    // The topology steps of the model checks, then the conductor set-up of the run.
    void topology()
    {
        ASSERT_EQ(panel->SetInOutList(), 0);
        panel->MoveToOutList();
        panel->SetSupplySymbol();
        panel->SetNetOutSymbols();
        ASSERT_EQ(panel->Trac(), 0);
        panel->SetMaxTavle();
        panel->Reset();
        panel->SetInitLeftRight();
        panel->SetWireOrder();
        panel->SetDefaultLedType();
    }
    void pass()
    {
        panel->SetInTMax();
        panel->SetLowIekomp();
        panel->SetIeToInK();
        panel->CalcIeKomp();
        panel->SetWireIe();
        panel->SetLedTverAfgange();
        panel->SetLedTver();
        panel->SetSlTver();
        Sf = panel->MinSf;
        panel->SetDeltaP(Sf);
        panel->SetRLed(Sf);
    }
    // The golden panel; loads of W1 and W2 and the terminal size of F1 vary by test.
    void golden(double w1 = 10, double w2 = 16, double f1In = 16, double f1Smax = 16)
    {
        t = supply();
        q1 = add("Q1", 40, {63, 4.5, 40, 70, 70, 'N', 35, 25});
        f1 = add("F1", 40, {f1In, 1.6, 30, 70, 70, 'A', f1Smax, 10});
        f2 = add("F2", 40, {20, 2.0, 30, 70, 70, 'A', 16, 10});
        W1 = output("W1", w1);
        W2 = output("W2", w2);
        enclosure(24, 0.1);
        panel->SetSymbolList({t, q1});
        panel->SetSymbolList({q1, f1, f2});
        panel->SetSymbolList({f1, W1});
        panel->SetSymbolList({f2, W2});
        topology();
    }
    TSymbol *t = nullptr, *q1 = nullptr, *f1 = nullptr, *f2 = nullptr, *W1 = nullptr, *W2 = nullptr;
};
