/*
 * Talks to a server program through ten named items and offers the wizard's parameters on top of
 * that. A command is a text written to the terminal item, its answer is read from the result
 * items, and a command about one parameter needs that parameter's tag id written first. Start has
 * to succeed before commands can work, because it creates the engine and fills m_tags; End drops
 * both. In the other direction, a data change reported by the engine can become a request to
 * close.
 */
#include "gswizard/WizardSession.h"

#include "common/MainServices.h"
#include "gswizard/OPCEngine.h"
#include "gswizard/OPCServerLink.h"
#include "gswizard/WizCommon.h"
#include "gswizard/WizFormTexts.h"
#include "wizards/MissingParams.h"

#include <QStringList>

namespace {

// Indexed by EItem, so the order must be the enum's. A surplus name does not compile, but a
// missing one would leave a null pointer at the end.
constexpr std::array<const char*, TWizardSession::wiCount> kItemNames = {
    "WizardTerminal",           "WizardTerminalResultStr",  "WizardTerminalResultNum0",
    "WizardTerminalResultNum1", "WizardTerminalResultNum2", "WizardTerminalResultNum3",
    "WizardTerminalTagID",      "WizardTerminalTagVal",     "WizardPing",
    "WizardExit",
};

} // namespace

QString TWizardSession::ItemId(EItem item) {
    return QStringLiteral("Sys.WizardInterface.") + QString::fromLatin1(kItemNames[std::size_t(item)]);
}

int TWizardSession::ExitCodeOf(EStart result) {
    switch (result) {
    case EStart::Ready:
        return 0;
    case EStart::NotConnected:
        return 1;
    case EStart::NotReady:
        return 2;
    }
    // Reached only by a value outside the enum, which counts as not connected.
    return 1;
}

TWizardSession::TWizardSession(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

TWizardSession::~TWizardSession() = default;

TWizardSession::EStart TWizardSession::Start(std::unique_ptr<TOPCServerLink> link) {
    // Set before the outcome is known and not taken back on failure or by End. It tells that Start
    // was called, not that there is an engine, which is why TerminalCommand tests m_engine itself.
    m_started = true;
    m_tags.fill(nullptr);
    m_engine = std::make_unique<TOPCEngine>(m_services, std::move(link));
    if (!m_engine->Connected()) {
        m_engine.reset();
        return EStart::NotConnected;
    }
    connect(m_engine.get(), &TOPCEngine::OnDataChange, this, &TWizardSession::EngineDataChange);
    // Without the terminal nothing can be asked; the other items are needed
    // by every command, so a session without any of them is not ready
    // either.
    for (int i = 0; i < wiCount; ++i) {
        m_tags[std::size_t(i)] = m_engine->AddTag(ItemId(EItem(i)));
        if (!m_tags[std::size_t(i)]) {
            // FixedNotReadyText, when set, takes precedence over the form text, which a language
            // file may have replaced.
            ShowWizErrorBox(m_services, !FixedNotReadyText.isEmpty()
                                            ? FixedNotReadyText
                                            : WizFormTexts().GetFormText(GsWizard::mlQVNotReady));
            m_tags.fill(nullptr);
            m_engine.reset();
            return EStart::NotReady;
        }
    }
    return EStart::Ready;
}

void TWizardSession::End() {
    m_tags.fill(nullptr);
    m_engine.reset();
}

// The result is false in every case, so that callers can report and return in one statement.
bool TWizardSession::failed(bool writing, EItem item) {
    ShowWizErrorBox(m_services, (writing ? QStringLiteral("Failed to write item ")
                                         : QStringLiteral("Failed to read item ")) +
                                    ItemId(item));
    return false;
}

bool TWizardSession::write(EItem item, qint32 value) {
    TOPCTag* tag = Tag(item);
    if (!tag || !Succeeded(tag->WriteInteger(value)))
        return failed(true, item);
    return true;
}

bool TWizardSession::write(EItem item, const QString& text) {
    TOPCTag* tag = Tag(item);
    if (!tag || !Succeeded(tag->WriteText(text)))
        return failed(true, item);
    return true;
}

bool TWizardSession::read(EItem item, qint32& value) {
    // Cleared first, so that a missing tag leaves 0 and not the caller's old value.
    value = 0;
    TOPCTag* tag = Tag(item);
    if (!tag || !Succeeded(tag->ReadInteger(value)))
        return failed(false, item);
    return true;
}

bool TWizardSession::read(EItem item, QString& text) {
    text.clear();
    TOPCTag* tag = Tag(item);
    if (!tag || !Succeeded(tag->ReadText(text)))
        return failed(false, item);
    return true;
}

// The reply items are emptied before the command goes out, so an old reply cannot pass for the new
// one. The chain stops at the first failure, which has then shown its error box; without an engine
// the result is false with no box. Result numbers 1 to 3 are neither cleared nor read here.
bool TWizardSession::TerminalCommand(const QString& command, QString& replyText, qint32& replyNumber) {
    replyText.clear();
    replyNumber = 0;
    if (!m_engine)
        return false;
    return write(wiResultStr, QString()) && write(wiResultNum0, 0) && write(wiTerminal, command) &&
           read(wiResultStr, replyText) && read(wiResultNum0, replyNumber);
}

bool TWizardSession::TerminalCommand(const QString& command) {
    QString text;
    qint32 number = 0;
    return TerminalCommand(command, text, number);
}

// The parameter is kept and returned even when a command fails. Each one is a heap object of its
// own, so the pointer stays valid while m_params grows.
RWizParam* TWizardSession::AddParam(const QString& code) {
    m_params.push_back(std::make_unique<RWizParam>());
    RWizParam& p = *m_params.back();
    p.Code = code;
    QString text;
    qint32 number = 0;
    if (!TerminalCommand(QStringLiteral("AddTag=") + code, text, number))
        return &p;
    p.TagId = number;
    // The magnifier is asked also for tag id 0: it is then what the reply
    // carries (0 when the program has nothing to say).
    if (!write(wiTagID, p.TagId) || !TerminalCommand(QStringLiteral("GetTagMagnifier"), text, number))
        return &p;
    p.Magnifier = number;
    LoadParamRange(p);
    return &p;
}

void TWizardSession::LoadParamRange(RWizParam& p) {
    if (p.TagId == 0)
        return;
    // Read into locals first, so the range changes as a whole or not at all. The three numbers
    // must be read before another command is sent, as they belong to the last one.
    qint32 low = 0, high = 0, withZero = 0;
    if (!write(wiTagID, p.TagId) || !TerminalCommand(QStringLiteral("GetTagRangeProps")) ||
        !read(wiResultNum1, low) || !read(wiResultNum2, high) || !read(wiResultNum3, withZero))
        return;
    p.RangeLow = low;
    p.RangeHigh = high;
    p.RangeLowWithZero = withZero != 0;
}

// Gathers the parameters with tag id 0 into one message. Marking them in ValueNilShown keeps
// GetParamValue from reporting them again, and a second call from repeating them.
void TWizardSession::ReportMissingParams() {
    if (!m_started)
        return;
    TMissingParams missing;
    for (const auto& p : m_params) {
        if (p->TagId != 0 || p->ValueNilShown)
            continue;
        p->ValueNilShown = true;
        missing.Note(p->Code);
    }
    if (const QString text = missing.TakeReport(); !text.isEmpty())
        m_services.MsgBox(text, QString(), MB_OK);
}

// A parameter without a tag id shows its message once and then gives 0 silently. A failed command
// also gives 0, so the result alone does not tell a real 0 from an error.
qint32 TWizardSession::GetParamValue(RWizParam& p) {
    if (!m_started)
        return 0;
    if (p.TagId == 0) {
        if (!p.ValueNilShown) {
            p.ValueNilShown = true;
            m_services.MsgBox(TMissingParams::Text(), QString(), MB_OK);
        }
        return 0;
    }
    QString text;
    qint32 number = 0;
    if (!write(wiTagID, p.TagId) || !TerminalCommand(QStringLiteral("GetTagValue"), text, number))
        return 0;
    return number;
}

// A raw value of 505 with magnifier 10 gives 50.5. Tag id 0 is caught before GetParamValue, so no
// message about a missing parameter appears from here.
float TWizardSession::GetParamScaled(RWizParam& p) {
    if (!m_started || p.TagId == 0)
        return 0;
    const qint32 raw = GetParamValue(p);
    // A magnifier of 0 (a reply that said nothing) scales by 1.
    return float(raw) / float(p.Magnifier == 0 ? 1 : p.Magnifier);
}

void TWizardSession::SetParamValue(RWizParam& p, qint32 raw) {
    if (!m_started || p.TagId == 0 || !m_inverterAccepted)
        return;
    // A failed write of the tag id or the value ends here: the command
    // would store the value on the row of the previous tag id, or store
    // the previous value.
    if (!write(wiTagID, p.TagId) || !write(wiTagVal, raw) || !TerminalCommand(QStringLiteral("SetTagVal")))
        return;
    // Sent only after the whole sequence went through; a refused or failed change stays without a
    // signal.
    emit ParameterChanged(&p);
}

// A shown value of 50 with magnifier 10 is stored as 500.
void TWizardSession::SetParamScaled(RWizParam& p, qint32 shown) {
    if (m_started && p.TagId != 0)
        SetParamValue(p, shown * p.Magnifier);
}

// The result tells why there is no menu. Filled can still come with an empty list, when a command
// fails or the server has no entries, and selected stays -1 when no entry has the current value.
TWizardSession::EMenu TWizardSession::FillParamMenu(RWizParam& p, QList<RWizMenuEntry>& entries, int& selected) {
    entries.clear();
    selected = -1;
    if (!m_started)
        return EMenu::NotStarted;
    if (!m_inverterAccepted)
        return EMenu::Refused;
    if (p.TagId == 0)
        return EMenu::NoParameter;
    // Read before the listing starts, because it sends a terminal command of its own.
    const qint32 current = GetParamValue(p);
    if (!write(wiTagID, p.TagId) || !TerminalCommand(QStringLiteral("GetMenuTextsInit")))
        return EMenu::Filled;
    for (;;) {
        RWizMenuEntry entry;
        // An empty text marks the end of the list. A failed command ends it too, and the entries
        // collected so far are kept.
        if (!TerminalCommand(QStringLiteral("GetMenuTextsNext"), entry.Text, entry.Value) || entry.Text.isEmpty())
            break;
        if (entry.Value == current)
            selected = int(entries.size());
        entries << entry;
    }
    return EMenu::Filled;
}

void TWizardSession::ShowPreview() { TerminalCommand(QStringLiteral("ShowPreview")); }

// Whichever tags changed, only the exit item counts. While it holds 1, each further data change
// emits the signal again, so receivers must cope with repeats.
void TWizardSession::EngineDataChange(const QList<TOPCTag*>& /*tags*/) {
    if (TOPCTag* exitTag = Tag(wiExit); exitTag && exitTag->CachedInteger() == 1)
        emit CloseRequested();
}
