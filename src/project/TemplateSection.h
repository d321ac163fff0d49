#pragma once

// One template as it is stored: the "[ParamTemplate]" section with the
// identity of the inverter the values belong to, its "[ParamTemplateProps]"
// property lines and one "[Templatedata]" section per row. Template files
// hold one template, project files one per attached template after their
// inverter, and the clipboard the same sections. This is the stored form
// only; TTemplate binds it to an inverter's parameters.

#include "common/InverterValue.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TIniLikeFileEngine;

// Who the values belong to: the definition file, class, region and label of
// the inverter, and the values of its identifying properties.
struct TTemplateIdentity {
    QString IdfFile;        // without folder
    qint32 InvClass = 0;    // Enum_InvClass
    qint32 Region = 0;      // Enum_InvRegion
    QString LabelText;
    RInverterValue LabelNum;
    QList<QPair<QString, RInverterValue>> Entries; // property identifier, value
};

struct TTemplateSectionRow {
    QString Identifier;
    RInverterValue Value;
    qint32 Magnifier = 1;
    QString Unit;
    RInverterValue RangeHi;
    RInverterValue RangeLo;
    RInverterValue RangeAddOn;
    bool ImplicitAdded = false;
};

class TTemplateSection {
public:
    // The version this program writes.
    static constexpr qint32 CurrentFileVersion = 100;
    // The largest magnifier a row may have (10^9 fits 32 bits).
    static constexpr qint32 MaxMagnifier = 1000000000;

    // Read: 0 when the key is missing or unreadable.
    qint32 FileVersion = CurrentFileVersion;
    TTemplateIdentity Identity;
    QString Name;        // the language's text picked from a tagged text
    QString OrgFileName;
    // The applied time (a day count with fraction, 0 = never) kept bit for
    // bit, as the file stores its two 32-bit halves.
    quint64 AppliedTimeBits = 0;
    QStringList Description;
    QList<TTemplateSectionRow> Rows;
    // Problems met while reading that the user should see (the caller adds
    // them to the trouble report).
    QStringList Problems;

    double AppliedTime() const;
    void SetAppliedTime(double days);

    // Writes the sections; false when the engine refused a line.
    bool Write(TIniLikeFileEngine& engine) const;
    // Reads one template. The engine stands before the template's
    // "[ParamTemplate]" line, or just after it when `headerConsumed` (the
    // project reader met it). The template ends before a "[ParamTemplate]"
    // line other than its own, before any section other than the three
    // template sections, or at the end of the text; the engine is left before
    // the line that ended it. False when the engine held no template. The
    // name is the part for `languageCode` of a multi-language text (empty:
    // its first text).
    bool Read(TIniLikeFileEngine& engine, bool headerConsumed,
              const QString& languageCode = QString());
};

// A magnifier from a file brought to a power of ten of at least 1 (the
// nearest by ratio, at most 10^9); `changed` tells whether it had to be.
qint32 ValidTemplateMagnifier(qint64 magnifier, bool* changed = nullptr);
// The identifiers of the rows that follow in the engine, for a caption: one
// alone, two as "first,second", more as "first...last".
QString ReadTemplateIdentifiers(TIniLikeFileEngine& engine);
