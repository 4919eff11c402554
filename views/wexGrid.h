// TwexGrid: a string grid whose in-place editor takes only the characters of a chosen rule and
// at most a chosen number of them, and which can check a cell's text against such a rule.
#pragma once

#include "platform/gui/StringGrid.h"

enum TEditAcceptKeyTypes { eaAlfa, eaNum, eaAlfaNum, eaAlfaNumUnderscore, eaAccess, eaAll };

class TwexGrid : public wex::gui::TStringGrid
{
    Q_OBJECT
public:
    explicit TwexGrid(QWidget *parent = nullptr);

    TEditAcceptKeyTypes EditAcceptKeys() const { return fEditAcceptKeys; }
    void SetEditAcceptKeys(TEditAcceptKeyTypes v) { fEditAcceptKeys = v; }
    // 0: no limit.
    int EditMaxLength() const { return fEditMaxLength; }
    void SetEditMaxLength(int v) { fEditMaxLength = v; }
    // Whether a typed character passes the grid's rule.
    bool CanEditAcceptKey(QChar Key) const;
    // 0 when every character of the cell passes AcceptKeys, else the 1-based position of the
    // first that fails.
    int ValidateCell(int ACol, int ARow, TEditAcceptKeyTypes AcceptKeys);
    int GetEditLimit() const { return fEditMaxLength; }
    // A double-byte (far-east) locale accepts every character except under eaNum.
    static bool FarEastLocale();
    // The rule table itself, for checks of texts that are not in a grid cell.
    static bool AcceptsKey(TEditAcceptKeyTypes Rule, QChar Key);
    // 0 when every character of Text passes Rule, else the 1-based position of the first that fails.
    static int ValidateText(const QString &Text, TEditAcceptKeyTypes Rule);

private:
    TEditAcceptKeyTypes fEditAcceptKeys = eaAll;
    int fEditMaxLength = 0;
};
