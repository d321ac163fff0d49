/*
 * Builds the test window in code and turns its buttons into single serial commands or a memory
 * dump. Each action first asks Driver() for the current driver and gives up when there is none;
 * that call also ties the list to the driver's learned lines. Commands leave through the driver's
 * Serial object, through SendBuilt after being built in its Protocol, or through a method of the
 * driver itself. The dump alternates address writes and result reads and waits in nested event
 * loops, so the window or the driver may vanish in between.
 */
#include "comm/ui/frmTest.h"

#include "comm/InvCommDriver.h"
#include "comm/KPXMaster.h"
#include "comm/SerialProtocol.h"
#include "common/Common.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/TranslateForm.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

// One row of the key button table: object name, caption and the code sent. Each code is a single
// bit. The order of the rows is the order on screen, and the constructor starts a second line of
// buttons at index 6, btSetKeyStore.
struct RSetKeyButton {
    const char* Name;
    const char* Caption;
    quint16 Key;
};
constexpr std::array<RSetKeyButton, 11> kSetKeyButtons{{
    {"btSetKeyFwd", "SetKey Fwd", 1},
    {"btSetKeyRev", "SetKey Rev", 2},
    {"btSetKeyStop", "SetKey Stop", 4},
    {"btSetKeyRun", "SetKey Run", 8},
    {"btSetKeyMon", "SetKey Mon", 256},
    {"btSetKeyFun", "SetKey Fun", 512},
    {"btSetKeyStore", "SetKey Store", 1024},
    {"btSetKeyRght", "SetKey Rght", 2048},
    {"btSetKeyUp", "SetKey Up", 4096},
    {"btSetKeyDown", "SetKey Down", 8192},
    {"btSetKeyLeft", "SetKey Left", 16384},
}};

// A number as the edits take it: "$" and hexadecimal digits, or decimal.
bool ParseNumber(const QString& text, qint32& value) {
    // "$F864" takes the hexadecimal path and "12" the decimal one. Empty text or "0x10" fails in
    // the decimal path and leaves value as it was, so callers must test the result.
    const QString t = text.trimmed();
    if (t.startsWith(QLatin1Char('$')))
        return ParseDollarHex(t, value);
    bool ok = false;
    const qint32 v = t.toInt(&ok, 10);
    if (ok)
        value = v;
    return ok;
}

// Keeps the low 16 bits and pads to four digits: 0x1A becomes "001A", 0x12345 becomes "2345".
QString Hex4(quint32 value) {
    return QString::number(value & 0xFFFF, 16).toUpper().rightJustified(4, QLatin1Char('0'));
}

} // namespace

// Qt::Window makes this a window of its own even when it has a parent. The rows are nested in
// their group's layout before buttons are added, so addWidget can move each button to the group
// box.
TfrmTest::TfrmTest(TContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_context(std::move(context)) {
    setObjectName(QStringLiteral("frmTest"));
    setWindowTitle(QStringLiteral("Test form"));
    auto* main = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    main->addLayout(left, 2);

    auto* commands = new QGroupBox(this);
    auto* commandRow = new QVBoxLayout(commands);
    auto* row1 = new QHBoxLayout;
    auto* row2 = new QHBoxLayout;
    commandRow->addLayout(row1);
    commandRow->addLayout(row2);
    AddButton(row1, QStringLiteral("bt09SetKey"), QStringLiteral("09 set key"), [this] {
        if (TInvCommDriver* d = Driver()) {
            // The command number and the tag are stored on the driver before the command is handed
            // to Serial; the other direct Serial commands here keep the same order.
            d->SerialCommand = 0x09;
            d->LedPanelTag = 0;
            d->Serial->Cmd09SendKey(*d, KeyCode());
        }
    });
    AddButton(row1, QStringLiteral("bt0AReadLcd"), QStringLiteral("0A read lcd"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->SerialCommand = 0x0A;
            d->LedPanelTag = 0;
            d->Serial->Cmd0AReadDisp(*d);
        }
    });
    AddButton(row1, QStringLiteral("bt13ReadKey"), QStringLiteral("13 Read key"), [this] {
        if (TInvCommDriver* d = Driver()) {
            // The command must be built first, because SendBuilt sends whatever header and name
            // the protocol holds at that moment.
            d->Protocol.Cmd13ReadKey(KeyCode());
            SendBuilt(*d, 0x13);
        }
    });
    AddButton(row1, QStringLiteral("bt14SetLed"), QStringLiteral("14 Set LED"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->Protocol.Cmd14SetLCD();
            SendBuilt(*d, 0x14);
        }
    });
    AddButton(row1, QStringLiteral("bt0FStr"), QStringLiteral("0F Str"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->SerialCommand = 0x0F;
            d->LedPanelTag = 0;
            d->Serial->Cmd0FStrEE(*d);
        }
    });
    AddButton(row2, QStringLiteral("bt01WriteBin"), QStringLiteral("01 Write Bin"), [this] { Cmd01WriteBin(); });
    AddButton(row2, QStringLiteral("bt05ReadBin"), QStringLiteral("05 Read Bin"), [this] { Cmd05ReadBin(); });
    AddButton(row2, QStringLiteral("bt0CReadEE1"), QStringLiteral("0C Read EE1"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->Protocol.Cmd0CReadEE1();
            SendBuilt(*d, 0x0C);
        }
    });
    AddButton(row2, QStringLiteral("bt24ReadKPXD"), QStringLiteral("24 ReadKPXD"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->Protocol.Cmd24ReadBigDisp();
            SendBuilt(*d, 0x24);
        }
    });
    auto* row3 = new QHBoxLayout;
    commandRow->addLayout(row3);
    AddButton(row3, QStringLiteral("btCMD34ReadLCD"), QStringLiteral("btCMD34ReadLCD"), [this] {
        if (TInvCommDriver* d = Driver())
            d->Cmd34ReadLCD(0);
    });
    AddButton(row3, QStringLiteral("bt23SendKey"), QStringLiteral("bt23SendKey"), [this] {
        if (TInvCommDriver* d = Driver()) {
            d->SerialCommand = 0x23;
            d->LedPanelTag = 0;
            d->Serial->Cmd23SendKey(*d, KeyCode());
        }
    });
    AddButton(row3, QStringLiteral("bt33SendKey"), QStringLiteral("bt33SendKey"), [this] {
        if (TInvCommDriver* d = Driver())
            d->Cmd33SendKey(KeyCode(), 0);
    });
    left->addWidget(commands);

    auto* edits = new QFormLayout;
    left->addLayout(edits);
    m_keyCode = AddEdit(edits, QStringLiteral("edKeyCode"), QStringLiteral("KeyCode"), QStringLiteral("0"));
    m_binAddress = AddEdit(edits, QStringLiteral("edBinAddress"), QStringLiteral("Bin address (eg. $F864):"),
                           QStringLiteral("$F864"));
    m_binValue = AddEdit(edits, QStringLiteral("edBinValue"), QStringLiteral("Bin value:"), QStringLiteral("0"));
    m_binSize = AddEdit(edits, QStringLiteral("edBinSize"), QStringLiteral("Bin size:"), QStringLiteral("1"));

    auto* keys = new QGroupBox(this);
    auto* keyGrid = new QVBoxLayout(keys);
    auto* keyRow = new QHBoxLayout;
    keyGrid->addLayout(keyRow);
    for (size_t i = 0; i < kSetKeyButtons.size(); ++i) {
        if (i == 6) {
            keyRow = new QHBoxLayout;
            keyGrid->addLayout(keyRow);
        }
        const RSetKeyButton& row = kSetKeyButtons[i];
        // The key is captured by value, since row is a reference that ends with the loop pass.
        QPushButton* button = AddButton(keyRow, QLatin1String(row.Name), QLatin1String(row.Caption),
                                        [this, key = row.Key] { SetKeyClick(key); });
        button->setProperty("tag", int(row.Key));
    }
    auto* uses = new QHBoxLayout;
    keyGrid->addLayout(uses);
    // Both radio buttons share the parent keys, which makes them exclude each other. SetKeyClick
    // can therefore test m_uses13 alone.
    m_uses09 = new QRadioButton(QStringLiteral("SetKeyUses09"), keys);
    m_uses09->setObjectName(QStringLiteral("SetKeyUses09"));
    m_uses09->setChecked(true);
    m_uses13 = new QRadioButton(QStringLiteral("SetKeyUses13"), keys);
    m_uses13->setObjectName(QStringLiteral("SetKeyUses13"));
    uses->addWidget(m_uses09);
    uses->addWidget(m_uses13);
    left->addWidget(keys);

    auto* dump = new QGroupBox(QStringLiteral("Read inverters CORE address space"), this);
    dump->setObjectName(QStringLiteral("gbReadCore"));
    auto* dumpForm = new QFormLayout(dump);
    m_debugAddress = AddEdit(dumpForm, QStringLiteral("edDebugAddress"),
                             QStringLiteral("Debug address parameter ($FA16 for KT41):"), QStringLiteral("$FA16"));
    m_debugResult = AddEdit(dumpForm, QStringLiteral("edDebugResult"),
                            QStringLiteral("Debug address result ($FA14 for KT41):"), QStringLiteral("$FA14"));
    m_startAddress = AddEdit(dumpForm, QStringLiteral("edStartAddress"), QStringLiteral("Start address:"),
                             QStringLiteral("$0"));
    m_readCount = AddEdit(dumpForm, QStringLiteral("edReadCount"), QStringLiteral("Read count (words):"),
                          QStringLiteral("$4"));
    AddButton(dumpForm, QStringLiteral("btDoIt"), QStringLiteral("Do IT!"), [this] { btDoItClick(); });
    left->addWidget(dump);
    left->addStretch();

    m_lookup = new QPlainTextEdit(this);
    m_lookup->setObjectName(QStringLiteral("memLookup"));
    m_lookup->setReadOnly(true);
    main->addWidget(m_lookup, 1);

    TranslateStartupForm(this);
}

TfrmTest::~TfrmTest() = default;

QPushButton* TfrmTest::AddButton(QLayout* layout, const QString& name, const QString& caption,
                                 const std::function<void()>& click) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    // With the window as receiver, the connection ends when the window is destroyed.
    connect(button, &QPushButton::clicked, this, click);
    layout->addWidget(button);
    return button;
}

QLineEdit* TfrmTest::AddEdit(QLayout* layout, const QString& name, const QString& label, const QString& text) {
    auto* edit = new QLineEdit(text, this);
    edit->setObjectName(name);
    // The label appears in a form layout; another kind of layout gets the edit without it.
    if (auto* form = qobject_cast<QFormLayout*>(layout))
        form->addRow(label, edit);
    else
        layout->addWidget(edit);
    return edit;
}

// Fetches the driver anew at each call, so a button never relies on the one used last time. When
// the driver differs from m_driver, the learned-lines callback is set on the new one and the list
// is filled at once. After a spell without a driver, the same driver counts as new again, because
// m_driver was set to null; until then the list keeps its last text.
TInvCommDriver* TfrmTest::Driver() {
    TInvCommDriver* d = m_context.Driver ? m_context.Driver() : nullptr;
    // Serial commands only: a USB driver sends none of them.
    if (d && (d->IsUsb() || !d->Serial))
        d = nullptr;
    if (d != m_driver) {
        m_driver = d;
        if (d) {
            // The master rewrites its table after every change; the window
            // may be gone by then.
            QPointer<TfrmTest> self(this);
            // The callback belongs to the driver's master and can outlive the window, so it holds
            // a QPointer and not this.
            d->KpxMaster().OnLearned = [self](const QStringList& lines) {
                if (self)
                    self->ShowLearned(lines);
            };
            ShowLearned(d->KpxMaster().Navigation().Lines());
        }
    }
    return d;
}

void TfrmTest::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Called for its side effect: the list is filled as soon as the window appears, before a
    // button is pressed.
    Driver();
}

void TfrmTest::ShowLearned(const QStringList& lines) { m_lookup->setPlainText(lines.join(QLatin1Char('\n'))); }

void TfrmTest::Log(const QString& line) {
    m_dumpLog << line;
    if (m_context.LogLine)
        m_context.LogLine(line);
}

// Takes decimal digits only, unlike ParseNumber: "$10" or empty text gives 0. The cast keeps the
// low 16 bits, so 65537 gives 1.
quint16 TfrmTest::KeyCode() const {
    bool ok = false;
    const int key = m_keyCode->text().trimmed().toInt(&ok, 10);
    return ok ? quint16(key) : 0;
}

// Precondition: one of the Protocol.Cmd... methods has just run on the same driver.
void TfrmTest::SendBuilt(TInvCommDriver& d, quint8 command) {
    d.SerialCommand = command;
    d.LedPanelTag = 0;
    d.SerialSend(d.Protocol.Header(), d.Protocol.CommandName(), eccStarted);
}

// Asks Driver() at the click and not when the button is built, because the driver may have changed
// since.
void TfrmTest::SetKeyClick(quint16 key) {
    TInvCommDriver* d = Driver();
    if (!d)
        return;
    if (m_uses13->isChecked()) {
        d->Protocol.Cmd13ReadKey(key);
        SendBuilt(*d, 0x13);
    } else {
        d->SerialCommand = 0x09;
        d->LedPanelTag = 0;
        d->Serial->Cmd09SendKey(*d, key);
    }
}

namespace {

// The value's `size` bytes, most significant first.
QByteArray MsbFirst(quint32 value, int size) {
    // Takes the bytes from the highest shift down: 0x1234 with size 2 gives 12 34, and 300 (0x12C)
    // with size 1 gives 2C, the higher bytes being dropped. The size must not exceed 4, or the
    // shift would reach the width of the 32-bit value.
    QByteArray bytes;
    for (int i = size - 1; i >= 0; --i)
        bytes.append(char((value >> (8 * i)) & 0xFF));
    return bytes;
}

} // namespace

void TfrmTest::Cmd01WriteBin() {
    TInvCommDriver* d = Driver();
    qint32 address = 0, value = 0, size = 0;
    // Input that does not parse, or a size outside 1 to 4, sends nothing. The limit of 4 is what
    // MsbFirst can take from a 32-bit value. With the initial texts, one zero byte goes to $F864.
    if (!d || !ParseNumber(m_binAddress->text(), address) || !ParseNumber(m_binValue->text(), value) ||
        !ParseNumber(m_binSize->text(), size) || size < 1 || size > 4)
        return;
    d->SerialCommand = 0x01;
    d->LedPanelTag = 0;
    d->Serial->Cmd01WriteBin(*d, address & 0xFFFF, MsbFirst(quint32(value), size));
}

void TfrmTest::Cmd05ReadBin() {
    TInvCommDriver* d = Driver();
    qint32 address = 0, size = 0;
    // No value has to be split into bytes here, so the size may go up to 255.
    if (!d || !ParseNumber(m_binAddress->text(), address) || !ParseNumber(m_binSize->text(), size) || size < 1 ||
        size > 255)
        return;
    d->SerialCommand = 0x05;
    d->LedPanelTag = 0;
    d->Serial->Cmd05ReadBin(*d, address & 0xFFFF, size);
}

// Polls the protocol step from a 1 ms timer inside a nested event loop, which lets other events be
// handled while the caller waits. The first look comes with the first tick, not at once. Since
// other code runs meanwhile, the caller must examine the result before touching the driver or the
// window again.
TfrmTest::EWait TfrmTest::WaitIdle(TInvCommDriver* d, int timeOutMs) {
    const QDeadlineTimer deadline(timeOutMs);
    const QPointer<TfrmTest> self(this);
    const auto gone = [&] {
        // The window is tested first: once it is destroyed, m_context is gone too and must not be
        // read. Without a DriverExists callback the driver is taken to be still there.
        return !self || QCoreApplication::closingDown() || (m_context.DriverExists && !m_context.DriverExists(d));
    };
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    EWait result = EWait::Idle;
    // The order matters. Existence comes before any use of d, and idle comes before the deadline,
    // so an exchange that has finished by the tick at which time runs out still counts.
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (gone())
            result = EWait::Gone;
        else if (d->Protocol.Step() == TSerialProtocol::StepIdle)
            result = EWait::Idle;
        else if (deadline.hasExpired())
            result = EWait::TimedOut;
        else
            return;
        loop.quit();
    });
    check.start();
    loop.exec();
    return result;
}

void TfrmTest::btDoItClick() {
    TInvCommDriver* d = Driver();
    qint32 debugAddress = 0, resultAddress = 0, start = 0, count = 0;
    // m_dumping blocks a second start: the nested event loops let the button be clicked again
    // while a dump is running.
    if (!d || m_dumping || !ParseNumber(m_debugAddress->text(), debugAddress) ||
        !ParseNumber(m_debugResult->text(), resultAddress) || !ParseNumber(m_startAddress->text(), start) ||
        !ParseNumber(m_readCount->text(), count))
        return;
    const QPointer<TfrmTest> self(this);
    m_dumping = true;
    m_dumpLog.clear();
    Log(QStringLiteral("Read CORE start----"));
    for (qint32 i = 0; i <= count; ++i) {
        // Addresses step by two, one word at a time, and wrap at 16 bits: start $0 gives 0000,
        // 0002, 0004, while start $FFFE is followed by 0000.
        const quint32 address = quint32(start + 2 * i) & 0xFFFF;
        d->SerialCommand = 0x01;
        d->LedPanelTag = 0;
        // First half of a step: the wanted address is written as two bytes, high byte first, to
        // the debug address. The second half reads two bytes back from the result address.
        d->Serial->Cmd01WriteBin(*d, debugAddress & 0xFFFF, MsbFirst(address, 2));
        EWait wait = WaitIdle(d, ExchangeTimeOutMs);
        if (wait == EWait::Idle) {
            // The pause lets the event loop run too.
            QEventLoop pause;
            QTimer::singleShot(DumpPauseMs, &pause, &QEventLoop::quit);
            pause.exec();
            // The pause ran events as well, so the window and the driver are checked again before
            // the read is sent.
            if (!self || (m_context.DriverExists && !m_context.DriverExists(d)))
                wait = EWait::Gone;
        }
        if (wait == EWait::Idle) {
            d->SerialCommand = 0x05;
            d->LedPanelTag = 0;
            d->Serial->Cmd05ReadBin(*d, resultAddress & 0xFFFF, 2);
            wait = WaitIdle(d, ExchangeTimeOutMs);
        }
        // When the window itself is gone, no member may be touched, so the flag is reset only if
        // self is still set.
        if (wait == EWait::Gone) {
            if (self)
                m_dumping = false;
            return;
        }
        // Reached for a timeout of the write or of the read. Leaving by break still passes the
        // reset of m_dumping, so a new dump can be started.
        if (wait == EWait::TimedOut) {
            Log(FormatMLText(mlTestDumpNoAnswer, {ExchangeTimeOutMs}));
            break;
        }
        // The reply value is read after the wait has reported idle. A line looks like "Adr$0002:
        // $1A2B".
        Log(QStringLiteral("Adr$") + Hex4(address) + QStringLiteral(": $") + Hex4(d->LastReplyValue()));
    }
    m_dumping = false;
}
