// The check's own list of the panel's components, keyed by reference name, with the device
// class and protection-table column each one has, plus ExtSym, the protective device in front of
// the panel that the user may choose. It answers the check's central question: what the
// protection table says for component X protected by device P.
#pragma once

#include "dimension/cadlink/ObjList.h"

#include <QString>

class TSymbol;
class TKortSymList;

class TKortSym
{
public:
    explicit TKortSym(TKortSymList *AKList) : AKortSymList(AKList) { ClearAllData(); }
    virtual ~TKortSym() { AKortSymList = nullptr; }

    QString RefName;
    QString TypeText;
    QString MatKode;
    QString Besk;
    QString Fabrikat;
    QString Sp;
    QString AfKode;
    QString S_0910Col;
    QString Art;
    double Vgt = 0;
    int Ui = -1;
    int Ul = -1;
    int Uimp = -1;
    int MinTemp2 = -1;
    QString FF_Kode;
    TSymbol *SikHolder = nullptr; // not owned

    void ClearAllData();
    void ClearDataNotType();
    bool IsItA11_12_13() const;
    QString CanItProMe(const QString &ARefName) const;
    QString CanItProMe2(const QString &ARefName, const QString &ASp) const;

private:
    QString protectionValue(const QString &ARefName, const QString &voltage) const;
    TKortSymList *AKortSymList;
};

class TKortSymList : public TObjList<TKortSym>
{
public:
    TKortSymList() : ExtSym(new TKortSym(this)) {}
    ~TKortSymList() override { delete ExtSym; }

    TKortSym *ExtSym; // owned; never one of the items

    TKortSym *GetIt(const QString &ARefName) const;
    TKortSym *AddIt(const QString &ARefName);
    QString CanProtect(const QString &TagetSymName, const QString &ProtectSymName) const;
    double GetVgt() const;
    QString GetFFF() const;
    bool Has11_12() const;
    bool Has13() const;
};

// One internal conductor of the panel (part 3).
class TKortLed
{
public:
    TKortLed() = default;
    virtual ~TKortLed() = default;

    QString FromSym;
    QString ToSym;
    QString TypeText;
    QString SkinneTypeText;
    double Termisk = 0;
    int WType = 0; // 3: busbar
    double S = 0;

    void ClearData()
    {
        FromSym.clear();
        ToSym.clear();
        TypeText.clear();
        SkinneTypeText.clear();
    }
};

class TKortLedList : public TObjList<TKortLed>
{
public:
    TKortLed *GetIt(const QString &AFromSym, const QString &AToSym) const;
    TKortLed *AddIt(const QString &AFromSym, const QString &AToSym);
    void SetLedType(const QString &ATypeText);
    double GetMaxS() const;
};
