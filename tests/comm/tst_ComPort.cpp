/*
 * Runs TComPort through Qt Test against pseudo-terminals, so that opening, line settings, reading,
 * writing and error reporting are checked without hardware. PtyPair plays the device: the port
 * opens the slave path, while the test writes, reads or hangs up on the master and inspects the
 * terminal settings through a handle of its own. FailureOf turns a raised EComPort into a plain
 * value that can be compared. Received bytes and errors come as signals while the event loop runs,
 * which is why the tests wait with the QTRY macros after each exchange. The open guard is timed by
 * a fake clock instead of real delays, and the flow control summary is tested on the plain value
 * without a port.
 */
#include "comm/ComPort.h"
#include "common/Settings.h"
#include "platform/SerialPortMap.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cerrno>
#include <deque>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Upper limit of one wait. The QTRY macros and poll return as soon as their condition holds, so a
// large value costs time only when a test fails.
constexpr int kWaitMs = 10000;

// A pseudo-terminal pair. The port under test opens the slave by its path; the
// test plays the peer on the master side. An extra handle on the slave, taken
// before the port locks it, reads back the line settings the port applied.
class PtyPair {
public:
    // The slave can be opened only after grantpt and unlockpt on the master. A failure at this
    // stage ends the whole run through qFatal, since no test could say anything useful without the
    // pair.
    PtyPair() {
        // Non-blocking, so that Read can drain the line and return, and Write can notice a full
        // line. O_NOCTTY keeps the terminal from becoming the controlling one of the test process.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0)
            qFatal("no pseudo-terminal: %s", strerror(errno));
        // ptsname answers a buffer that its next call may overwrite, hence the copy.
        m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));
        // This handle stays open for the life of the pair, so the slave side does not hang up when
        // the port under test closes its own handle. That lets one test close the port and open it
        // again on the same pair.
        m_slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_slave < 0)
            qFatal("cannot open %s: %s", qPrintable(m_slavePath), strerror(errno));
    }
    // A test may have closed the master already; CloseMaster does nothing the second time.
    ~PtyPair() {
        CloseMaster();
        ::close(m_slave);
    }
    // A copy would close the same descriptors twice, and the second close could hit a descriptor
    // reused elsewhere.
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    QString SlavePath() const { return m_slavePath; }

    // Terminal settings belong to the device, not to a descriptor, so this handle sees what the
    // port set through its own.
    termios SlaveSettings() const {
        termios t {};
        ::tcgetattr(m_slave, &t);
        return t;
    }

    // Sends bytes to the port.
    void Write(const QByteArray& bytes) {
        // One write may take just part of the bytes; the loop goes on from the first byte not yet
        // taken.
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // Errors other than a full line or an interrupted call cannot pass by waiting, so
                // they end the run.
                qFatal("pty write: %s", strerror(errno));
            } else {
                // The line is full or the call was interrupted: wait up to 100 ms for room, then
                // try again whatever poll answered.
                pollfd p {m_master, POLLOUT, 0};
                ::poll(&p, 1, 100);
            }
        }
    }

    // What the port has sent since the last call.
    QByteArray Read() {
        // Reads until the master has nothing more. On the non-blocking handle read then answers
        // -1, which ends the loop; the result is empty when nothing was sent.
        QByteArray got;
        char chunk[4096];
        ssize_t n;
        while ((n = ::read(m_master, chunk, sizeof chunk)) > 0)
            got.append(chunk, n);
        return got;
    }

    // Waits until bytes written on the master can be read on the slave side
    // (the terminal layer hands them over a moment after the write).
    bool WaitSlaveReadable() const {
        // poll takes no bytes from the line, so the port under test still finds all of them.
        pollfd p {m_slave, POLLIN, 0};
        return ::poll(&p, 1, kWaitMs) == 1 && (p.revents & POLLIN);
    }

    // The peer's hang-up. Setting the handle to -1 makes a repeated call harmless, as the
    // destructor relies on.
    void CloseMaster() {
        if (m_master >= 0)
            ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_slavePath;
};

// The outcome of one port call as plain values, so that QCOMPARE can show the code that was raised
// instead of the test ending in an exception.
struct ComFailure {
    int code = 0; // 0: nothing raised
    // -1 is also what an EComPort answers when no system call failed, such as an attempt refused
    // by the open guard or a property set while connected.
    int system = -1;
    QString message;
};

// Runs the action and answers what it raised. Exceptions of other types pass through to the caller
// and are not mistaken for a port failure.
template <class F>
ComFailure FailureOf(F&& action) {
    try {
        action();
    } catch (const EComPort& e) {
        return {e.ErrorCode(), e.SystemError(), e.message()};
    }
    return {};
}

// The 256 values include zero, the XON and XOFF characters (0x11, 0x13) and 0xFF, which a terminal
// in a line editing or flow control mode would swallow or change.
QByteArray EveryByteValue() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Letters a to z repeated, so index 26 is 'a' again. Lost or swapped bytes shift the sequence and
// show up in a comparison, and no control characters or zeros are involved.
QByteArray Pattern(int size) {
    QByteArray bytes(size, 0);
    for (int i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

// The line settings the drive communication uses: 4800 8E1, DTR and RTS raised.
void UseDriveSettings(TComPort& port) {
    // The tests call this before OpenPort, and those that need other values change them
    // afterwards, so that they override these.
    port.SetBaudRate(br4800);
    port.SetDataBits(dbEight);
    port.SetStopBits(sbOneStopBit);
    TComParity parity;
    parity.Bits = prEven;
    port.SetParity(parity);
    TComFlowControl flow;
    flow.ControlDTR = dtrEnable;
    flow.ControlRTS = rtsEnable;
    flow.TxContinueOnXoff = true;
    port.SetFlowControl(flow);
    // Errors, the event character and the 80 % mark are not among these events; tests that expect
    // them set kAllComEvents after this call.
    port.SetEvents(TComEvents(evRxChar) | evDSR);
}

// A clock for the open guard: an attempt reads it once before it touches the
// device and once after. The first read after Start answers `at`, later ones
// `at + takes`, so the device attempt seems to take `takes` ms.
class AttemptClock final : public TClock {
public:
    // To be called right before the attempt, because the first read uses up the start time. After
    // Start(0, 600) the reads answer 0, 600, 600 and so on.
    void Start(qint64 at, qint64 takes) {
        m_now = at;
        m_takes = takes;
    }
    // Answers the current time first and moves it on afterwards. Clearing m_takes makes the jump
    // happen once, however many reads follow.
    qint64 MonotonicMs() const override {
        const qint64 now = m_now;
        m_now += m_takes;
        m_takes = 0;
        return now;
    }
    // An invalid date: these tests give the clock no wall time.
    QDateTime WallTime() const override { return {}; }

private:
    // Mutable because reading the clock moves it on, while the TClock interface declares the read
    // const.
    mutable qint64 m_now = 0;
    mutable qint64 m_takes = 0;
};

// One open attempt in a guard test. The steps of a row run in order on the same port, so the
// outcome of a step depends on those before it.
struct GuardStep {
    char port;     // 'A' or 'B'
    qint64 at;     // when the attempt starts
    qint64 takes;  // how long the device takes to fail
    bool tried;    // the device was tried (else refused by the guard)
    int memoDelta; // the diagnostic line's delta, -1: no line
};

} // namespace

// Lets a data table hold the list as a column and QFETCH read it back. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<GuardStep>)

class tst_ComPort : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls initTestCase once before the tests and runs a test once per row of the slot
    // with the same name and the ending _data.
    void initTestCase();
    void openAndCloseReportInOrder();
    void comPortNames_data();
    void comPortNames();
    void openFailures_data();
    void openFailures();
    void exclusiveOpen();
    void settingsApplied_data();
    void settingsApplied();
    void settingsChangedWhileOpen();
    void refusedSettingsLeaveThePortClosed_data();
    void refusedSettingsLeaveThePortClosed();
    void bytesBothWays_data();
    void bytesBothWays();
    void writeBoundedWhenPeerNeverReads_data();
    void writeBoundedWhenPeerNeverReads();
    void receiveQueueCapped_data();
    void receiveQueueCapped();
    void receiveEvents_data();
    void receiveEvents();
    void closeFromReceiveHandler();
    void bytesArrivingDuringARead();
    void peerHangUp();
    void operationErrors();
    void openGuard_data();
    void openGuard();
    void flowControlSummary_data();
    void flowControlSummary();
    void flowControlSummaryWrite_data();
    void flowControlSummaryWrite();

private:
    // Lives as long as the test object and removes the folder with it, so settings written by one
    // test remain visible to the later ones.
    QTemporaryDir m_config;
};

void tst_ComPort::initTestCase() {
    // The serial port map lives in the user's settings: keep them in a temporary folder.
    QVERIFY(m_config.isValid());
    // Affects only QSettings objects made afterwards, so it has to run before a test creates a
    // settings store.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
}

void tst_ComPort::openAndCloseReportInOrder() {
    PtyPair pty;
    // Declared before the port and therefore destroyed after it: the handlers below write to this
    // list by reference, and the port is still open when the test ends.
    QStringList seen;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    connect(&port, &TComPort::OnBeforeOpen, [&] { seen << "before open"; });
    connect(&port, &TComPort::OnAfterOpen, [&] { seen << "after open"; });
    // Records the level along with the event, so the expected list also checks that the line was
    // reported as off and at which point between opening and closing.
    connect(&port, &TComPort::OnDSRChange, [&](bool on) { seen << (on ? "dsr on" : "dsr off"); });
    connect(&port, &TComPort::OnBeforeClose, [&] { seen << "before close"; });
    connect(&port, &TComPort::OnAfterClose, [&] { seen << "after close"; });

    port.OpenPort();
    QVERIFY(port.Connected());
    port.OpenPort(); // open already: nothing happens
    port.ClosePort();
    QVERIFY(!port.Connected());
    // Closing a closed port must add no further entries to the list.
    port.ClosePort();
    // A pseudo-terminal has no modem lines: DSR reads as off.
    QCOMPARE(seen, QStringList({"before open", "after open", "dsr off", "dsr off", "before close",
                                "after close"}));

    port.SetConnected(true); // the device was released by the close
    QVERIFY(port.Connected());
}

// A port name is resolved by the serial port map of the settings store the
// port is given (the session's), not by the user's default configuration.
void tst_ComPort::comPortNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("withStore");
    // The rows with false all expect ENOENT, the same system code as for a missing device file.
    QTest::addColumn<bool>("opens");
    QTest::newRow("mapped number") << "COM7" << true << true;
    QTest::newRow("mapped number, other spelling") << "com 7" << true << true;
    QTest::newRow("number without a device") << "COM8" << true << false;
    QTest::newRow("not a port name") << "LPT1" << true << false;
    // The test assigns 9 in the default store only, so finding it would mean that the port looked
    // in the wrong store.
    QTest::newRow("mapped in the default configuration only") << "COM9" << true << false;
    // The session's map does hold COM7 here, but the port is not told about it.
    QTest::newRow("no store given") << "COM7" << false << false;
}

void tst_ComPort::comPortNames() {
    QFETCH(QString, name);
    QFETCH(bool, withStore);
    QFETCH(bool, opens);
    PtyPair pty;
    TSettings store;
    // The rows share this file, so an assignment from an earlier row can still be in it. The calls
    // below therefore set up both numbers anew.
    store.SetUserFile(m_config.filePath(QStringLiteral("session.conf")));
    TSerialPortMap map(store);
    map.Remove(8);
    // Each row has a new pseudo-terminal, so the number has to be pointed at its path again.
    QVERIFY(map.Assign(7, pty.SlavePath()));
    TSettings defaultStore;
    // Another number in another store, on the same device: if it were looked up, the open would
    // succeed and the row would fail.
    QVERIFY(TSerialPortMap(defaultStore).Assign(9, pty.SlavePath()));
    QByteArray received;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(name);
    if (withStore)
        port.SetPortMap(&store);
    connect(&port, &TComPort::OnRxChar, [&](int count) {
        QByteArray chunk(count, 0);
        // ReadNow answers how many bytes it delivered; the chunk is cut to that, so no filler
        // zeros reach the result.
        chunk.resize(port.ReadNow(chunk.data(), count));
        received += chunk;
    });

    const ComFailure failure = FailureOf([&] { port.OpenPort(); });
    if (!opens) {
        QCOMPARE(failure.code, int(EComPort::OpenFailed));
        QCOMPARE(failure.system, ENOENT);
        QVERIFY(!port.Connected());
        return;
    }
    QCOMPARE(failure.code, 0);
    // The scan sees the port as taken while it is open.
    QVERIFY(!IsComPortFree(store, QStringLiteral("COM7")));
    // A byte that arrives shows that the name led to this very device and not just to some port
    // that opens.
    pty.Write("\x06");
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("\x06"), kWaitMs);
    port.ClosePort();
    QVERIFY(IsComPortFree(store, QStringLiteral("COM7")));
}

void tst_ComPort::openFailures_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<int>("system");
    QTest::newRow("missing device") << "/nonexistent/qv-tty0" << ENOENT;
    // /dev/null exists and can be opened, so this row reaches the check that the device is a
    // terminal.
    QTest::newRow("not a terminal") << "/dev/null" << ENOTTY;
    // A folder cannot be opened for writing, which fails with its own code before any terminal
    // check.
    QTest::newRow("a folder") << "/" << EISDIR;
}

void tst_ComPort::openFailures() {
    QFETCH(QString, port);
    QFETCH(int, system);
    TComPort comPort;
    comPort.SetPort(port);
    // A failed attempt must not announce an open port.
    QSignalSpy opened(&comPort, &TComPort::OnAfterOpen);
    const ComFailure failure = FailureOf([&] { comPort.OpenPort(); });
    QCOMPARE(failure.code, int(EComPort::OpenFailed));
    QCOMPARE(failure.system, system);
    QVERIFY(!comPort.Connected());
    QCOMPARE(opened.count(), 0);
}

void tst_ComPort::exclusiveOpen() {
    PtyPair pty;
    TComPort first;
    TComPort second;
    first.SetPort(pty.SlavePath());
    second.SetPort(pty.SlavePath());
    first.OpenPort();

    // The pair's own slave handle was open before the first port and does not get in the way; it
    // is the first port that makes the device busy.
    const ComFailure failure = FailureOf([&] { second.OpenPort(); });
    QCOMPARE(failure.code, int(EComPort::OpenFailed));
    QCOMPARE(failure.system, EBUSY);
    QVERIFY(!second.Connected());

    first.ClosePort();
    // The object whose attempt failed is used again, so a failure must leave it able to open
    // later.
    second.OpenPort();
    QVERIFY(second.Connected());
}

// customRate counts only together with brCustom and is 0 in the other rows. speed is the termios
// constant expected on the line, not the rate as a number.
void tst_ComPort::settingsApplied_data() {
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("customRate");
    QTest::addColumn<int>("stopBits");
    QTest::addColumn<int>("flow");
    QTest::addColumn<int>("speed");
    QTest::addColumn<bool>("twoStopBits");
    QTest::addColumn<bool>("ctsRts");
    QTest::addColumn<bool>("xonXoff");

    QTest::newRow("drive defaults 4800 8E1") << int(br4800) << 0 << int(sbOneStopBit) << int(fcNone)
                                            << int(B4800) << false << false << false;
    QTest::newRow("9600 two stop bits") << int(br9600) << 0 << int(sbTwoStopBits) << int(fcNone)
                                        << int(B9600) << true << false << false;
    // A custom rate works when termios has a constant for it, as for 38400; the refusal tests use
    // 12345, which has none.
    QTest::newRow("custom 38400") << int(brCustom) << 38400 << int(sbOneStopBit) << int(fcNone)
                                  << int(B38400) << false << false << false;
    QTest::newRow("115200 hardware flow") << int(br115200) << 0 << int(sbOneStopBit)
                                          << int(fcHardware) << int(B115200) << false << true << false;
    QTest::newRow("19200 software flow") << int(br19200) << 0 << int(sbOneStopBit)
                                         << int(fcSoftware) << int(B19200) << false << false << true;
}

void tst_ComPort::settingsApplied() {
    QFETCH(int, baudRate);
    QFETCH(int, customRate);
    QFETCH(int, stopBits);
    QFETCH(int, flow);
    QFETCH(int, speed);
    QFETCH(bool, twoStopBits);
    QFETCH(bool, ctsRts);
    QFETCH(bool, xonXoff);

    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetBaudRate(TBaudRate(baudRate));
    port.SetCustomBaudRate(customRate);
    port.SetStopBits(TStopBits(stopBits));
    // Starts from the port's current value so that the DTR and XOFF flags from UseDriveSettings
    // are kept; SetFlowControl then changes just the handshake part.
    TComFlowControl flowControl = port.FlowControl();
    flowControl.SetFlowControl(TFlowControl(flow));
    port.SetFlowControl(flowControl);
    port.SetPort(pty.SlavePath());
    port.OpenPort();

    const termios t = pty.SlaveSettings();
    // Read while the port is open, through the test's own handle. Output and input speed are
    // separate fields in termios, so both are compared.
    QCOMPARE(int(cfgetospeed(&t)), speed);
    QCOMPARE(int(cfgetispeed(&t)), speed);
    QCOMPARE(bool(t.c_cflag & CSTOPB), twoStopBits);
    QCOMPARE(bool(t.c_cflag & CRTSCTS), ctsRts);
    // IXON lets the peer stop our output, IXOFF lets us stop the peer; software flow control needs
    // both directions.
    QCOMPARE(bool(t.c_iflag & IXON), xonXoff);
    QCOMPARE(bool(t.c_iflag & IXOFF), xonXoff);
    // CSIZE is a field of several bits, so it is masked and compared as a whole. Parity has no
    // column in the table and is not compared.
    QCOMPARE(t.c_cflag & CSIZE, tcflag_t(CS8));
    // Bytes pass untouched: no line editing, echo, signals or translation.
    QCOMPARE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), tcflag_t(0));
    QCOMPARE(t.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP), tcflag_t(0));
    QCOMPARE(t.c_oflag & OPOST, tcflag_t(0));
}

void tst_ComPort::settingsChangedWhileOpen() {
    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    port.OpenPort();

    // The same settings once more: on a pseudo-terminal the request changes
    // nothing, which must not count as a failure.
    port.SetParity(port.Parity());
    port.SetFlowControl(port.FlowControl());

    // With the port open, a setting has to reach the device at once, without closing and opening
    // again.
    port.SetBaudRate(br9600);
    termios t = pty.SlaveSettings();
    QCOMPARE(cfgetospeed(&t), speed_t(B9600));

    port.SetStopBits(sbTwoStopBits);
    t = pty.SlaveSettings();
    QVERIFY(t.c_cflag & CSTOPB);
    QVERIFY(port.Connected());
}

// Every row departs from the accepted drive settings in a single point, so the refusal can be put
// down to that point.
void tst_ComPort::refusedSettingsLeaveThePortClosed_data() {
    QTest::addColumn<int>("baudRate");
    QTest::addColumn<int>("customRate");
    QTest::addColumn<int>("rtsControl");
    QTest::addColumn<char>("replaceChar");

    // termios has no constant for 14400 on Linux, although the port's own list of rates offers it.
    QTest::newRow("rate the line cannot run") << int(br14400) << 0 << int(rtsEnable) << '\0';
    QTest::newRow("odd custom rate") << int(brCustom) << 12345 << int(rtsEnable) << '\0';
    QTest::newRow("rts toggling") << int(br4800) << 0 << int(rtsToggle) << '\0';
    QTest::newRow("parity replacement other than 0") << int(br4800) << 0 << int(rtsEnable) << '?';
}

void tst_ComPort::refusedSettingsLeaveThePortClosed() {
    QFETCH(int, baudRate);
    QFETCH(int, customRate);
    QFETCH(int, rtsControl);
    QFETCH(char, replaceChar);

    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetBaudRate(TBaudRate(baudRate));
    port.SetCustomBaudRate(customRate);
    TComFlowControl flow = port.FlowControl();
    flow.ControlRTS = TRTSFlowControl(rtsControl);
    port.SetFlowControl(flow);
    TComParity parity = port.Parity();
    // Switched on in all rows so that the replacement character takes effect. It is zero in the
    // first three, which leaves the rate or the RTS mode as the reason there.
    parity.Check = true;
    parity.Replace = true;
    parity.ReplaceChar = replaceChar;
    port.SetParity(parity);
    port.SetPort(pty.SlavePath());

    const ComFailure failure = FailureOf([&] { port.OpenPort(); });
    // SetStateFailed, not OpenFailed: the device could be opened, and it is applying the settings
    // that fails.
    QCOMPARE(failure.code, int(EComPort::SetStateFailed));
    QCOMPARE(failure.system, EINVAL);
    QVERIFY(!port.Connected());

    // The device was let go: another port opens it.
    TComPort other;
    // Since an open port holds its device exclusively, this open would fail as busy if the refused
    // port still had it.
    other.SetPort(pty.SlavePath());
    other.OpenPort();
    QVERIFY(other.Connected());
}

void tst_ComPort::bytesBothWays_data() {
    QTest::addColumn<QByteArray>("bytes");
    // The length is given because of the zero byte in the frame; without it the array would end
    // after the first two bytes.
    QTest::newRow("header frame") << QByteArray("\x01\x05\x00\x10\x14", 5);
    QTest::newRow("every byte value") << EveryByteValue();
}

void tst_ComPort::bytesBothWays() {
    QFETCH(QByteArray, bytes);
    PtyPair pty;
    QByteArray received;
    int events = 0;
    // Counted here and checked after the wait, because a failing QVERIFY inside the handler would
    // leave just the handler, not the test.
    int offMainThread = 0;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    connect(&port, &TComPort::OnRxChar, [&](int count) {
        ++events;
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++offMainThread;
        QByteArray chunk(count, 0);
        chunk.resize(port.ReadNow(chunk.data(), count));
        received += chunk;
    });
    port.OpenPort();

    pty.Write(bytes);
    // Waiting runs the event loop, which delivers the notifications. The bytes may come in several
    // pieces, so the number of events is only checked to be above zero.
    QTRY_COMPARE_WITH_TIMEOUT(received, bytes, kWaitMs);
    QVERIFY(events > 0);
    QCOMPARE(offMainThread, 0);

    // Order of an asynchronous write: InitAsync creates the operation, WriteStart and
    // WaitForCompletion use it, DoneAsync ends it. It has to exist until the wait is over.
    std::unique_ptr<TComAsyncOp> op;
    InitAsync(op);
    QCOMPARE(port.WriteStart(bytes.constData(), int(bytes.size()), op.get()), int(bytes.size()));
    QCOMPARE(port.WaitForCompletion(op.get()), int(bytes.size()));
    DoneAsync(op);
    QByteArray sent;
    // The macro evaluates this expression repeatedly. Adding to the result on each try keeps the
    // bytes that earlier tries already took from the line.
    QTRY_COMPARE_WITH_TIMEOUT((sent += pty.Read()), bytes, kWaitMs);
}

void tst_ComPort::writeBoundedWhenPeerNeverReads_data() {
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<int>("constant");
    QTest::addColumn<int>("size");

    QTest::newRow("frame, default budget") << 100 << 1000 << 5;
    // With both numbers at zero the write must still end with a timeout instead of waiting for the
    // peer for ever.
    QTest::newRow("frame, no budget given") << 0 << 0 << 5;
    QTest::newRow("large block, constant budget") << 0 << 300 << 100000;
}

void tst_ComPort::writeBoundedWhenPeerNeverReads() {
    QFETCH(int, multiplier);
    QFETCH(int, constant);
    QFETCH(int, size);

    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    port.OpenPort();
    TComAsyncOp op;

    // Fill the line until it takes no more: the peer never reads.
    port.SetTimeouts({-1, 0, 0, 0, 200});
    // Larger than the line can hold, which the check of filledBytes below confirms; a block that
    // fits would be accepted and leave the line with room.
    const QByteArray block = Pattern(65536);
    const ComFailure filling = FailureOf([&] { port.WriteStart(block.constData(), int(block.size()), &op); });
    QCOMPARE(filling.code, int(EComPort::WriteFailed));
    // A failed write still tells how many bytes the line took. The value is saved now because the
    // next write uses the same operation.
    const int filledBytes = op.Transferred;
    QVERIFY(filledBytes > 0);
    QVERIFY(filledBytes < block.size());

    port.SetTimeouts({-1, 0, 0, multiplier, constant});
    const QByteArray bytes = Pattern(size);
    const ComFailure failure = FailureOf([&] { port.WriteStart(bytes.constData(), size, &op); });
    QCOMPARE(failure.code, int(EComPort::WriteFailed));
    QCOMPARE(failure.system, ETIMEDOUT);
    // A timeout is no reason to close: the peer may start reading again.
    QVERIFY(port.Connected());

    // Once the peer reads again, it gets every byte the port took, and the
    // port writes again.
    const qsizetype taken = filledBytes + op.Transferred;
    QByteArray sent;
    QTRY_COMPARE_WITH_TIMEOUT((sent += pty.Read()).size(), taken, kWaitMs);
    // Just the first part can be compared with the block, since the bytes of the second write
    // start the pattern over at 'a'.
    QCOMPARE(sent.left(filledBytes), block.left(filledBytes));
    QCOMPARE(port.WriteStart("ok", 2, &op), 2);
    QTRY_VERIFY_WITH_TIMEOUT((sent += pty.Read()).endsWith("ok"), kWaitMs);
}

void tst_ComPort::receiveQueueCapped_data() {
    QTest::addColumn<int>("inputSize");
    QTest::addColumn<int>("cap");
    QTest::newRow("even size") << 64 << 64;
    // An input size of 65 is stored as 64, so the queue must be full at 64 bytes.
    QTest::newRow("odd size stored one lower") << 65 << 64;
}

void tst_ComPort::receiveQueueCapped() {
    QFETCH(int, inputSize);
    QFETCH(int, cap);

    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetEvents(kAllComEvents);
    TComBuffer buffer;
    // Buffer sizes are set before the port is opened.
    buffer.SetInputSize(inputSize);
    port.SetBuffer(buffer);
    port.SetPort(pty.SlavePath());
    QSignalSpy errors(&port, &TComPort::OnError);
    QSignalSpy rxChar(&port, &TComPort::OnRxChar);
    port.OpenPort();

    // Nobody reads: the queue fills to its size...
    const QByteArray bytes = Pattern(cap + 40);
    // With a cap of 64 the pattern has 104 bytes: the first 64 fill the queue exactly, and the
    // other 40 are sent once it is full.
    pty.Write(bytes.left(cap));
    // Waiting for the full queue before sending more makes sure that the overflow comes from the
    // second write alone.
    QTRY_COMPARE_WITH_TIMEOUT(port.BytesWaiting(), cap, kWaitMs);
    QCOMPARE(errors.count(), 0);

    // ...and what arrives then is dropped and reported.
    pty.Write(bytes.mid(cap));
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kWaitMs);
    // The 40 dropped bytes are expected as one report, not as one per byte.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<TComErrors>(), TComErrors(ceRxOver));
    for (const QList<QVariant>& event : std::as_const(rxChar))
        QVERIFY(event.at(0).toInt() <= cap);

    // Asks for more than is queued: ReadNow answers the 64 bytes it has, and the array is cut to
    // that length.
    QByteArray got(1000, 0);
    got.resize(port.ReadNow(got.data(), 1000));
    // The oldest bytes are kept and the late ones dropped, so what was queued is still an unbroken
    // start of the stream.
    QCOMPARE(got, bytes.left(cap));
    QCOMPARE(port.BytesWaiting(), 0);

    // Read out, the queue takes bytes again.
    pty.Write("AB");
    QTRY_COMPARE_WITH_TIMEOUT(port.BytesWaiting(), 2, kWaitMs);
    got.resize(port.ReadNow(got.data(), 1000));
    QCOMPARE(got, QByteArray("AB"));
}

void tst_ComPort::receiveEvents_data() {
    QTest::addColumn<int>("inputSize");
    QTest::addColumn<char>("eventChar");
    QTest::addColumn<bool>("discardNull");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("queued");
    QTest::addColumn<bool>("rxFlag");
    QTest::addColumn<bool>("rx80Full");

    QTest::newRow("plain bytes") << 100 << '\x7E' << false << QByteArray("abc") << QByteArray("abc")
                                 << false << false;
    // The tilde is the event character 0x7E. It raises the flag and also stays in the queue as
    // data.
    QTest::newRow("event character") << 100 << '\x7E' << false << QByteArray("a~c")
                                     << QByteArray("a~c") << true << false;
    // The limit for a queue of 10 is 8 bytes: eight reach it and raise the event, while the seven
    // of the next row do not.
    QTest::newRow("queue 80 % full") << 10 << '\x7E' << false << QByteArray("12345678")
                                     << QByteArray("12345678") << false << true;
    QTest::newRow("queue below 80 %") << 10 << '\x7E' << false << QByteArray("1234567")
                                      << QByteArray("1234567") << false << false;
    // Five bytes with three zeros leave the two letters. The length is given because the text
    // starts with a zero byte.
    QTest::newRow("zero bytes discarded") << 100 << '\x7E' << true << QByteArray("\0A\0B\0", 5)
                                          << QByteArray("AB") << false << false;
    QTest::newRow("zero bytes kept") << 100 << '\x7E' << false << QByteArray("\0A\0B\0", 5)
                                     << QByteArray("\0A\0B\0", 5) << false << false;
}

void tst_ComPort::receiveEvents() {
    QFETCH(int, inputSize);
    QFETCH(char, eventChar);
    QFETCH(bool, discardNull);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, queued);
    QFETCH(bool, rxFlag);
    QFETCH(bool, rx80Full);

    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetEvents(kAllComEvents);
    TComBuffer buffer;
    buffer.SetInputSize(inputSize);
    port.SetBuffer(buffer);
    port.SetEventChar(eventChar);
    port.SetDiscardNull(discardNull);
    port.SetPort(pty.SlavePath());
    QSignalSpy rxChar(&port, &TComPort::OnRxChar);
    QSignalSpy flag(&port, &TComPort::OnRxFlag);
    QSignalSpy full(&port, &TComPort::OnRx80Full);
    port.OpenPort();

    pty.Write(bytes);
    // Nothing has been read yet, so the last count reported must cover the whole queue: 2 rather
    // than 5 when zero bytes are discarded.
    QTRY_VERIFY_WITH_TIMEOUT(!rxChar.isEmpty() && rxChar.last().at(0).toInt() == queued.size(), kWaitMs);
    // Checked without a further wait, so the other events must have been raised by the time the
    // final count is reported.
    QCOMPARE(flag.count(), rxFlag ? 1 : 0);
    QCOMPARE(full.count(), rx80Full ? 1 : 0);
    QByteArray got(1000, 0);
    got.resize(port.ReadNow(got.data(), 1000));
    QCOMPARE(got, queued);
}

void tst_ComPort::closeFromReceiveHandler() {
    PtyPair pty;
    // The handler sees this flag by reference, so changing it below switches the same handler from
    // closing to reading.
    bool closeOnReceive = true;
    QByteArray received;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    connect(&port, &TComPort::OnRxChar, [&](int count) {
        if (closeOnReceive) {
            // Closes the port from inside its own signal, with the byte still unread; the port
            // must get out of its receive code without touching the released device.
            port.ClosePort();
            return;
        }
        QByteArray chunk(count, 0);
        chunk.resize(port.ReadNow(chunk.data(), count));
        received += chunk;
    });
    QSignalSpy closed(&port, &TComPort::OnAfterClose);
    port.OpenPort();
    pty.Write("x");
    QTRY_COMPARE_WITH_TIMEOUT(closed.count(), 1, kWaitMs);
    QVERIFY(!port.Connected());

    // Opened again, the port watches its device afresh.
    closeOnReceive = false;
    port.OpenPort();
    pty.Write("yz");
    // Exactly "yz": the "x" left unread before the close must not turn up after the port was
    // opened again.
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("yz"), kWaitMs);
}

// The end of an answer arrives between the notification and the read: the
// handler reads the count it was told, and the rest is announced again
// instead of waiting for an arrival that never comes.
void tst_ComPort::bytesArrivingDuringARead() {
    PtyPair pty;
    QByteArray received;
    QList<int> counts;
    TComPort port;
    UseDriveSettings(port);
    port.SetPort(pty.SlavePath());
    connect(&port, &TComPort::OnRxChar, [&](int count) {
        counts << count;
        // Adds bytes during the first notification only; the later ones just read, otherwise the
        // exchange would not end.
        if (counts.size() == 1) {
            pty.Write(QByteArray("\x07\x00\x00", 3));
            QVERIFY(pty.WaitSlaveReadable());
        }
        // The buffer is as large as the count announced. If the first notification says 2, the
        // read takes 2 of the 5 bytes and leaves 3 for another notification.
        QByteArray chunk(count, 0);
        chunk.resize(port.ReadNow(chunk.data(), count));
        received += chunk;
    });
    port.OpenPort();
    pty.Write(QByteArray("\x06\x00", 2));
    QTRY_COMPARE_WITH_TIMEOUT(received, QByteArray("\x06\x00\x07\x00\x00", 5), kWaitMs);
}

void tst_ComPort::peerHangUp() {
    PtyPair pty;
    TComPort port;
    UseDriveSettings(port);
    port.SetEvents(kAllComEvents);
    port.SetPort(pty.SlavePath());
    QSignalSpy errors(&port, &TComPort::OnError);
    port.OpenPort();

    pty.CloseMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!errors.isEmpty(), kWaitMs);
    // The hang-up lasts, but it must be reported once and not again on each pass of the event
    // loop.
    QCOMPARE(errors.count(), 1);
    QCOMPARE(errors.at(0).at(0).value<TComErrors>(), TComErrors(ceIO));

    TComAsyncOp op;
    // The port still counts as open after the hang-up, so each operation has to fail with its own
    // code instead of blocking or answering zero.
    QCOMPARE(FailureOf([&] { port.WriteStart("x", 1, &op); }).code, int(EComPort::WriteFailed));
    char byte;
    QCOMPARE(FailureOf([&] { port.ReadNow(&byte, 1); }).code, int(EComPort::ReadFailed));
    QCOMPARE(FailureOf([&] { port.BytesWaiting(); }).code, int(EComPort::QueueStateFailed));
    // Closing must work without raising an error although the device is gone.
    port.ClosePort();
    QVERIFY(!port.Connected());
}

void tst_ComPort::operationErrors() {
    PtyPair pty;
    TComPort port;
    port.SetPort(pty.SlavePath());
    TComAsyncOp op;
    char byte = 0;

    // While closed.
    QCOMPARE(FailureOf([&] { port.WriteStart("x", 1, &op); }).code, int(EComPort::WriteFailed));
    QCOMPARE(FailureOf([&] { port.ReadNow(&byte, 1); }).code, int(EComPort::ReadFailed));
    QCOMPARE(FailureOf([&] { port.BytesWaiting(); }).code, int(EComPort::QueueStateFailed));
    // The way of synchronising may be set while the port is closed; the same call on the open port
    // below is refused.
    QCOMPARE(FailureOf([&] { port.SetSyncMethod(smNone); }).code, 0);

    port.OpenPort();
    // The missing operation is reported as such, apart from a failure of the write itself.
    QCOMPARE(FailureOf([&] { port.WriteStart("x", 1, nullptr); }).code, int(EComPort::InvalidAsync));
    QCOMPARE(FailureOf([&] { port.WaitForCompletion(nullptr); }).code, int(EComPort::InvalidAsync));
    const ComFailure sync = FailureOf([&] { port.SetSyncMethod(smThreadSync); });
    QCOMPARE(sync.code, int(EComPort::SetWhileConnected));
    // No system call was involved, so there is no system code to pass on.
    QCOMPARE(sync.system, -1);
    QCOMPARE(sync.message, QStringLiteral("Cannot set property while connected"));
    // The refused call must leave the old value in place.
    QCOMPARE(port.SyncMethod(), smNone);
    QCOMPARE(EComPort(EComPort::OpenFailed, 16).message(),
             QStringLiteral("Unable to open com port (win error code: 16)"));
}

// In the slow row the first failure ends at 600, so the attempt at 700 has a delta of 100 and is
// refused. Refusals at 1500 and 2300 each count 800 from the one before. The attempt on B leaves
// A's time alone, so A at 3600 has 3600 - 2300 = 1300, not less than 1200, and is tried. That
// failure is fast and does not renew the time, so 3700 gives 1400.
void tst_ComPort::openGuard_data() {
    QTest::addColumn<quint32>("guardMs");
    QTest::addColumn<QList<GuardStep>>("steps");

    // A slow failure arms the guard; attempts less than the guard time after
    // the previous one are refused and renew it; another port name is tried.
    QTest::newRow("slow failure") << quint32(1200)
                                  << QList<GuardStep>{{'A', 0, 600, true, -1},
                                                      {'A', 700, 0, false, 100},
                                                      {'A', 1500, 0, false, 800},
                                                      {'A', 2300, 0, false, 800},
                                                      {'B', 2400, 0, true, -1},
                                                      {'A', 3600, 0, true, 1300},
                                                      {'A', 3700, 0, true, 1400}};
    // 400 ms is too short to arm the guard, so the same port is tried again 1 ms later and no
    // diagnostic line is written.
    QTest::newRow("fast failure") << quint32(1200)
                                  << QList<GuardStep>{{'A', 0, 400, true, -1},
                                                      {'A', 401, 0, true, -1}};
    // A guard time of 0 switches the guard off, even after a failure that took 600 ms.
    QTest::newRow("no guard") << quint32(0)
                              << QList<GuardStep>{{'A', 0, 600, true, -1},
                                                  {'A', 100, 0, true, -1}};
}

void tst_ComPort::openGuard() {
    QFETCH(quint32, guardMs);
    QFETCH(QList<GuardStep>, steps);

    // The port uses this clock for its whole life, so the clock is declared first and destroyed
    // last.
    AttemptClock clock;
    QStringList memo;
    TComPort port(nullptr, clock);
    port.SetOpenGuardMs(guardMs);
    port.SetDebugMemo([&](const QString& line) { memo << line; });
    for (const GuardStep& step : steps) {
        // The device does not exist, so a real attempt fails at once with ENOENT; how long it
        // seems to take comes from the clock alone.
        const QString name = QStringLiteral("/nonexistent/qv-tty%1").arg(step.port);
        const QString context = QStringLiteral("attempt at %1 on %2").arg(step.at).arg(step.port);
        port.SetPort(name);
        // Leaves only the lines of this attempt for the comparison below.
        memo.clear();
        clock.Start(step.at, step.takes);
        const ComFailure failure = FailureOf([&] { port.OpenPort(); });
        QVERIFY2(failure.code == EComPort::OpenFailed, qPrintable(context));
        // Tried and refused attempts both raise OpenFailed. The system code tells them apart:
        // ENOENT from the device, -1 from the guard.
        QVERIFY2(failure.system == (step.tried ? ENOENT : -1), qPrintable(context));
        const QStringList expectedMemo =
            step.memoDelta < 0 ? QStringList()
                               : QStringList(QStringLiteral("ComPortDeltaTicks for \"%1\": %2")
                                                 .arg(name)
                                                 .arg(step.memoDelta));
        QVERIFY2(memo == expectedMemo, qPrintable(context + ": " + memo.join('|')));
    }
}

void tst_ComPort::flowControlSummary_data() {
    QTest::addColumn<int>("rts");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("xonIn");
    QTest::addColumn<bool>("xonOut");
    QTest::addColumn<int>("summary");

    // The summary is derived from four flags. Combinations that match none of the three named
    // modes exactly are expected as fcCustom.
    QTest::newRow("nothing") << int(rtsDisable) << false << false << false << int(fcNone);
    QTest::newRow("rts handshake with cts") << int(rtsHandshake) << true << false << false
                                            << int(fcHardware);
    // Hardware flow control needs both halves: handshaking RTS without watching CTS does not
    // count.
    QTest::newRow("rts handshake without cts") << int(rtsHandshake) << false << false << false
                                               << int(fcCustom);
    QTest::newRow("xon/xoff both ways") << int(rtsDisable) << false << true << true << int(fcSoftware);
    QTest::newRow("xon/xoff one way") << int(rtsDisable) << false << false << true << int(fcCustom);
    // A constantly raised RTS is no handshake, yet it is not fcNone either, which requires RTS to
    // be disabled.
    QTest::newRow("rts raised") << int(rtsEnable) << false << false << false << int(fcCustom);
    QTest::newRow("hardware and software") << int(rtsHandshake) << true << true << true
                                           << int(fcCustom);
}

void tst_ComPort::flowControlSummary() {
    QFETCH(int, rts);
    QFETCH(bool, cts);
    QFETCH(bool, xonIn);
    QFETCH(bool, xonOut);
    QFETCH(int, summary);
    TComFlowControl flow;
    flow.ControlRTS = TRTSFlowControl(rts);
    flow.OutCTSFlow = cts;
    flow.XonXoffIn = xonIn;
    flow.XonXoffOut = xonOut;
    QCOMPARE(int(flow.FlowControl()), summary);
}

void tst_ComPort::flowControlSummaryWrite_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("rts");
    QTest::addColumn<bool>("cts");
    QTest::addColumn<bool>("xon");

    // Choosing a mode must also clear the flags of the mode before it; otherwise the summary would
    // read as fcCustom afterwards.
    QTest::newRow("none after hardware") << int(fcHardware) << int(fcNone) << int(rtsDisable) << false
                                         << false;
    QTest::newRow("software after hardware") << int(fcHardware) << int(fcSoftware) << int(rtsDisable)
                                             << false << true;
    QTest::newRow("hardware after software") << int(fcSoftware) << int(fcHardware)
                                             << int(rtsHandshake) << true << false;
    // fcCustom stands for no particular set of flags, so writing it leaves the current ones
    // unchanged.
    QTest::newRow("custom keeps hardware") << int(fcHardware) << int(fcCustom) << int(rtsHandshake)
                                           << true << false;
    QTest::newRow("custom keeps software") << int(fcSoftware) << int(fcCustom) << int(rtsDisable)
                                           << false << true;
}

void tst_ComPort::flowControlSummaryWrite() {
    QFETCH(int, from);
    QFETCH(int, written);
    QFETCH(int, rts);
    QFETCH(bool, cts);
    QFETCH(bool, xon);
    TComFlowControl flow;
    flow.ControlDTR = dtrEnable;
    flow.TxContinueOnXoff = true;
    // The first write brings the flags into the starting mode; the second one is the write under
    // test.
    flow.SetFlowControl(TFlowControl(from));
    flow.SetFlowControl(TFlowControl(written));
    QCOMPARE(int(flow.ControlRTS), rts);
    QCOMPARE(flow.OutCTSFlow, cts);
    QCOMPARE(flow.XonXoffIn, xon);
    QCOMPARE(flow.XonXoffOut, xon);
    // Flags outside the summary stay as they were.
    QCOMPARE(flow.ControlDTR, dtrEnable);
    QVERIFY(flow.TxContinueOnXoff);
}

// Starts a QCoreApplication, which gives the port its event loop but needs no display.
QTEST_GUILESS_MAIN(tst_ComPort)
#include "tst_ComPort.moc"
