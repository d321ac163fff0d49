#pragma once

// The parameters a wizard reads that the active inverter lacks. The wizard
// notes each one it finds missing while it adds its parameters; one
// "Value nil" box then names them all, instead of a box for the first read
// of each, and reads of a named one say nothing more.

#include <QString>
#include <QStringList>

class TMissingParams {
public:
    // Notes a parameter the inverter lacks; a code noted or named before
    // counts once.
    void Note(const QString& code);
    // Whether a box has named the parameter already.
    bool Named(const QString& code) const { return m_named.contains(code); }
    // The box text naming every parameter noted and not named yet, in the
    // order they were noted ("Value nil: A141, C004"); from now on they
    // count as named. Empty when nothing is left to name.
    QString TakeReport();
    // Nothing noted or named (a wizard's new show).
    void Clear();

    // "Value nil" alone, or followed by ": " and the codes.
    static QString Text(const QStringList& codes = {});

private:
    QStringList m_noted;
    QStringList m_named;
};
