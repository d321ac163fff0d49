/*
 * Walks a panel's text display to one parameter by key presses and then changes its value there.
 * Reset must come first, as it loads the target and clears the progress; Step is then called after
 * each reply until it returns false, and SetValue takes over on the same fields, starting from the
 * last display Step saw. Both send a key, ask for a read through m_readNext and judge the reading
 * on a later call. Where the learned function order or the learned count of UP presses predicts
 * the way, Step skips the reads in between.
 */
#include "comm/KPXMaster.h"

#include "comm/InvCommDriver.h"
#include "comm/SerialProtocol.h"
#include "drivemodel/InvParam.h"

namespace {

// The display template: the text between the pattern's double quotes.
QString TemplateOf(const QString& descriptor) {
    const qsizetype open = descriptor.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : descriptor.indexOf(QLatin1Char('"'), open + 1);
    return close < 0 ? QString() : descriptor.mid(open + 1, close - open - 1);
}

// A number text of the function code: "00..." counts as 0, anything
// unreadable as -1.
qint32 FunctionNumber(const QString& text) {
    if (text.startsWith(QLatin1String("00")))
        return 0;
    bool ok = false;
    const qint32 n = text.toInt(&ok);
    return ok ? n : -1;
}

qint32 DigitOf(qint32 value, int power) {
    qint32 v = value < 0 ? -value : value;
    for (int i = 0; i < power; ++i)
        v /= 10;
    return v % 10;
}

} // namespace

TKPXMaster::TKPXMaster(TInvCommDriver& driver) : m_driver(&driver) {}

// An F code with an unreadable number still selects function mode, with number -1, and Step then
// searches with UP until the pattern matches. The size check leaves a bare 2F without a mode.
void TKPXMaster::ParseTarget(const QString& kpxFunction, int& mode, qint32& number) {
    mode = ModeUnknown;
    number = -1;
    const QString f = kpxFunction.trimmed();
    if (f.isEmpty())
        return;
    if (f.compare(QLatin1String("mon"), Qt::CaseInsensitive) == 0
        || f.compare(QLatin1String("2mon"), Qt::CaseInsensitive) == 0) {
        mode = ModeMonitor;
        return;
    }
    if (f.startsWith(QLatin1Char('F'), Qt::CaseInsensitive)) {
        mode = ModeFunction;
        number = FunctionNumber(f.mid(1));
    } else if (f.size() > 2 && f.startsWith(QLatin1String("2F"), Qt::CaseInsensitive)) {
        mode = ModeFunction;
        number = FunctionNumber(f.mid(2));
    } else {
        // A code the panel has no mode for: the walk has no target either.
        mode = ModeUnknown;
    }
}

bool TKPXMaster::NeedsRight(const QString& templ) {
    const qsizetype open = templ.indexOf(QLatin1Char('['));
    const qsizetype close = templ.indexOf(QLatin1Char(']'));
    if (open < 0 || open >= 6 || (close >= 0 && close < open) || open + 1 >= templ.size())
        return false;
    return !QStringLiteral("$013456789").contains(templ[open + 1]);
}

qint32 TKPXMaster::DisplayFunctionNumber(const QString& display) {
    if (display.size() != TKPXPattern::DisplayLength || !display.startsWith(QLatin1String("F-"))
        || !display[2].isDigit() || !display[3].isDigit())
        return -1;
    return display[2].digitValue() * 10 + display[3].digitValue();
}

void TKPXMaster::Reset(TInvParam* param) {
    // Assigning a fresh object puts the fields back to their initial values; only the learned
    // table, the shortcut flag and the callback are carried over. A new field that must survive
    // from walk to walk has to be saved here as well.
    const TKPXNavigation nav = m_nav;
    const bool shortcut = m_shortcutAllowed;
    const auto learned = OnLearned;
    *this = TKPXMaster(*m_driver);
    m_nav = nav;
    m_shortcutAllowed = shortcut;
    OnLearned = learned;
    m_param = param;
    if (!param)
        return;
    const RInvParamDescriptor& d = param->Desc();
    const QString descriptor =
        param->KpxPidFlag && !d.KpxDescriptorPid.isEmpty() ? d.KpxDescriptorPid : d.KpxDescriptor;
    m_pattern = TKPXPattern::Parse(descriptor);
    m_decimals = d.DecimalPlaces;
    ParseTarget(d.KpxFunction, m_targetMode, m_targetNumber);
    m_rightNeeded = NeedsRight(TemplateOf(descriptor));
}

bool TKPXMaster::PressKey(quint16 key) { return m_driver->PanelKey(key); }

bool TKPXMaster::ReadDisplay() {
    m_driver->ReadPanelDisplay();
    return true;
}

// Clearing the driver's flag makes each reading count once; without a new one the old display and
// status stay.
bool TKPXMaster::TakeReading(QString& display) {
    if (!m_driver->NewDisplayReading)
        return false;
    m_driver->NewDisplayReading = false;
    display = m_driver->DisplayText;
    m_status = m_driver->DisplayStatus;
    return true;
}

void TKPXMaster::Learn(int mode, qint32 previous, qint32 current) {
    if (mode != ModeFunction || current < 0)
        return;
    m_nav.Learn(previous, current);
    if (OnLearned)
        OnLearned(m_nav.Lines());
}

bool TKPXMaster::Step() {
    ++m_steps;
    if (m_steps > MaxWalkSteps) {
        // After a walk that ran out of steps, later walks no longer skip reads by the learned
        // press count, since Reset keeps this flag.
        m_shortcutAllowed = false;
        m_found = false;
        return false;
    }
    if (m_targetMode == ModeUnknown) {
        m_found = true;
        return false;
    }
    if (m_readNext) {
        m_readNext = false;
        return ReadDisplay();
    }
    if (TakeReading(m_display)) {
        ++m_readingsInRow;
        // Only a display with F- and two digits proves a mode. Until then the branch below presses
        // FUN, even when monitor mode is wanted, and MON follows from there.
        if (m_mode == ModeUnknown) {
            const qint32 n = DisplayFunctionNumber(m_display);
            if (n >= 0) {
                m_mode = ModeFunction;
                m_current = n;
                m_predicted = n;
            }
        } else if (!m_entering) {
            const qint32 previous = m_readingsInRow > 1 ? m_current : -1;
            m_current = DisplayFunctionNumber(m_display);
            Learn(m_mode, previous, m_current);
            m_predicted = m_current;
        }
    } else if (m_readingsInRow > 0) {
        --m_readingsInRow;
    }

    if (m_mode != m_targetMode) {
        bool sent;
        if (m_mode == ModeFunction) {
            sent = PressKey(SerialKey::Mon);
            // Monitor mode is taken as reached without a check, and UP presses are counted from
            // here, so that a later walk can use the count again.
            m_mode = ModeMonitor;
            m_presses = 0;
        } else {
            sent = PressKey(SerialKey::Fun);
        }
        m_entering = false;
        m_readNext = true;
        return sent;
    }

    if (m_pattern.Matches(m_display)) {
        if (m_rightNeeded && !m_rightPressed) {
            m_rightPressed = true;
            m_readNext = true;
            return PressKey(SerialKey::Right);
        }
        m_found = true;
        if (m_param && m_param->KpxUpPresses == 0)
            m_param->KpxUpPresses = m_presses;
        return false;
    }

    quint16 key = 0;
    if (m_fastUp > 0) {
        key = SerialKey::Up;
        ++m_presses;
        --m_fastUp;
    } else if (m_targetNumber < 0) {
        key = SerialKey::Up;
        ++m_presses;
        const qint32 learned = m_param ? m_param->KpxUpPresses : 0;
        // With 12 learned presses, the first UP sets m_fastUp to 10. Reads are skipped up to press
        // 10 and come back after presses 11 and 12, so the last stretch is checked on the display.
        if (m_presses == 1 && m_shortcutAllowed && learned >= 1 && learned <= 99)
            m_fastUp = qMax(0, learned - 2);
    } else if (m_targetNumber != m_current) {
        const int direction = m_targetNumber < m_current ? -1 : 1;
        key = direction < 0 ? SerialKey::Down : SerialKey::Up;
        // If the learned order is 1, 2, 5, 8 and the walk goes from 1 to 8, the predictions 2 and
        // 5 need no read; 8 is the target and is read. An unknown neighbour gives -1, which also
        // forces a read.
        if (m_current >= 0)
            m_predicted = m_predicted >= 0 ? m_nav.Neighbour(m_predicted, direction) : -1;
    } else if (!m_entering) {
        // The number is reached but the pattern does not match yet: FUN opens the function, RIGHT
        // follows once if needed, then UP goes on until a match or the step limit.
        key = SerialKey::Fun;
        m_entering = true;
    } else if (m_rightNeeded && !m_rightPressed) {
        key = SerialKey::Right;
        m_rightPressed = true;
    } else {
        key = SerialKey::Up;
    }
    const bool blind = (m_mode == ModeMonitor && m_fastUp > 0)
                       || (m_mode == ModeFunction && !m_entering && m_predicted >= 0
                           && m_predicted != m_targetNumber);
    m_readNext = !blind;
    return PressKey(key);
}

qint32 TKPXMaster::ReadValue(const QString& display) {
    qint32 value = 0, distance = TKPXPattern::NoTargetEntry;
    m_pattern.MatchValue(display, 0, value, distance, m_displayDecimals);
    return value;
}

bool TKPXMaster::ValueEquals(qint32 target, qint32 read, int displayDecimals) const {
    return TKPXPattern::ValueEquals(target, read, displayDecimals, m_decimals);
}

bool TKPXMaster::SetValue(qint32 target) {
    if (++m_valueSteps > MaxValueSteps)
        return false;
    if (m_valueSteps == 1 && m_changeDisplay.isEmpty())
        m_changeDisplay = m_display;
    // Menu changes need STR before the display is read; digit changes read first, so that the next
    // bracket starts from what the panel shows.
    auto afterLastPress = [this] {
        if (m_pattern.HasMenuField())
            m_strNext = true;
        else
            m_readNext = true;
    };
    if (m_pendingUp > 0) {
        if (--m_pendingUp == 0)
            afterLastPress();
        return PressKey(SerialKey::Up);
    }
    if (m_pendingDown > 0) {
        if (--m_pendingDown == 0)
            afterLastPress();
        return PressKey(SerialKey::Down);
    }
    if (m_strNext) {
        m_strNext = false;
        m_readNext = true;
        return PressKey(SerialKey::Str);
    }
    if (m_readNext) {
        m_readNext = false;
        return ReadDisplay();
    }
    QString reading;
    if (TakeReading(reading)) {
        m_changeDisplay = reading;
        // m_adjust is set once the last change has been started, so this reading is the final
        // check: status 1 or a differing value leaves m_success false.
        if (m_adjust) {
            qint32 value = 0, distance = TKPXPattern::NoTargetEntry;
            int decimals = -1;
            m_pattern.MatchValue(reading, target, value, distance, decimals);
            m_success = m_status != 1 && ValueEquals(target, value, decimals);
            return false;
        }
        if (m_status == 1)
            return false;
    }

    if (!m_pattern.HasMenuField()) {
        // The digit brackets in template order; the one after the current.
        const QList<TKPXPattern::TPosition>& positions = m_pattern.Positions();
        int ordinal = -1;
        for (int i = 0; i < positions.size(); ++i) {
            if (positions[i].Kind != TKPXPattern::TPosition::Digit)
                continue;
            ++ordinal;
            if (ordinal <= m_digitBracket)
                continue;
            m_digitBracket = ordinal;
            const int power = positions[i].Power;
            const QChar shown =
                i < m_changeDisplay.size() ? m_changeDisplay[i] : QChar(QLatin1Char(' '));
            // Each bracket gets RIGHT first and its presses on the next calls. With target 125 and
            // power 1 the wanted digit is 2; a shown 6 queues four DOWN presses. The count does
            // not go round through 0, and a character that is no digit counts as 0.
            const qint32 now = shown.isDigit() ? shown.digitValue() : 0;
            const qint32 wanted = DigitOf(target, power);
            if (wanted > now)
                m_pendingUp = wanted - now;
            else if (wanted < now)
                m_pendingDown = now - wanted;
            return PressKey(SerialKey::Right);
        }
        m_adjust = true;
        m_readNext = true;
        return PressKey(SerialKey::Str);
    }

    qint32 value = 0, distance = TKPXPattern::NoTargetEntry;
    int decimals = -1;
    m_pattern.MatchValue(m_changeDisplay, target, value, distance, decimals);
    if (distance == 0) {
        m_success = true;
        return false;
    }
    if (distance < -1000)
        return false;
    // The distance counts list entries, so with the target two places further on, UP is pressed
    // twice after RIGHT, then STR, and the new display is checked.
    if (distance > 0)
        m_pendingUp = distance;
    else
        m_pendingDown = -distance;
    m_adjust = true;
    return PressKey(SerialKey::Right);
}
