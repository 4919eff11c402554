// What the dialogs for the protective device in front of the panel do with the device tables:
// the lists they offer and the type code a selection gives. The dialogs are thin forms over
// these routines. A list table that cannot be opened gives an empty list and a message.
#pragma once

#include "dimension/shortcircuit/KortMain.h"

#include <QString>
#include <QStringList>

// Compact breakers (dialog 1.13): the family names of kbdat02.
QStringList CompactFamilies();
// The family's ratings (kbdat03) and its capacity text ("<col 4> kA").
QStringList CompactFamilyRatings(const QString &Family, QString &Capacity);
// The type code of a rating of the family (kbdat04); also ExtSym's type.
QString CompactTypeCode(const QString &Family, const QString &Rating);

// Modular breakers (dialog 1.15): the devices offered for the supply kind (kbdat05 col 1..3).
QStringList ModularDevices(TStroem Kind);
// The ratings and characteristics of a device (kbdat06).
QStringList ModularEntries(const QString &Device);
// The type code of an entry (kbdat07), also ExtSym's type; Capacity gets its breaking capacity
// from the kbdat01 lists (column 6 for a 400 V kind, 4 for STypeA) followed by " kA".
QString ModularTypeCode(const QString &Device, const QString &Entry, TStroem Kind, QString &Capacity);

// Fuses (dialog 1.16): the ratings of the fuse kind with item index KindIndex (kbdat08) and the
// capacity text of the kind.
QStringList FuseRatings(int KindIndex, QString &Capacity);
// The type code of a rating (kbdat17 column 2), also ExtSym's type.
QString FuseTypeCode(const QString &Rating, const QString &KindText);

// Ok of a choice dialog: ExtSym keeps its type only and becomes "EXT"; any other close clears it.
void AcceptExtSym();
void RejectExtSym();
