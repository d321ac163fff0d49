/*
 * Simulates both panels as two separate state machines that move on key commands and are read back
 * by display commands. Answer is the entry point: it first ends a tuning whose time is up, then
 * routes the key. For commands 09h and 33h the drive and tuning handlers see the key first, and
 * the menu handlers get what those leave. Edits live in their own fields until STR copies them
 * into the parameter tables. Effects on the drive go through the optional callbacks in m_drive,
 * whereas m_log is called untested and so has to be set.
 */
#include "PanelModel.h"

#include "comm/LedPanel.h"
#include "comm/SerialProtocol.h"


namespace {

constexpr int DisplayLength = 16;
constexpr quint16 LeaveMenu = SerialKey::Express | SerialKey::Up | SerialKey::Down;
// A pattern that lights segments but is no character the panel knows.
constexpr quint8 NoCharPattern = 0x49;

// Pads with blanks and also cuts longer text, so the result has exactly DisplayLength characters
// and a status byte appended to it keeps its position.
QString Padded(const QString& text) { return text.leftJustified(DisplayLength, u' ', true); }

QString KeyName(quint16 key) { return KeyCodeNames(key).trimmed(); }

// The second addition and remainder bring a negative index back into range, since % keeps the sign
// in C++: Wrap(-1, 6) is (-1 + 6) % 6 = 5. A count of zero gives 0.
int Wrap(int index, int count) { return count > 0 ? (index % count + count) % count : 0; }

} // namespace

TPanelModel::TPanelModel(std::function<void(const QString&)> log, TFault fault)
    : m_log(std::move(log)), m_fault(fault) {
    m_monitors = {Padded(QStringLiteral("d001 FREQ 012.3")), Padded(QStringLiteral("d002 CURR 004.5")),
                  Padded(QStringLiteral("d003 DIR  F"))};
    // Numeric values are whole numbers without the decimal point, so 500 with one decimal shows as
    // 050.0, and the limits use the same scale. For a menu the value is an index into its entries.
    m_functions = {
        {1, QStringLiteral("BASE FRQ "), 4, 1, 300, 4000, {}, 500},
        {2, QStringLiteral("MAX FRQ  "), 4, 1, 300, 4000, {}, 500},
        {3, QStringLiteral("DEC TIME "), 4, 1, 1, 9999, {}, 300},
        {5, QStringLiteral("AUX AUTO     "), 0, 0, 0, 2, {"NOR", "AUT", "NRT"}, 0},
        {7, QStringLiteral("ACC TIME "), 4, 1, 1, 9999, {}, 300},
        {10, QStringLiteral("JOG FRQ  "), 3, 2, 0, 999, {}, 50},
    };
    // The trailing dashes matter: FUN opens a parameter list only for entries that end in them,
    // taking the first letter as the group.
    m_groups = {QStringLiteral("D001"), QStringLiteral("F001"), QStringLiteral("A---"),
                QStringLiteral("B---"), QStringLiteral("C---"), QStringLiteral("H---")};
    // UP walks a group in the order of this table, so each group's entries are kept ascending.
    m_ledParams = {
        {u'A', 1, 0, 4, 1},  {u'A', 2, 0, 4, 1},  {u'A', 3, 30, 400, 50}, {u'A', 20, 0, 400, 0},
        {u'B', 1, 0, 3, 0},  {u'B', 49, 0, 1, 0}, {u'B', 84, 0, 4, 0},    {u'B', 180, 0, 1, 0},
        {u'C', 1, 0, 60, 1}, {u'C', 2, 0, 60, 2}, {u'H', 1, 0, 2, 0},     {u'H', 3, 0, 20, 5},
    };
    // Initialise pairs the two lists by index, so entries must not be added to or reordered in
    // just one of them.
    m_ledFactory = m_ledParams;
}

bool TPanelModel::IsPanelCommand(quint8 command) {
    return command == 0x09 || command == 0x0A || command == 0x23 || command == 0x33
           || command == 0x34;
}

bool TPanelModel::IsDriveKey(quint16 key) {
    return key == SerialKey::Stop || key == SerialKey::Run || key == 0x0001;
}

bool TPanelModel::Unanswered(quint8 command) const {
    if (m_fault != TFault::MuteLed || command != 0x34)
        return false;
    m_log(QStringLiteral("panel: led read unanswered"));
    return true;
}

QByteArray TPanelModel::Answer(quint8 command, const QByteArray& payload) {
    // A payload too short to hold the key reads as zeros instead of running past its end.
    const auto at = [&payload](int i) { return i < payload.size() ? quint8(payload.at(i)) : 0; };
    const quint16 key = quint16((at(3) << 8) | at(4));
    // No timer ends a tuning; its end is noticed when the next command arrives here. Doing this
    // first lets that same command already see the end text and the mode back at 0.
    AdvanceTuning();
    switch (command) {
    case 0x0A: {
        QByteArray reply = RemoteDisplay().toLatin1();
        reply.append(char(m_status));
        return reply;
    }
    case 0x34:
        m_log(QStringLiteral("panel: led read"));
        // The tuning result replaces the menu's display without changing the menu's state, so the
        // earlier display returns after STOP.
        return m_tuningResult ? TuningReading() : LedReading();
    case 0x09:
    case 0x23:
        m_log(QStringLiteral("panel: key ") + KeyName(key));
        // Command 23h skips the drive handler, so its keys reach the menu even while a tuning
        // runs.
        if (command == 0x09 && RemoteDriveKey(key))
            return {};
        RemoteKey(key);
        return {};
    case 0x33:
        m_log(QStringLiteral("panel: led key ") + KeyName(key));
        if (!LedTuningKey(key))
            LedKey(key);
        return {};
    default:
        return {};
    }
}

// --- The remote operator panel ------------------------------------------------------

QString TPanelModel::FunctionDisplay(const TFunction& f, int value) const {
    if (m_fault == TFault::Garbled)
        return Padded(QStringLiteral("?? ") + f.Label);
    if (f.Digits == 0)
        return Padded(f.Label + f.Menu.value(value));
    QString digits = QString::number(value).rightJustified(f.Digits, u'0');
    // The point goes in counted from the right: 500 with four digits and one decimal becomes 0500,
    // then 050.0.
    if (f.Decimals > 0)
        digits.insert(digits.size() - f.Decimals, u'.');
    return Padded(f.Label + digits + QLatin1Char(' '));
}

// The pointer leads into m_functions, which keeps its size after construction, so it stays valid
// while callers change the value.
TPanelModel::TFunction* TPanelModel::TuningFunction() {
    for (TFunction& f : m_functions)
        if (f.Number == 5)
            return &f;
    return nullptr;
}

bool TPanelModel::RemoteDriveKey(quint16 key) {
    if (key == SerialKey::Run) {
        // A missing RunAllowed callback counts as permission. A refused RUN is still taken, so it
        // never reaches the menu, and an end text on display stays.
        if (m_drive.RunAllowed && !m_drive.RunAllowed()) {
            m_log(QStringLiteral(
                "panel: RUN refused, the run command does not come from the operator"));
            return true;
        }
        m_tuningText.clear();
        TFunction* mode = TuningFunction();
        // A second RUN during a tuning does not restart the clock, though it is still passed on to
        // the drive.
        if (mode && mode->Value != 0 && !m_tuning) {
            m_tuning = true;
            m_tuningClock.start();
            m_log(QStringLiteral("panel: tuning ") + mode->Menu.value(mode->Value) +
                  QStringLiteral(" started"));
        }
        if (m_drive.Key)
            m_drive.Key(key);
        return true;
    }
    if (key == SerialKey::Stop) {
        if (m_tuning) {
            m_tuning = false;
            m_tuningText = Padded(QStringLiteral("Tuning NG"));
            m_log(QStringLiteral("panel: tuning aborted, NG"));
        } else {
            m_tuningText.clear();
        }
        if (m_drive.Key)
            m_drive.Key(key);
        return true;
    }
    // Any other key takes the end text away; while the tuning runs the
    // panel takes no key.
    m_tuningText.clear();
    return m_tuning;
}

void TPanelModel::AdvanceTuning() {
    if (!m_tuning || m_tuningClock.elapsed() < m_tuningMs)
        return;
    m_tuning = false;
    TFunction* mode = TuningFunction();
    // The method's name is taken before the mode is set to 0; afterwards the log would name the
    // menu's first entry instead.
    const QString method = mode ? mode->Menu.value(mode->Value) : QString();
    if (mode)
        mode->Value = 0;
    // The motor stands once the measurement is over.
    if (m_drive.Key)
        m_drive.Key(SerialKey::Stop);
    // A failed tuning has by now stopped the motor and reset the mode just like a successful one;
    // it differs in the end text and in not calling Tuned.
    if (m_tuningFails) {
        m_tuningText = Padded(QStringLiteral("Tuning NG"));
        m_log(QStringLiteral("panel: tuning ") + method + QStringLiteral(" NG"));
        return;
    }
    m_tuningText = Padded(QStringLiteral("Tuning END"));
    m_log(QStringLiteral("panel: tuning ") + method + QStringLiteral(" END"));
    if (m_drive.Tuned)
        m_drive.Tuned();
}

QString TPanelModel::RemoteDisplay() const {
    // Tuning texts hide the menu but leave its state alone, so the display returns to the same
    // place once they are gone.
    if (m_tuning)
        return Padded(QStringLiteral("Tuning..."));
    if (!m_tuningText.isEmpty())
        return m_tuningText;
    const TFunction& f = m_functions[m_function];
    switch (m_remote) {
    case TRemote::Monitor:
        return m_monitors[m_monitor];
    case TRemote::List:
        return Padded(QStringLiteral("F-%1").arg(f.Number, 2, 10, QLatin1Char('0')));
    case TRemote::Entered:
        return FunctionDisplay(f, f.Value);
    case TRemote::Editing:
        return FunctionDisplay(f, m_editValue);
    }
    return Padded(QString());
}

void TPanelModel::RemoteKey(quint16 key) {
    // A refusal's status byte lasts until the next key that gets here; display reads do not clear
    // it.
    m_status = 0;
    TFunction& f = m_functions[m_function];
    const int step = key == SerialKey::Up ? 1 : key == SerialKey::Down ? -1 : 0;
    switch (key) {
    case SerialKey::Mon:
        m_remote = TRemote::Monitor;
        return;
    case SerialKey::Fun:
        // From monitor mode, an entered function or an edit, FUN leads to the list. Leaving an
        // edit this way drops the edited value, as nothing but STR writes it back.
        m_remote = m_remote == TRemote::List ? TRemote::Entered : TRemote::List;
        return;
    case SerialKey::Up:
    case SerialKey::Down:
        if (m_remote == TRemote::Monitor) {
            m_monitor = Wrap(m_monitor + step, int(m_monitors.size()));
        } else if (m_remote == TRemote::List) {
            m_function = Wrap(m_function + step, int(m_functions.size()));
        } else if (m_remote == TRemote::Editing && m_fault != TFault::Locked) {
            if (f.Digits == 0) {
                m_editValue = qBound(0, m_editValue + step, int(f.Menu.size()) - 1);
            } else {
                // The weight is the power of ten under the cursor, counted from the left: with
                // four digits, cursor 0 gives 1000 and cursor 3 gives 1.
                int weight = 1;
                for (int i = m_cursor + 1; i < f.Digits; ++i)
                    weight *= 10;
                const int digit = (m_editValue / weight) % 10;
                // The digit turns over without a carry: in 0950 with the cursor on the 9, UP adds
                // (0 - 9) * 100 and gives 0050. The range is left to STR, because a digit may have
                // to pass through values outside it.
                m_editValue += (Wrap(digit + step, 10) - digit) * weight;
            }
        }
        return;
    case SerialKey::Right:
        if (m_remote == TRemote::Entered) {
            m_remote = TRemote::Editing;
            m_editValue = f.Value;
            m_cursor = 0;
        } else if (m_remote == TRemote::Editing && f.Digits > 0) {
            m_cursor = Wrap(m_cursor + 1, f.Digits);
        }
        return;
    case SerialKey::Str:
        if (m_remote != TRemote::Editing)
            return;
        // Keys by command 09h are swallowed during a tuning before they get here, so this refusal
        // answers STR sent by command 23h.
        if (m_tuning) {
            // A drive that tunes its motor keeps its settings until the
            // tuning ends (other settings may change in RUN through the
            // panel: that is what the panel's writes in RUN are for).
            m_status = 1;
            m_log(QStringLiteral("panel: refused F-%1 while tuning")
                      .arg(f.Number, 2, 10, QLatin1Char('0')));
        } else if (m_editValue < f.Low || m_editValue > f.High) {
            m_status = 1;
            m_log(QStringLiteral("panel: refused F-%1 = %2").arg(f.Number, 2, 10, QLatin1Char('0')).arg(m_editValue));
        } else {
            f.Value = m_editValue;
            m_log(QStringLiteral("panel: stored F-%1 = %2").arg(f.Number, 2, 10, QLatin1Char('0')).arg(f.Value));
        }
        // Stored or refused, the edit ends here, and after a refusal the display shows the old
        // value again.
        m_remote = TRemote::Entered;
        return;
    default:
        return;
    }
}

// --- The LED panel -------------------------------------------------------------------

QList<int> TPanelModel::GroupParams(QChar group) const {
    // The list holds indices into m_ledParams, not parameter numbers, so an entry can be assigned
    // to m_ledParam directly.
    QList<int> list;
    for (int i = 0; i < m_ledParams.size(); ++i)
        if (m_ledParams[i].Group == group)
            list << i;
    return list;
}

int TPanelModel::FindLedParam(QChar group, int number) const {
    for (int i = 0; i < m_ledParams.size(); ++i)
        if (m_ledParams[i].Group == group && m_ledParams[i].Number == number)
            return i;
    return -1;
}

QString TPanelModel::LedText() const {
    const TLedParam& p = m_ledParams[m_ledParam];
    const auto code = [&p](int number) {
        return QString(p.Group) + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
    };
    switch (m_led) {
    case TLed::Groups:
        return m_groups[m_group];
    case TLed::Params:
        return code(p.Number);
    case TLed::NumberEdit:
        return code(m_editNumber);
    case TLed::Value:
        return QString::number(m_ledValue).rightJustified(4, u' ');
    }
    return {};
}

QByteArray TPanelModel::LedReading() const {
    // The four digits fill bytes 1 to 4 and the lamps bytes 5 and 6; byte 0 stays zero.
    QByteArray reply(7, '\0');
    const QString text = LedText();
    // The group list stays readable under this fault; parameter codes, number edits and values do
    // not.
    const bool garbled = m_fault == TFault::Garbled && m_led != TLed::Groups;
    for (int i = 0; i < 4 && i < text.size(); ++i)
        reply[1 + i] = char(garbled ? NoCharPattern : LedSegmentPattern(text[i]));
    // A value shown: the program lamp, and the frequency unit for the
    // A group's values.
    if (m_led == TLed::Value) {
        reply[6] = char(LedLamp::PRG);
        if (m_ledParams[m_ledParam].Group == u'A')
            reply[5] = char(LedLamp::Hertz);
    }
    // Added with OR because the program lamp may already be set in the same byte.
    if (m_ledRunning)
        reply[6] = char(quint8(reply[6]) | LedLamp::Run);
    return reply;
}

// --- Motor auto-tuning on the LED panel ------------------------------------------------

bool TPanelModel::LedTuningKey(quint16 key) {
    if (key == SerialKey::Run) {
        const int h001 = FindLedParam(u'H', 1);
        // Not taking the key hands RUN on to LedKey, which then runs the motor in the ordinary
        // way.
        if (h001 < 0 || m_ledParams[h001].Value == 0)
            return false;
        m_tuningResult = true;
        m_log(QStringLiteral("panel: auto-tuning with H001 = %1 finished").arg(m_ledParams[h001].Value));
        return true;
    }
    if (key == SerialKey::Stop && m_tuningResult) {
        m_tuningResult = false;
        m_log(QStringLiteral("panel: auto-tuning result acknowledged"));
        return true;
    }
    return false;
}

void TPanelModel::Initialise() {
    const int b084 = FindLedParam(u'B', 84);
    // The mode is read before the loop below, which sets B084 itself back to its first value.
    const int mode = b084 >= 0 ? m_ledParams[b084].Value : 0;
    if (m_drive.Initialise)
        m_drive.Initialise(mode);
    // The panel's parameters are the drive's too; the panel stays where it
    // stands.
    if (mode >= 2 && mode <= 4)
        for (int i = 0; i < m_ledParams.size(); ++i)
            m_ledParams[i].Value = m_ledFactory[i].Value;
}

QByteArray TPanelModel::TuningReading() const {
    // The display's pattern of a successful tuning: three middle bars and
    // the closing bracket the drive shows.
    QByteArray reply(7, '\0');
    reply[1] = reply[2] = reply[3] = char(0x08);
    reply[4] = char(0x5C);
    return reply;
}

void TPanelModel::LedKey(quint16 key) {
    TLedParam& p = m_ledParams[m_ledParam];
    const QList<int> inGroup = GroupParams(p.Group);
    const qsizetype at = inGroup.indexOf(m_ledParam);
    // The chord is a combination of key bits that equals none of the single codes, so it is tested
    // ahead of the switch.
    if (key == LeaveMenu) {
        if (m_led == TLed::Params) {
            m_led = TLed::NumberEdit;
            m_editNumber = p.Number;
            // At -1 no digit is selected and UP and DOWN do nothing until the first STR.
            m_numberCursor = -1;
        } else {
            m_led = TLed::Groups;
        }
        return;
    }
    switch (key) {
    case SerialKey::Run:
        if (!m_ledRunning)
            m_log(QStringLiteral("panel: led running"));
        m_ledRunning = true;
        return;
    case SerialKey::Stop:
        if (m_ledRunning)
            m_log(QStringLiteral("panel: led stopped"));
        m_ledRunning = false;
        return;
    case SerialKey::Fun:
        if (m_led == TLed::Groups) {
            const QString g = m_groups[m_group];
            if (g.endsWith(QLatin1String("---"))) {
                const QList<int> list = GroupParams(g[0]);
                if (!list.isEmpty()) {
                    m_ledParam = list.first();
                    m_led = TLed::Params;
                }
            }
        } else if (m_led == TLed::Params) {
            m_led = TLed::Value;
            m_ledValue = p.Value;
        } else if (m_led == TLed::Value) {
            m_led = TLed::Groups;
        } else {
            m_led = TLed::Params;
        }
        return;
    case SerialKey::Up:
    case SerialKey::Down: {
        const int step = key == SerialKey::Up ? 1 : -1;
        if (m_led == TLed::Groups) {
            // The step is subtracted because the group list runs the other way: UP on D001, index
            // 0, wraps to index 5, H---.
            m_group = Wrap(m_group - step, int(m_groups.size()));
        } else if (m_led == TLed::Params) {
            m_ledParam = inGroup[Wrap(int(at) + step, int(inGroup.size()))];
        } else if (m_led == TLed::NumberEdit && m_numberCursor >= 0) {
            // From B001 to B084: STR twice selects the tens, eight UP give 81, STR selects the
            // units, three UP give 84, and a fourth STR looks the number up.
            int weight = m_numberCursor == 0 ? 100 : m_numberCursor == 1 ? 10 : 1;
            const int digit = (m_editNumber / weight) % 10;
            m_editNumber += (Wrap(digit + step, 10) - digit) * weight;
        } else if (m_led == TLed::Value && m_fault != TFault::Locked) {
            m_ledValue = qBound(p.Low, m_ledValue + step, p.High);
        }
        return;
    }
    case SerialKey::Str:
        if (m_led == TLed::NumberEdit) {
            if (m_numberCursor < 2) {
                ++m_numberCursor;
            } else {
                const int found = FindLedParam(p.Group, m_editNumber);
                // A number the group does not have leaves the previous parameter selected.
                if (found >= 0)
                    m_ledParam = found;
                m_led = TLed::Params;
            }
        } else if (m_led == TLed::Value) {
            p.Value = m_ledValue;
            // Logged before Initialise, which may reset this very parameter through the same
            // reference.
            m_log(QStringLiteral("panel: stored %1%2 = %3")
                      .arg(p.Group)
                      .arg(p.Number, 3, 10, QLatin1Char('0'))
                      .arg(p.Value));
            m_led = TLed::Params;
            if (p.Group == u'B' && p.Number == 180 && p.Value == 1)
                Initialise();
        }
        return;
    default:
        return;
    }
}
