#pragma once

// The form texts of a wizard build: a small table of named texts that start
// with their English defaults and can be replaced from the language file
// ("[MLConsts]"). Each build has its own table; GSKT52_2's is the default.
// Main thread only.

#include <QList>
#include <QString>
#include <QStringList>

#include <span>

namespace GsWizard {

// The form texts of GSKT52_2 (and GSKT52), by index.
enum TMLConst : int {
    mlCaption,
    mlQVNotReady,
    mlSuportedInvs,
    mlA094val0,
    mlA094val1,
    mlCurrentWizStep,
    mlA141A001info0,
    mlA141A001info1,
    mlA141A001info2,
    mlA141A001info3,
    mlA141A001info4,
    mlA001info0,
    mlA001info1,
    mlA001info2,
    mlA001info3,
    mlA002info1,
    mlA002info2,
    mlA002info3,
};

} // namespace GsWizard

// The form texts of GS63, by index (the first six as GSKT52_2's).
namespace GsWizard63 {
enum TMLConst : int {
    mlCaption,
    mlQVNotReady,
    mlSuportedInvs,
    mlA094val0,
    mlA094val1,
    mlCurrentWizStep,
    mlA001info0,
    mlA001info1,
    mlA001info2,
    mlA001Binfo3,
    mlA001Binfo4,
    mlA001Binfo5,
    mlA002info1,
    mlA002info2,
    mlA002Binfo3,
    mlA002Binfo4,
    mlA002Binfo5,
};
} // namespace GsWizard63

// One entry of a build's table: the member's name and its default text.
struct TWizFormTextDef {
    const char* Name;
    const char* Default;
};

// The table of GSKT52_2 (and GSKT52).
std::span<const TWizFormTextDef> Gskt52FormTextDefs();
// The table of GS63.
std::span<const TWizFormTextDef> Gs63FormTextDefs();

class TWizFormTexts {
public:
    // The texts of `defs`, at their defaults.
    explicit TWizFormTexts(std::span<const TWizFormTextDef> defs = Gskt52FormTextDefs());

    int FormTextCount() const { return int(m_texts.size()); }
    // The member's name; empty for an index outside the table.
    QString GetFormTextName(int index) const;
    // The current text; empty for an index outside the table.
    QString GetFormText(int index) const;
    void SetFormText(int index, const QString& text);
    // The first member whose name equals `name` (any case) gets the text; an
    // unknown name changes nothing.
    void SetFormTextByName(const QString& name, const QString& text);
    // Back to the defaults.
    void Reset();

    // The text with its "%s" placeholders replaced by the arguments in
    // order; "%%" is one "%". The text may come from a translation: a "%s"
    // without an argument shows nothing, an argument without a "%s" is left
    // out, and the arguments' own "%" signs are never read as placeholders.
    QString FormatFormText(int index, const QStringList& args) const;
    static QString FormatPositional(const QString& format, const QStringList& args);

private:
    std::span<const TWizFormTextDef> m_defs;
    QStringList m_texts;
};

// The running wizard's form texts.
TWizFormTexts& WizFormTexts();
