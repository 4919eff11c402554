// Shared data of the short-circuit check: the kind of supply, the panel data and device groups
// that its parts share, the working schemas, and the limit by the device in front of the panel.
#pragma once

#include "dimension/shortcircuit/KortSym.h"
#include "dimension/shortcircuit/SkeUnt.h"

#include <QString>
#include <QStringList>

#include <memory>

class TSymbol;

enum class TStroem { STypeA, STypeB, STypeC, STypeD, STypeE };

// Three phases and N: E; three: D; two and N: C; two: B; anything else: A.
TStroem StroemTypeFromWires(bool L1, bool L2, bool L3, bool AN);
// "230 V", "400 V", "400/230 V", "3 X 400 V", "3 X 400/230 V".
QString StroemText(TStroem S);
// "230" for STypeA, "400" for every other kind.
QString StroemVoltage(TStroem S);

struct TGlobal {
    QString Felles;
    QString Felles11;
    std::unique_ptr<QStringList> List11;
    int CurIdx11 = 0;
    std::unique_ptr<QStringList> List1213;
    int CurIdx1213 = 0;
    std::unique_ptr<QStringList> List21;
    int CurIdx21 = 0;
    std::unique_ptr<QStringList> List22;
    int CurIdx22 = 0;
    std::unique_ptr<QStringList> List23;
    int CurIdx23 = 0;
    TSymbol *Tavle = nullptr; // not owned
    QString TavleKlasse;
    TStroem StroemType = TStroem::STypeA;
};

extern TGlobal Global;
extern bool HasExtSym;
extern double PanelRating;
extern int Part3Code;
extern std::unique_ptr<TSkema> Skema121, List141, Skema202, Skema203, Skema204, Skema205;
extern std::unique_ptr<TSkema> Skema302, Skema304, Skema305, Skema3LED;
extern std::unique_ptr<QStringList> Notes202, Notes302;
extern std::unique_ptr<TKortSymList> KortSymList;

// Makes the working schemas with their titles and the two note lists anew.
void CreateWorkingSchemas();
// Frees what the documentation writer does not read (everything but 2.02, 3.02 and their notes).
void FreeWorkingSchemas();

// AValue limited by the device in front of the panel when ASkema has "EXT" in cell AColNo; its
// kbdat01 column 6 is used when any such row's voltage (cell AColNo2) is not "230", else 5.
double LimitByExtDevice(const TSkema &ASkema, int AColNo, int AColNo2, double AValue);

// The end name of a path: AFormat (a data-table text) with the row number in its one
// placeholder. Only "%d", "%Nd" and "%0Nd" (N up to 2 digits) and "%%" are known; any other use
// of "%" throws rtl::Exception naming the text, so table data is never handed to a printf.
QString FormatEndName(const QString &AFormat, int ARow);

// The supply kind from the phases and neutral that occur in the components' phase assignments.
TStroem GetStroemType();
// The whole check, once (the run loop's step): True sends the run back to the thermal
// calculation; False ends it, with DivDataAccepted telling whether the documentation is written.
// Schemas 2.02 and 3.02 and their notes stay for the documentation writer.
bool RunShortCircuitCheck();
// The step sequencer behind it; same result.
bool RunShortCircuitSteps();
