/*
 * Runs a state machine that steers a drive's LED panel by key presses and display reads until one
 * parameter is found, set, stored and settled. StartSetValue fills the fields and sends the first
 * read; each reply must then bring one call of Step, which sends at most one command. Step first
 * works off what is owed, a pending read or repeated presses, and only then lets RunState judge
 * the latest reading and choose a key. State 0 means no walk: every ending returns to it, keeps
 * the last state in m_endState and closes the progress layer.
 */
#include "comm/KPLPMaster.h"

#include "comm/InvCommDriver.h"
#include "comm/LedPanel.h"
#include "comm/SerialProtocol.h"
#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ProgressLayers.h"

#include "comm/DriverLogText.h"

namespace {

constexpr quint16 LeaveMenu = SerialKey::Express | SerialKey::Up | SerialKey::Down; // B000h

bool IsDashes(const TLedPanelReading& r) {
    return !r.Letter.isNull() && r.Number == TLedPanelReading::DashesNumber;
}
bool HasNumber(const TLedPanelReading& r) { return !r.Letter.isNull() && r.Number >= 0; }
bool IsMonitorOrSetpoint(QChar letter) { return letter == u'D' || letter == u'F'; }

// Index 0 is the units digit: for 137, index 2 gives 137 / 10 / 10 = 1 and index 0 gives 7.
qint32 DigitAt(qint32 number, int index) {
    for (int i = 0; i < index; ++i)
        number /= 10;
    return number % 10;
}

} // namespace

TKPLPMaster::TKPLPMaster(TInvCommDriver& driver) : m_driver(&driver) {}

// The remainder of a negative number is negative in C++, so 10 is added before the second modulo.
// From 9 to 1 there are 8 presses down but only 2 up, through 0, so the answer is 2 with down
// false; a tie of 5 goes up.
int TKPLPMaster::DigitPresses(int now, int wanted, bool& down) {
    const int downs = ((now - wanted) % 10 + 10) % 10;
    const int ups = ((wanted - now) % 10 + 10) % 10;
    down = downs < ups;
    return down ? downs : ups;
}

void TKPLPMaster::StartSetValue(int mode, QChar letter, qint32 settleMs, qint32 value,
                                qint32 number, const QString& ident) {
    CloseProgress();
    const TCommInverter* inverter = m_driver->CurrentInverter();
    m_class28 = inverter && inverter->CommClass() == eicBEX_9;
    m_mode = mode;
    m_letter = letter.toUpper();
    m_settleMs = settleMs;
    m_value = value;
    m_number = number;
    m_ident = ident.isEmpty()
                  ? QString(m_letter) + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'))
                  : ident;
    m_steps = 0;
    m_done = false;
    m_attempts = 0;
    m_valueAttempts = 0;
    m_digitIndex = 2;
    m_key = 0;
    m_repeat = 0;
    m_failure.clear();
    m_state = 1;
    if (!m_driver->PanelProgressHidden()) {
        TProgressLayers& layers = m_driver->Services().Progress();
        layers.BeginLayer(ProgressTextId, 50, layers.KplpWriteLayer);
        layers.PanelInverter = inverter;
        m_layerOpen = true;
    }
    ReadNext = false;
    m_driver->Cmd34ReadLCD(1);
}

void TKPLPMaster::CloseProgress() {
    if (!m_layerOpen)
        return;
    m_layerOpen = false;
    TProgressLayers& layers = m_driver->Services().Progress();
    layers.EndLayer(layers.KplpWriteLayer);
}

void TKPLPMaster::Stop() {
    m_endState = m_state;
    m_state = 0;
    m_repeat = 0;
    ReadNext = false;
    CloseProgress();
}

// A retry counts as a step itself, so a start that gets no answer is read again twice, at 0 and at
// 1 steps, and refused the third time. Up to that point the walk has sent only display reads, so a
// repeat cannot double a key press.
bool TKPLPMaster::RetryRead() {
    if (m_state == 0 || m_steps > 1)
        return false;
    ++m_steps;
    m_driver->Cmd34ReadLCD(1);
    return true;
}

bool TKPLPMaster::Fail(const QString& text) {
    m_failure = text;
    m_driver->Services().ShowStatusMsg(text, 1);
    return false;
}

QString TKPLPMaster::ErrorWindowText() const {
    return FormatMLText(mlDisplayWriteError, {m_endState, m_steps, m_driver->LedPanel.Text, m_ident});
}

bool TKPLPMaster::Send(quint16 key) {
    if (!m_driver->Cmd33SendKey(key, 1)) {
        // RunState has already moved on when a new key goes out, so the state recorded here is the
        // one the key was meant to lead to.
        m_endState = m_state;
        m_state = 0;
        CloseProgress();
        return Fail(FormatMLText(mlKPLPKeyRefused, {KeyCodeNames(key)}));
    }
    return true;
}

bool TKPLPMaster::Step() {
    if (m_state == 0)
        return false;
    ++m_steps;
    if (m_steps > MaxSteps) {
        Fail(FormatMLText(mlKPLPGivenUp, {MaxSteps, m_state}));
        m_endState = m_state;
        m_state = 0;
        CloseProgress();
        return false;
    }
    if (m_layerOpen) {
        TProgressLayers& layers = m_driver->Services().Progress();
        layers.SetLayerProgress(layers.KplpWriteLayer, m_steps);
    }
    if (ReadNext) {
        ReadNext = false;
        m_driver->Cmd34ReadLCD(1);
        return true;
    }
    // For three presses the first went out further down with m_repeat set to 2; the next two calls
    // send the others, and the last of them asks for a read. The display is not read in between.
    if (m_repeat > 0) {
        if (--m_repeat == 0)
            ReadNext = true;
        return Send(m_key);
    }

    const int before = m_state;
    quint16 key = 0;
    int repeat = 0;
    const bool goOn = RunState(key, repeat);
    QString trace = QStringLiteral("trg_KPLPMaster entering with st:") + QString::number(before)
                    + QStringLiteral("; displ: ") + m_driver->LedPanel.Text;
    if (!goOn) {
        m_driver->Services().DebugTrace(trace);
        m_endState = before;
        m_state = 0;
        CloseProgress();
        return false;
    }
    // No key means the state needs another look at the panel; the read also brings the reply that
    // calls Step again.
    if (key == 0) {
        m_driver->Services().DebugTrace(trace);
        m_driver->Cmd34ReadLCD(1);
        return true;
    }
    trace += QStringLiteral(" -> sending key ") + KeyCodeNames(key);
    if (repeat > 1)
        trace += QStringLiteral("x") + QString::number(repeat);
    m_driver->Services().DebugTrace(trace);
    m_key = key;
    m_repeat = repeat - 1;
    if (m_repeat == 0)
        ReadNext = true;
    return Send(key);
}

bool TKPLPMaster::RunState(quint16& key, int& repeat) {
    const TLedPanelReading& r = m_driver->LedPanel;
    repeat = 1;
    switch (m_state) {
    case 1:
        m_attempts = 0;
        m_state = 2;
        return true;
    case 2:
        m_driver->Blink.Start();
        m_state = 5;
        return true;
    case 5:
        switch (m_driver->Blink.Result()) {
        case TLedBlinkEvaluation::NoResult:
        case TLedBlinkEvaluation::StillRunning:
            return true;
        case TLedBlinkEvaluation::NoBlink:
            m_state = 10;
            return true;
        case TLedBlinkEvaluation::OneDigitToggles:
            // m_attempts is not cleared on the way back through state 2, so it counts over
            // repeated evaluations. FUN is sent for 1 to 3, the three-key code at 4, FUN again for
            // 5 to 7, and the eighth ends the walk.
            ++m_attempts;
            if (m_attempts > 7)
                return Fail(FormatMLText(mlKPLPErrorInStep, {m_state}));
            key = m_attempts == 4 ? LeaveMenu : SerialKey::Fun;
            m_state = 2;
            return true;
        case TLedBlinkEvaluation::OneDigitBlinks:
            key = LeaveMenu;
            m_state = 2;
            return true;
        case TLedBlinkEvaluation::AllDigitsBlink:
            key = SerialKey::Fun;
            m_state = 2;
            return true;
        default:
            return Fail(FormatMLText(mlKPLPErrorInStep, {m_state}));
        }
    case 10:
        m_attempts = 0;
        m_state = 11;
        return true;
    case 11:
        if (IsDashes(r)) {
            m_state = 12;
        } else if (HasNumber(r)) {
            if (m_class28 || IsMonitorOrSetpoint(r.Letter))
                m_state = 12;
            else
                key = SerialKey::Fun;
        } else {
            ++m_attempts;
            key = m_attempts % 3 == 0 ? SerialKey::Down : SerialKey::Fun;
        }
        return true;
    case 12:
        // Class28 goes from group to group with FUN and needs a number on show; the others change
        // groups with DOWN and accept one only when its letter stands with dashes.
        if (m_class28) {
            if (!HasNumber(r))
                key = SerialKey::Fun;
            else if (r.Letter == m_letter)
                m_state = 20;
            else
                key = SerialKey::Fun;
        } else if (IsDashes(r)) {
            if (r.Letter == m_letter)
                m_state = 20;
            else
                key = SerialKey::Down;
        } else if (HasNumber(r) && IsMonitorOrSetpoint(r.Letter)) {
            key = SerialKey::Down;
        } else {
            key = SerialKey::Fun;
        }
        return true;
    case 20:
        if (IsDashes(r))
            key = SerialKey::Fun;
        m_state = 25;
        return true;
    case 25:
        if (r.Letter == m_letter && r.Number > 0) {
            if (r.Number == m_number) {
                key = m_class28 ? SerialKey::Str : SerialKey::Fun;
                m_state = 40;
            } else {
                // The group is right but the number is not. m_attempts now serves as a countdown:
                // two extra reads pass in state 26 before STR opens the digit entry.
                key = LeaveMenu;
                m_attempts = 2;
                m_state = 26;
            }
            return true;
        }
        return Fail(FormatMLText(mlKPLPErrorInStep, {m_state}));
    case 26:
        if (m_attempts > 0) {
            --m_attempts;
        } else {
            key = SerialKey::Str;
            m_digitIndex = 2;
            m_state = 27;
        }
        return true;
    case 27: {
        if (!HasNumber(r))
            return true; // read again
        // Digits are set from hundreds to units. With 052 shown and 137 wanted, index 2 takes one
        // UP; the next reading shows 1 there, so STR moves on to the tens.
        bool down = false;
        const int presses = DigitPresses(DigitAt(r.Number, m_digitIndex),
                                         DigitAt(m_number, m_digitIndex), down);
        if (presses == 0) {
            key = SerialKey::Str;
            if (--m_digitIndex < 0)
                m_state = m_class28 ? 40 : 35;
        } else {
            key = down ? SerialKey::Down : SerialKey::Up;
            repeat = presses;
        }
        return true;
    }
    case 35:
        key = SerialKey::Fun;
        m_state = 40;
        return true;
    case 40:
        m_valueAttempts = 0;
        m_state = 41;
        return true;
    case 41:
        if (!r.Value.Valid)
            return true; // read again
        // Only valid readings count. The tenth comparison is the last that may match, so the start
        // value can be at most nine presses away.
        if (++m_valueAttempts > MaxValueAttempts)
            return Fail(FormatMLText(mlKPLPValueGivenUp, {m_state}));
        if (r.Value.Value == m_value) {
            key = SerialKey::Str;
            // The clock is taken just before STR goes out; state 50 then keeps reading the panel
            // until the time is over, and those reads count toward MaxSteps.
            m_startTick = m_driver->TickNow();
            m_state = 50;
        } else {
            key = r.Value.Value > m_value ? SerialKey::Down : SerialKey::Up;
        }
        return true;
    case 50:
        if (ElapsedTicks(m_driver->TickNow(), m_startTick) >= quint32(qMax(0, m_settleMs)))
            m_state = 60;
        return true;
    case 60:
        m_done = true;
        return false;
    default:
        return Fail(FormatMLText(mlKPLPUnexpectedStep, {m_state}));
    }
}
