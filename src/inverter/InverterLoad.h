#pragma once

// The tables the definition load of an inverter applies after reading the
// file: which parameters may be written while the drive runs, and the
// parameter-code table of the class with the decimal flag, which names the
// entries of its selector menus.

#include <QList>
#include <QString>

#include <array>
#include <span>

// One row of the RUN-writeability table: a parameter by group letter and
// number, and whether it may be written while the drive runs with b031 = 1
// and with b031 = 10.
struct RRunWriteRow {
    char Letter;
    qint32 Number;
    bool WriteableB031Is1;
    bool WriteableB031Is10;
};

// The table, expanded from its ranges; 542 rows.
std::span<const RRunWriteRow> RunWriteTable();

// One row of the parameter-code table: a parameter code and its selector code.
struct RMenuOfParItems {
    QString Name;
    qint32 Code;
};

// The code table: row 0 is "no" (65535), then one row per parameter code;
// 1436 rows.
const QList<RMenuOfParItems>& MenuOfParItems();

// The selector code of a parameter code ("dA-01" 10001, "AA101" 12001,
// "AA201" 22001); -1 for a text that is not such a code.
qint32 SelectorCodeOf(const QString& code);

// The identifiers of the selector parameters whose menus name parameter codes.
const QStringList& CodeSelectorIdents();
