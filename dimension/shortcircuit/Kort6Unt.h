// The miscellaneous panel data: the lines of the rating plate and data sheet, built from the
// project's data fields, the check's component list and part 4's record, confirmed by the user
// and partly written back into the project.
#pragma once

#include <QString>
#include <QStringList>

// Two lists of text lines, counted from 1: the first of 18 entries (at most 50 characters, entry
// 18 at most 80), the second of 14 (seven caption/value pairs, at most 50). A longer value is cut.
class TDivDataLines
{
public:
    static constexpr int FirstCount = 18;
    static constexpr int SecondCount = 14;

    // Entry n of the first or second list; empty outside the list.
    QString First(int n) const;
    QString Second(int n) const;
    void SetFirst(int n, const QString &AValue);
    void SetSecond(int n, const QString &AValue);
    void Clear();

private:
    QString first_[FirstCount];
    QString second_[SecondCount];
};

extern TDivDataLines DivDataLines;
// The project's data fields as the CAD program delivers them (names and values, same length).
extern QStringList ProjectNames;
extern QStringList ProjectValues;

// The step: builds the lines, shows the dialog and writes back on OK; the caller then reads
// DivDataAccepted and DivDataBack.
void RunDivData();
void ClearDivDataLines();
// Entries 6 to 18 and the second list, then the dialog and the write-back.
void BuildDivDataLines();
// The value of the project field AName (any letter case); empty when there is none.
void GetProjectValue(const QString &AName, QString &AValue);
// Sets the project field AName; nothing when there is none.
void SetProjectValue(const QString &AName, const QString &AValue);
