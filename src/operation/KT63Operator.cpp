/*
 * Drives an inverter's operator panel over the serial link: it sends key presses, mirrors the LED
 * display, and can walk through the parameters by itself to check them against the program's data.
 * AltCommTick spends each turn on one request, and AltCommReceived turns the reply into a picture,
 * lamp bits and text, which it hands to AutoStep unless paused. AutoStep is a state machine with
 * one state per test mode, while every parameter has its own record per mode that tracks the
 * search for its limits and the values to aim at. The next key is chosen from what the panel last
 * showed, so the test advances only as replies arrive.
 */
#include "operation/KT63Operator.h"

#include "comm/InvCommDriver.h"
#include "comm/LedPanel.h"
#include "common/ExecFlow.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Parameters whose value may differ from the program's without an error.
constexpr const char* ValueExceptions[] = {"b022", "b025", "b070", "b071", "b072", "C081", "C082",
                                           "C083", "C121", "C122", "C123", "H003", "H203", "H020",
                                           "H220", "H030", "H230", "P072", "P073"};
// Codes the panel shows that the definitions need not have.
constexpr const char* UnknownCodeExceptions[] = {"B049", "B078", "B079", "B084", "B085",
                                                 "B141", "B142", "B164", "B166", "B180",
                                                 "C091", "H001", "P067", "P074"};
// For these codes a unit difference is logged as ignored whatever the two units are. The three
// lists after it excuse a code only for one particular unit, so a different mismatch on the same
// code still counts as an error.
constexpr const char* UnitAlwaysIgnored[] = {"b070", "b071", "b072", "H003", "H203",
                                             "H070", "H071", "P072", "P073"};
constexpr const char* UnitKgm2Ignored[] = {"H024", "H224", "H034", "H234"};
constexpr const char* UnitPercentIgnored[] = {"H050", "H250", "H051", "H251"};
constexpr const char* UnitShownPercentIgnored[] = {"H005", "H205", "H006", "H206", "H306"};

// Units the panel shows no lamp for, with the parameters that have them.
struct RUnitWithoutLamp {
    const char* Unit;
    const char* Params; // blank-separated; "C160-C169" a range of numbers
};
constexpr RUnitWithoutLamp UnitsWithoutLamp[] = {
    {"kHz", "A059 b083 P055 P056"},
    {"ms", "C160-C169 C078 H073"},
    {"Ohm", "b099 H020 H220 H021 H221 H030 H230 H031 H231"},
    {"mH", "H022 H222 H032 H232"},
    {"deg", "C064"},
    {"ppr", "P011"},
    {"pulses", "P014 P017"},
    {"pls", "P060-P066"},
    {"s", "A053 A055 A058 A070 A073 A092 A292 A392 A093 A293 A393 b002 b003 b011 b023 b026 "
          "b029 b053 b056 b121-b124 b132 b134 C077 C130-C141 P018 P044 P056"},
};

template <size_t N> bool Listed(const char* const (&list)[N], const QString& code) {
    return std::any_of(std::begin(list), std::end(list),
                       [&code](const char* c) { return code == QLatin1StringView(c); });
}

// Whether `code` is one of a blank-separated list of codes and ranges.
bool InCodeList(const char* list, const QString& code) {
    // Splitting first means whole codes are compared, so a shorter code cannot match as part of a
    // longer one.
    const QStringList items = QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        const qsizetype dash = item.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            if (item == code)
                return true;
            continue;
        }
        const QString first = item.left(dash), last = item.mid(dash + 1);
        // A range needs the same length and the same first letter. For "C160-C169", "C165" passes
        // because 165 lies between 160 and 169, while "H165" and "C16" fail. Comparing the sizes
        // first also keeps at(0) from being called on an empty code.
        if (code.size() == first.size() && code.at(0) == first.at(0)) {
            bool ok = false;
            const int n = code.mid(1).toInt(&ok);
            if (ok && n >= first.mid(1).toInt() && n <= last.mid(1).toInt())
                return true;
        }
    }
    return false;
}

// The size test comes first so that a display shorter than the position gives false instead of
// reading past its end.
bool InvalidAt(const QString& text, int index, QChar c) {
    return text.size() > index && text.at(index) == c;
}

} // namespace

TKT63Operator::TKT63Operator(TInverterContext* inverters, QObject* parent)
    : QObject(parent),
      m_altBinding(inverters, eacOperatorPanel, this, TCallGuard(static_cast<QObject*>(this))),
      m_picture(ImageWidth, ImageHeight, QImage::Format_RGB32) {
    ClearLedPanelImage(m_picture);
}

TKT63Operator::~TKT63Operator() = default;

// Takes the panel slot of an inverter and keeps its call guard for later checks. A null inverter
// or a class that is not served is refused before anything is changed, so an earlier binding stays
// as it was.
bool TKT63Operator::Bind(TInverter* inverter) {
    if (!inverter || !ServesClass(inverter->InvClass()))
        return false;
    m_inverter = inverter;
    m_inverterGuard = inverter->CallGuard();
    inverter->AltClients().AcquireAltCommData(eacOperatorPanel, true);
    return true;
}

// Gives the slot back only when the caller says the inverter is still there and the guard agrees.
void TKT63Operator::Release(bool stillThere) {
    TInverter* inv = Inverter();
    if (inv && stillThere)
        inv->AltClients().ReleaseAltCommData(eacOperatorPanel);
}

// Use this instead of m_inverter: the raw pointer is kept after the inverter goes, and only the
// guard tells whether it may still be used. Callers must expect null.
TInverter* TKT63Operator::Inverter() const {
    return m_inverter && m_inverterGuard.Alive() ? m_inverter : nullptr;
}

TInvCommDriver* TKT63Operator::Driver() const {
    TInverter* inv = Inverter();
    return inv ? inv->BoundCommDriver : nullptr;
}

// --- Keys ---------------------------------------------------------------------------

void TKT63Operator::PressKey(quint16 key) {
    m_pendingKey = key;
    if (key == KeyUp || key == KeyDown)
        m_repeats = m_repeatCount;
    else if (key == KeyUpDown)
        m_repeats = 0;
    AskForTurn(2);
}

void TKT63Operator::AskForTurn(int ticks) {
    // The turns alternate between this slot and the inverter's own polling:
    // two scheduler ticks at once reach this slot's turn whichever is next,
    // so a key does not wait for the 15 ms timer (a tick that finds the
    // driver busy does nothing).
    if (TInvCommDriver* d = Driver())
        for (int i = 0; i < ticks; ++i)
            d->PostCommManagerCallback();
}

// Only sets the counters. AltCommTick requests the blocks and AltCommReceived moves the address on
// as each one arrives.
void TKT63Operator::StartReadOut() {
    m_readAddress = 0;
    m_readRemaining = ReadOutBytes;
    m_blockSize = ReadOutBlock;
}

// --- The turns ----------------------------------------------------------------------

void TKT63Operator::AltCommTick() {
    TInvCommDriver* d = Driver();
    if (!d)
        return;
    if (m_readRemaining > 0) {
        d->Cmd05ReadBin(m_readAddress, m_blockSize);
        return;
    }
    if (m_bulkStore) {
        // The flag is cleared before sending, so one request gives one store command even if no
        // reply comes.
        m_bulkStore = false;
        if (d->Serial) {
            d->SerialCommand = 0x0F;
            d->LedPanelTag = 0;
            d->Serial->Cmd0FStrEE(*d);
        }
        return;
    }
    if (m_pendingKey == 0) {
        d->Cmd34ReadLCD(0);
        return;
    }
    m_keySent = d->Cmd33SendKey(m_pendingKey, 0);
    // The pending key stays until the count runs out. A count of 10 gives ten sends, while 0 and 1
    // both give a single one.
    if (m_repeats > 0)
        --m_repeats;
    if (m_repeats == 0)
        m_pendingKey = 0;
}

void TKT63Operator::AltCommReceived(const QByteArray& data) {
    // This counter is used by AltCommFailed only when there is no driver to supply its own, and
    // any reply ends the run of timeouts.
    m_timeoutsInRow = 0;
    // After a key the display is read at once: the driver's own callback
    // gives the inverter its turn, this one the slot's.
    if (std::exchange(m_keySent, false))
        AskForTurn(1);
    // Only a block of the full size counts. After a reply of another size the address stays where
    // it is, so the next turn asks for the same block again.
    if (m_readRemaining > 0 && data.size() == m_blockSize) {
        Log(-1, QStringLiteral("Adr:$") + QStringLiteral("%1").arg(m_readAddress, 4, 16, QLatin1Char('0')).toUpper());
        Log(-1, QString::fromLatin1(data.toHex()).toUpper());
        m_readAddress += m_blockSize;
        // The block size is fixed, so the last block may reach past the requested total. Clamping
        // at zero keeps the remainder from going negative.
        m_readRemaining = std::max(0, m_readRemaining - m_blockSize);
        emit Changed();
        return;
    }
    TInvCommDriver* d = Driver();
    // SerialCommand tells a display reply from the others. The lamp bytes are taken only after the
    // picture code has accepted the data, so a refused reply leaves the previous units and status
    // in place.
    if (d && d->SerialCommand == 0x34 && DrawLedPanelImage(m_picture, data)) {
        m_units = quint8(data.at(5));
        m_status = quint8(data.at(6));
    }
    QString display;
    if (d) {
        const TLedPanelReading& reading = d->LedPanel;
        display = reading.Text;
        if (!reading.Letter.isNull())
            m_decodedText = display + QStringLiteral(" - param \"") + reading.Letter + QLatin1Char('"');
        else if (reading.Value.Valid)
            m_decodedText = display + QStringLiteral(" - value \"") + QString::number(reading.Value.Value) + QLatin1Char('"');
        else
            m_decodedText = display + QStringLiteral(" - undefined");
    }
    emit Changed();
    // Pausing stops only the automatic test; the picture and the decoded text keep following the
    // panel.
    if (!Options.Pause)
        AutoStep(display);
}

// Suppresses the standard reaction while the number of timeouts is within the tolerance. The
// picture is blanked on every failure, so a stale display is not taken for a live one.
void TKT63Operator::AltCommFailed(bool& allowStdReaction) {
    TInvCommDriver* d = Driver();
    const int timeouts = d ? d->TimeoutCount : ++m_timeoutsInRow;
    if (timeouts <= TolaratedTimeouts)
        allowStdReaction = false;
    ClearLedPanelImage(m_picture);
    emit Changed();
}

// --- Log ----------------------------------------------------------------------------

void TKT63Operator::Log(int kind, const QString& text) {
    QString line;
    switch (kind) {
    case 0:
        line = QStringLiteral("Info:  ");
        break;
    case 1:
        line = QStringLiteral("-");
        break;
    case 2:
        line = QStringLiteral("Error: ");
        ++m_errors;
        m_errorsText = QStringLiteral("Errors: ") + QString::number(m_errors);
        break;
    case 3:
        line = QStringLiteral("IgnoredErr: ");
        break;
    default:
        break; // read-out lines go as they are
    }
    if (kind >= 0 && m_mode == 2)
        line.prepend(QStringLiteral("   "));
    line += text;
    m_log << line;
    emit LogAdded(line);
}

QString TKT63Operator::Prefix() const {
    return m_param ? QStringLiteral("On ") + m_param->Desc().Ident + QStringLiteral(": ")
                   : QStringLiteral("On (nil): ");
}

bool TKT63Operator::PrgLit() const { return m_status & LedLamp::PRG; }

bool TKT63Operator::HasMenu() const {
    return m_param && m_param->MenuItems && !m_param->MenuItems->isEmpty();
}

// Returns a reference into the map, creating the records of a parameter on first use. The mode is
// clamped to 0 to 2 so that it always fits the array.
TKT63Operator::RKplpTest& TKT63Operator::TestOf(const TInvParam* param, int mode) {
    return m_tests[param][size_t(std::clamp(mode, 0, 2))];
}

// --- The automatic test -------------------------------------------------------------

void TKT63Operator::ResetAutoTest() {
    Log(1, QStringLiteral("Reset"));
    m_mode = 0;
    m_param = nullptr;
    m_rounds = 0;
    m_errors = 0;
    m_errorsText.clear();
    m_roundsText.clear();
    for (int m = 0; m < 3; ++m) {
        m_startParam[size_t(m)] = nullptr;
        m_firstPass[size_t(m)] = true;
        m_state[size_t(m)] = 0;
    }
    m_tests.clear();
    if (TInverter* inv = Inverter())
        for (TInvParam* p : inv->Params.Params) {
            // The records for modes 1 and 2 begin at state 1, where StepInsideParam reads the
            // initial value.
            auto& records = m_tests[p];
            records = {};
            records[1].State = 1;
            records[2].State = 1;
        }
    emit Changed();
}

// The read-only cycle wins when several options are set. If none of the three is set, the mode
// stays 0 with state 0 and AutoStep does nothing.
void TKT63Operator::RunAutomatic() {
    ResetAutoTest();
    Log(1, QStringLiteral("Starting"));
    if (Options.ReadOnlyCycle) {
        m_mode = 2;
        m_state[2] = 1;
    } else if (Options.FocusOnEachParam || Options.ReadOnlyCheckSingleParam) {
        m_mode = 1;
        m_state[1] = 1;
    }
}

void TKT63Operator::StopAutomatic() {
    Log(1, QStringLiteral("Stopped"));
    ResetAutoTest();
}

// Picks how often a key is repeated for a distance still to go, with fewer repeats as tries add up
// so that the aim is not overshot forever. At a distance of 500, tries 1 to 11 give 10 repeats, 12
// to 14 give 8 and 15 to 19 give 5; after that m_repeats is left alone. Menus return 0, because
// their entries are stepped through singly.
int TKT63Operator::RepeatByDistance(int d) {
    if (HasMenu())
        return 0;
    const int tries = m_param ? TestOf(m_param, m_mode).Tries : 0;
    int repeats = 0;
    if ((d > 1000 && tries < 3) || (d > 100 && tries < 12))
        repeats = 10;
    else if (d > 100 && tries < 15)
        repeats = 8;
    else if (d > 10 && tries < 20)
        repeats = 5;
    if (repeats > 0)
        m_repeats = repeats;
    m_lastDistance = d;
    return repeats;
}

// Dispatches on the state of the current mode: 1 looks for a parameter, 2 works inside it, 3 asks
// for a comparison, 4 waits for CompareResult and 5 moves on to the next parameter.
void TKT63Operator::AutoStep(const QString& display) {
    const int m = m_mode;
    switch (m_state[size_t(m)]) {
    case 1: {
        // A code is expected here, so an empty display or a lit PRG lamp means the panel is not
        // where the test believes it is, and the run is aborted.
        if (display.isEmpty() || PrgLit()) {
            Log(2, QStringLiteral("14553"));
            ResetAutoTest();
            return;
        }
        if (InvalidAt(display, 1, QLatin1Char('-'))) {
            Press(KeyFunc); // a group: into it
            return;
        }
        EnterParam(display);
        return;
    }
    case 2:
        StepInsideParam(display);
        return;
    case 3:
        // The state is set before the signal goes out, because a slot called directly may answer
        // within the emit, and CompareResult continues only from state 4.
        m_state[size_t(m)] = 4;
        emit CompareRequested();
        return;
    case 5:
        if (PrgLit()) {
            Log(2, QStringLiteral("still in param?"));
            ResetAutoTest();
            return;
        }
        Press(KeyUp);
        m_state[size_t(m)] = 1;
        return;
    default:
        return; // 0 idle, 4 waiting for the comparison
    }
}

// Looks up the displayed code, decides whether the lap is complete, and otherwise presses the key
// to go in. An unknown code is logged and skipped with Up, and the state stays 1 so the next
// display is tried.
void TKT63Operator::EnterParam(const QString& display) {
    TInverter* inv = Inverter();
    TInvParam* found = inv ? inv->Params.FindByIdentOrCode(display.trimmed()) : nullptr;
    if (!found) {
        const QString code = display.trimmed();
        const bool ignored = Listed(UnknownCodeExceptions, code.toUpper());
        Log(ignored ? 3 : 2, QStringLiteral("1445 - Parameter \"") + display
                                 + QStringLiteral("\" not found in IDF"));
        Press(KeyUp);
        return;
    }
    m_param = found;
    int m = m_mode;
    TInvParam*& start = m_startParam[size_t(m)];
    if (start && start == found && !m_firstPass[size_t(m)]) {
        // A finished read-only lap does not end a focused test: mode 1 takes over again and enters
        // this same parameter.
        if (m == 2 && Options.FocusOnEachParam) {
            Log(1, QStringLiteral("Switching back to test run<<"));
            m_mode = m = 1;
        } else {
            Log(1, QStringLiteral("Done"));
            ResetAutoTest();
            return;
        }
    }
    TInvParam*& startNow = m_startParam[size_t(m)];
    // The first pass ends only once a different parameter has been seen. Starting on A001, a
    // second A001 right away is entered again, but A001 after A002 means the lap is done.
    if (m_firstPass[size_t(m)] && startNow && startNow != found)
        m_firstPass[size_t(m)] = false;
    if (!startNow) {
        startNow = found;
        Log(1, QStringLiteral("Started on param ") + found->Desc().Ident);
    }
    Press(KeyFunc);
    Log(0, QStringLiteral("Entering param for testing: ") + display);
    m_state[size_t(m)] = 2;
}

// Handles one reading while a parameter is open: decodes the value, checks it against the menu,
// then advances the record. States 1 to 3 read the initial value and find both limits, 4 to 7
// visit chosen values, 8 and 9 return to the initial value, and 10 finishes.
void TKT63Operator::StepInsideParam(const QString& display) {
    const int m = m_mode;
    // A reference to the state of the mode active on entry. It still means that mode after m_mode
    // is switched further down.
    quint8& s = m_state[size_t(m)];
    if (!PrgLit()) {
        // Without the PRG lamp no value is being shown. A group display sends the test back to
        // choosing a parameter; anything else is an error and moves on through state 5.
        if (InvalidAt(display, 1, QLatin1Char('-'))) {
            s = 1;
        } else {
            Log(2, QStringLiteral("param not entered"));
            s = 5;
        }
        return;
    }
    // A blank reading is taken as the dark phase of blinking, so nothing changes and the next
    // reading is awaited.
    if (display.isEmpty()) {
        Log(0, QStringLiteral("Waiting for no blinking"));
        return;
    }
    if (display == QLatin1String("__no")) {
        m_value = 255;
    } else {
        bool ok = false;
        const double number = display.trimmed().toDouble(&ok);
        const int magnifier = m_param ? m_param->Magnification : 1;
        m_decoded = ok;
        // Turns the shown number into the scaled integer that settings use. Rounding matters: 0.29
        // with a magnification of 100 comes to slightly under 29, and plain truncation would give
        // 28.
        if (ok)
            m_value = qint32(std::lround(number * magnifier));
        else
            Log(2, QStringLiteral("failed to decode from Operator Panel"));
    }
    if (!m_decoded && display != QLatin1String("__no")) {
        Log(2, QStringLiteral("Cannot go on, because value not decoded"));
        ResetAutoTest();
        return;
    }
    if (!m_param)
        return;
    const qint32 value = m_value;
    RKplpTest& r = TestOf(m_param, m);
    if (HasMenu()) {
        const AR_ValStringArray& menu = *m_param->MenuItems;
        const auto entry = std::find_if(menu.begin(), menu.end(),
                                        [value](const RValString& v) { return v.Value == value; });
        if (entry == menu.end()) {
            // Parameters of this display kind may hold plain numbers besides their menu entries,
            // so a value missing from the menu is no error for them.
            if (m_param->Desc().DisplayKind != edkValueWithMenu)
                Log(2, Prefix() + QStringLiteral("Value %1 not known by QV!").arg(value));
        } else if (entry->Deactivated) {
            Log(2, Prefix() + QStringLiteral("Value %1 n QV menu is deactivated!").arg(value));
        }
    }
    switch (r.State) {
    case 1:
        Log(0, Prefix() + QStringLiteral("Initial value identified; Kplpr(%1)").arg(value));
        CheckValue(value);
        CheckUnit();
        r.Initial = value;
        r.Low = RInverterValue();
        r.High = RInverterValue();
        Press(KeyDown);
        r.State = 2;
        break;
    case 2:
        FindLow(r, value);
        break;
    case 3:
        FindHigh(r, value);
        if (s == 5)
            return;
        break;
    case 8:
        r.Tries = 0;
        // The aim goes back to the value found at the start, and state 9 lets the aiming code
        // below run with this same reading.
        r.Aim = r.Initial;
        r.State = 9;
        break;
    case 10:
        Press(KeyUp);
        r.State = 1;
        s = 1;
        break;
    case 4:
    case 5:
    case 6:
    case 7:
    case 9:
        break;
    default:
        Log(2, QStringLiteral("Done1"));
        ResetAutoTest();
        return;
    }
    // Only states 4 to 7 and 9 have an aim. State 8 waits for the next reading, which sets one.
    if (r.State < 4 || r.State > 9 || r.State == 8)
        return;
    // Aiming at a value.
    Log(0, Prefix() + QStringLiteral("Aiming value %1; currently at %2;").arg(r.Aim).arg(value));
    // Tries grows by one for each key step toward the aim, so the 42nd reading that still misses
    // ends the attempt. The record then moves to its next state as usual, but nothing is stored on
    // the panel or in the program.
    const bool givenUp = value != r.Aim && r.Tries >= 41;
    if (givenUp)
        Log(2, Prefix() + QStringLiteral("Too many tries, giving up aiming value %1; currently at %2;")
                              .arg(r.Aim)
                              .arg(value));
    if (givenUp || value == r.Aim) {
        r.Tries = 0;
        if (!givenUp) {
            Log(0, Prefix() + QStringLiteral(" set QV value %1; was %2;")
                                  .arg(r.Aim)
                                  .arg(m_param->UserSetting.Value));
            // The program's own setting follows the value about to be stored, so that the later
            // comparison with the inverter expects the same value.
            m_param->SetColumnValue(ehiOFFLineEdit, r.Aim,
                                    NewFlow(eecAlgo_OnLineVerificationSetsValue), true, QString(),
                                    true);
        }
        const bool menu = HasMenu();
        switch (r.State) {
        case 4:
            if (menu) {
                r.State = 6;
                Log(0, QStringLiteral("Going all up to highest..."));
            } else {
                // Halving the difference avoids adding two large limits. Low 0 and high 99 give
                // 49.
                r.Aim = r.Low.Value + (r.High.Value - r.Low.Value) / 2;
                r.State = 5;
                r.Tries = 0;
                Log(0, QStringLiteral("Going to middle(%1)...").arg(r.Aim));
            }
            break;
        case 5:
            r.Aim = r.High.Value;
            r.State = 7;
            r.Tries = 0;
            Log(0, QStringLiteral("Going to high(%1)...").arg(r.Aim));
            break;
        case 7:
            r.State = 8;
            Log(0, QStringLiteral("Going to inital..."));
            break;
        case 6: {
            // A menu is visited entry by entry until its last value has been the aim, then the
            // record goes to state 8.
            const AR_ValStringArray& items = *m_param->MenuItems;
            if (items.isEmpty() || items.last().Value == r.Aim) {
                r.State = 8;
            } else {
                if (!givenUp)
                    Log(0, QStringLiteral("Reached(%1); Going to next...").arg(r.Aim));
                qsizetype at = 0;
                while (at < items.size() && items.at(at).Value != r.Aim)
                    ++at;
                // If the aim is not in the list, or nothing follows it, the last entry becomes the
                // aim, which ends the walk on the next arrival.
                r.Aim = at + 1 < items.size() ? items.at(at + 1).Value : items.last().Value;
            }
            break;
        }
        case 9:
            r.State = 10;
            s = 5;
            break;
        default:
            break;
        }
        if (!givenUp) {
            Press(KeyStr);
            // State 5, set when the initial value is back, must survive so the test leaves the
            // parameter. The other values go through the comparison state.
            if (s != 5)
                s = 3;
            if (m == 1 && Options.WithWalkthrough) {
                // The read-only lap starts from this parameter, and its first-pass flag is set
                // again so that meeting the parameter at once does not count as a full lap.
                Log(0, QStringLiteral(">>Switching to ReadOnlyRoundRun......."));
                m_mode = 2;
                m_startParam[2] = m_param;
                m_firstPass[2] = true;
                m_state[2] = 1;
                ++m_rounds;
                m_roundsText = QStringLiteral("ReadOnlyRoundruns:") + QString::number(m_rounds);
            }
        }
        return;
    }
    if (value > r.Aim) {
        ++r.Tries;
        Press(KeyDown);
        RepeatByDistance(value - r.Aim);
    } else {
        ++r.Tries;
        Press(KeyUp);
        RepeatByDistance(r.Aim - value);
    }
}

// Presses Down until a reading is no longer below the lowest one seen. Readings of 120, 70, 20 and
// 20 give 20 as the limit, which is then compared with the program's range.
void TKT63Operator::FindLow(RKplpTest& r, qint32 value) {
    if (Options.ReadOnlyCheckSingleParam)
        Log(0, QStringLiteral("Currently at:%1").arg(value));
    if (!r.Low.Valid) {
        r.Low = RInverterValue::Of(value);
        Press(KeyDown);
        return;
    }
    if (value < r.Low.Value) {
        Press(KeyDown);
        // Numbers are run down with many repeats, while menu entries are taken one at a time.
        if (!HasMenu())
            m_repeats = 50;
        r.Low = RInverterValue::Of(value);
        return;
    }
    Log(0, Prefix() + QStringLiteral("Low value identified; Kplp(%1)").arg(r.Low.Value));
    const qint32 rangeLow = m_param->RangeLow.Value;
    if (r.Low.Value != rangeLow) {
        Log(2, Prefix() + QStringLiteral("Low value not matching; Kplp(%1)<>QV(%2)")
                              .arg(r.Low.Value)
                              .arg(rangeLow));
        // In a focused test a wrong lower limit skips the upper one and returns to the initial
        // value. Otherwise the search goes on upward.
        if (Options.FocusOnEachParam) {
            r.State = 8;
            return;
        }
    }
    Press(KeyUp);
    r.State = 3;
    // An invalid High makes FindHigh take its first reading as the starting point.
    r.High = RInverterValue();
}

// Mirrors FindLow upward, then chooses what follows: with matching limits the record starts aiming
// at the lowest value or first menu entry, otherwise it goes back to the initial value.
void TKT63Operator::FindHigh(RKplpTest& r, qint32 value) {
    if (Options.ReadOnlyCheckSingleParam)
        Log(0, QStringLiteral("Currently at:%1").arg(value));
    if (!r.High.Valid) {
        r.High = RInverterValue::Of(value);
        Press(KeyUp);
        return;
    }
    if (value > r.High.Value) {
        Press(KeyUp);
        if (!HasMenu())
            m_repeats = 50;
        r.High = RInverterValue::Of(value);
        return;
    }
    Log(0, Prefix() + QStringLiteral("High value identified; Kplp(%1)").arg(r.High.Value));
    const qint32 rangeHigh = m_param->RangeHigh.Value;
    bool match = r.High.Value == rangeHigh;
    // For this display kind the highest reading may also be a menu entry outside the numeric
    // range, so any entry with that value counts as a match.
    if (!match && m_param->Desc().DisplayKind == edkValueWithMenu && m_param->MenuItems)
        for (const RValString& v : *m_param->MenuItems)
            match = match || v.Value == r.High.Value;
    if (match) {
        r.Aim = HasMenu() ? m_param->MenuItems->first().Value : m_param->RangeLow.Value;
        r.State = 4;
        r.Tries = 0;
    } else {
        const QString code = m_param->Desc().Ident;
        // A reading of 40000 on these two codes is logged as ignored, but the record still goes to
        // state 8 as for any mismatch.
        const bool ignored = r.High.Value == 40000
                             && (code == QLatin1String("A011") || code == QLatin1String("A012"));
        Log(ignored ? 3 : 2, Prefix() + QStringLiteral("High value not matching; Kplp(%1)<>QV(%2)")
                                            .arg(r.High.Value)
                                            .arg(rangeHigh));
        r.State = 8;
    }
    // A read-only lap needs only the limits, so the parameter is left with the function key and
    // state 5 moves on.
    if (m_mode == 2) {
        Press(KeyFunc);
        m_state[2] = 5;
    }
    if (Options.ReadOnlyCheckSingleParam)
        ResetAutoTest();
}

void TKT63Operator::CheckValue(qint32 value) {
    if (!m_decoded) {
        Log(2, QStringLiteral("canno evaluete val"));
        return;
    }
    const QString code = m_param->Desc().Ident;
    // For these codes the displayed value is doubled before the comparison, so a reading of 50
    // matches a setting of 100.
    if (InCodeList("C160-C169", code))
        value *= 2;
    const qint32 us = m_param->UserSetting.Value;
    if (value == us) {
        Log(0, Prefix() + QStringLiteral("value same as in QV (%1)").arg(value));
        return;
    }
    Log(Listed(ValueExceptions, code) ? 3 : 2,
        Prefix() + QStringLiteral("value not same as in QV (%1<>%2)").arg(value).arg(us));
}

// Derives the unit from the lamps and compares it with the parameter's unit text. Differences on
// the exception lists are logged as ignored, and a unit without any lit lamp is judged separately.
void TKT63Operator::CheckUnit() {
    QString shown;
    // Ampere and Volt lit together stand for kW, so the pair must be tested before either lamp
    // alone.
    if ((m_units & LedLamp::Ampere) && (m_units & LedLamp::Volt))
        shown = QStringLiteral("kW");
    else if (m_units & LedLamp::Percent)
        shown = QStringLiteral("%");
    else if (m_units & LedLamp::Ampere)
        shown = QStringLiteral("A");
    else if (m_units & LedLamp::Volt)
        shown = QStringLiteral("V");
    else if (m_units & LedLamp::Hertz)
        shown = QStringLiteral("Hz");
    const QString unit = m_param->UnitText;
    if (shown == unit)
        return;
    const QString code = m_param->Desc().Ident;
    const QString differs = Prefix() + QStringLiteral("unit not same as in QV (\"") + shown
                            + QStringLiteral("\"<>\"") + unit + QStringLiteral("\")");
    const bool ignored = Listed(UnitAlwaysIgnored, code)
                         || (unit == QLatin1String("kgm2") && Listed(UnitKgm2Ignored, code))
                         || (unit == QLatin1String("%") && Listed(UnitPercentIgnored, code))
                         || (shown == QLatin1String("%") && unit.isEmpty()
                             && Listed(UnitShownPercentIgnored, code));
    if (ignored) {
        Log(3, differs);
        return;
    }
    if (!shown.isEmpty()) {
        Log(2, differs);
        return;
    }
    bool listed = false;
    // Both the unit and the code must be in the same row. "ms" on C165 is excused, but "ms" on a
    // code from another row is an error.
    for (const RUnitWithoutLamp& row : UnitsWithoutLamp)
        if (unit == QLatin1StringView(row.Unit) && InCodeList(row.Params, code))
            listed = true;
    Log(listed ? 3 : 2, Prefix() + QStringLiteral("unit empty on KPLP, but not in QV (") + unit
                            + QLatin1Char(')'));
}

// Takes the number of differences, with a negative number meaning that the comparison itself
// failed. Either way the test goes on.
void TKT63Operator::CompareResult(int n) {
    if (n < 0)
        Log(2, QStringLiteral("Compare with Inverter failed (%1)").arg(n));
    else if (n > 0)
        Log(2, QStringLiteral("Compare with Inverter failed: %1 differences found").arg(n));
    else
        Log(0, QStringLiteral("Compare with Inverter successful: no difference found"));
    // A result that arrives when the test is not waiting, for instance after a reset, is logged
    // but does not restart it.
    if (m_state[size_t(m_mode)] == 4) {
        emit CompareCloseRequested();
        m_state[size_t(m_mode)] = 1;
    }
}
