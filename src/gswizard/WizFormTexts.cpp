/*
 * Keeps the wizard's form texts as a list that runs parallel to a constant table of names and
 * defaults. The constructor and Reset fill the list from the table, the setters replace single
 * entries, and the formatting functions put arguments into the current text. The index ties it
 * together: a row's position must equal the value of its enum member, in GsWizard for the first
 * table and in GsWizard63 for the second.
 */
#include "gswizard/WizFormTexts.h"

#include <array>

namespace {

// A row missing here still compiles and leaves null pointers at the end, so enum, rows and the
// size 18 have to change together.
constexpr std::array<TWizFormTextDef, 18> kGskt52 = {{
    {"mlCaption", "Get Started Wizard"},
    {"mlQVNotReady", "Quorvel Wizard Interface not ready"},
    {"mlSuportedInvs", "This Wizard works only with %s"},
    {"mlA094val0", "Use single ramp"},
    {"mlA094val1", "Use 2 ramps with transition point"},
    {"mlCurrentWizStep", "step %s of %s"},
    {"mlA141A001info0", "F001/Multispeed"},
    {"mlA141A001info1", "Keypad-Potentiometer"},
    {"mlA141A001info2", "[O]-Input (0-10V)"},
    {"mlA141A001info3", "[OI]-Input "},
    {"mlA141A001info4", "RS485 Modbus"},
    {"mlA001info0", "Key-Potentiometer"},
    {"mlA001info1", "[O]-Input (0-10V)"},
    {"mlA001info2", "F001/Multispeed"},
    {"mlA001info3", "RS485 Modbus"},
    {"mlA002info1", "FW or RV signal"},
    {"mlA002info2", "Run Key"},
    {"mlA002info3", "RS485 MODBUS"},
}};

// The two tables agree only up to index 5: 6 is mlA001info0 here but mlA141A001info0 in the other
// one.
constexpr std::array<TWizFormTextDef, 17> kGs63 = {{
    {"mlCaption", "Get Started Wizard"},
    {"mlQVNotReady", "Quorvel Wizard Interface not ready"},
    {"mlSuportedInvs", "This Wizard works only with %s"},
    {"mlA094val0", "Use single ramp"},
    {"mlA094val1", "Use 2 ramps with transition point"},
    {"mlCurrentWizStep", "step %s of %s"},
    {"mlA001info0", "Key-Potentiometer"},
    {"mlA001info1", "[O]-Input (0-10V)"},
    {"mlA001info2", "F001/Multispeed"},
    {"mlA001Binfo3", "RS485 Serial command"},
    {"mlA001Binfo4", "Expansion Board 1"},
    {"mlA001Binfo5", "Expansion Board 2"},
    {"mlA002info1", "FW or RV signal"},
    {"mlA002info2", "Run Key"},
    {"mlA002Binfo3", "RS485 Serial command"},
    {"mlA002Binfo4", "Expansion Board 1"},
    {"mlA002Binfo5", "Expansion Board 2"},
}};

} // namespace

std::span<const TWizFormTextDef> Gskt52FormTextDefs() { return kGskt52; }

std::span<const TWizFormTextDef> Gs63FormTextDefs() { return kGs63; }

TWizFormTexts::TWizFormTexts(std::span<const TWizFormTextDef> defs) : m_defs(defs) { Reset(); }

void TWizFormTexts::Reset() {
    m_texts.clear();
    for (const TWizFormTextDef& d : m_defs)
        m_texts << QString::fromUtf8(d.Default);
}

QString TWizFormTexts::GetFormTextName(int index) const {
    // Reset gives m_texts one entry per row of m_defs, so this check bounds both.
    if (index < 0 || index >= FormTextCount())
        return {};
    return QString::fromLatin1(m_defs[std::size_t(index)].Name);
}

QString TWizFormTexts::GetFormText(int index) const { return m_texts.value(index); }

void TWizFormTexts::SetFormText(int index, const QString& text) {
    if (index >= 0 && index < FormTextCount())
        m_texts[index] = text;
}

void TWizFormTexts::SetFormTextByName(const QString& name, const QString& text) {
    for (int i = 0; i < FormTextCount(); ++i) {
        if (GetFormTextName(i).compare(name, Qt::CaseInsensitive) == 0) {
            m_texts[i] = text;
            return;
        }
    }
}

// Only the format is scanned, never the arguments: "step %s of %s" with "2" and "5" gives "step 2
// of 5". A "%" at the end or before another character is copied as it is.
QString TWizFormTexts::FormatPositional(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == QLatin1Char('%') && i + 1 < format.size()) {
            const QChar n = format[i + 1];
            if (n == QLatin1Char('s')) {
                out += args.value(next++);
                ++i;
                continue;
            }
            if (n == QLatin1Char('%')) {
                out += QLatin1Char('%');
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

QString TWizFormTexts::FormatFormText(int index, const QStringList& args) const {
    return FormatPositional(GetFormText(index), args);
}

TWizFormTexts& WizFormTexts() {
    // Built at the first call, from the default table, and shared by all callers.
    static TWizFormTexts texts;
    return texts;
}
