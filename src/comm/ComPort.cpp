/*
 * Drives a Linux serial device through termios and ioctl calls and reports what happens on it as
 * Qt signals. Opening takes the device for exclusive use, applies the stored settings, then starts
 * a read notifier and, where modem lines are watched, a polling timer. Received bytes pass through
 * one bounded queue: Drain fills it for the notifier as well as for the read calls, and ReadNow
 * takes bytes from its front. Writing is synchronous within a time budget, so the async operation
 * object only carries the count. Handlers may close or destroy the port from inside a signal,
 * which is why the code checks itself again after emitting.
 */
#include "comm/ComPort.h"

#include "common/Common.h"
#include "platform/SerialPortMap.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The index is the EComPort error code, so the order must follow those codes. Entry 0 is a filler,
// as codes start at 1.
constexpr std::array<const char*, 24> kErrorTexts = {
    "",
    "Unable to open com port",
    "WriteFile function failed",
    "ReadFile function failed",
    "Invalid Async parameter",
    "PurgeComm function failed",
    "Unable to get async status",
    "SetCommState function failed",
    "SetCommTimeouts failed",
    "SetupComm function failed",
    "ClearCommError function failed",
    "GetCommModemStatus function failed",
    "EscapeCommFunction function failed",
    "TransmitCommChar function failed",
    "Cannot set property while connected",
    "EnumPorts function failed",
    "Failed to store settings",
    "Failed to load settings",
    "Link (un)registration failed",
    "Cannot change led state if ComPort is selected",
    "Cannot wait for event if event thread is created",
    "WaitForEvent method failed",
    "A component is linked to OnRxBuf event",
    "Registry error",
};

// Bits per second of each TBaudRate, in enumeration order (brCustom: none).
constexpr std::array<qint32, 16> kBaudRates = {0,     110,   300,   600,   1200,   2400,
                                               4800,  9600,  14400, 19200, 38400,  56000,
                                               57600, 115200, 128000, 256000};

// Pairs a plain rate with the constant termios wants. Some rates of kBaudRates have no entry here
// (14400, 56000, 128000 and 256000), so ApplyLineSettings refuses them with SetStateFailed.
struct TSpeedCode {
    qint32 bitsPerSecond;
    speed_t code;
};
// The rates the terminal layer can set.
constexpr TSpeedCode kSpeedCodes[] = {
    {50, B50},         {75, B75},           {110, B110},         {134, B134},
    {150, B150},       {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},     {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},     {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200}, {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000}, {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// Indexed directly by TDataBits, so the order must match that enumeration.
constexpr tcflag_t kDataBitsFlags[] = {CS5, CS6, CS7, CS8};

// An open that takes longer than this before it fails arms the open guard.
constexpr quint32 kSlowOpenMs = 500;
// How often the modem lines are read while a modem-line event is watched.
constexpr int kModemPollMs = 100;
// Most bytes taken from the device in one readable event; a flood beyond it is
// taken in the next round of the event loop.
constexpr int kMaxDrainBytes = 65536;
// Write budget when the time-outs give none: per byte and constant, in ms.
constexpr qint64 kDefaultWriteMsPerByte = 100;
// With both write time-outs at 0, a write of 10 bytes gets 10 * 100 + 1000 = 2000 ms.
constexpr qint64 kDefaultWriteConstantMs = 1000;

// Leaves code untouched when the rate is not in the table; the caller must look at the result.
bool SpeedCode(qint32 bitsPerSecond, speed_t& code) {
    for (const TSpeedCode& s : kSpeedCodes) {
        if (s.bitsPerSecond == bitsPerSecond) {
            code = s.code;
            return true;
        }
    }
    return false;
}

// Unix98 pseudo-terminal slaves have majors 136 to 143.
bool IsPseudoTerminal(int fd) {
    // A descriptor that cannot be examined, or that is no character device, counts as not being a
    // pseudo-terminal.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode))
        return false;
    const unsigned m = major(st.st_rdev);
    return m >= 136 && m <= 143;
}

// A device without modem lines (a pseudo-terminal, some adapters) answers the
// modem-line requests with one of these.
bool NoModemLines(int error) { return error == ENOTTY || error == EINVAL; }

// A systemError of -1 means that no system call was at fault, and the number is left out.
// Otherwise the number is the errno value the callers pass: code 1 with 16 gives "Unable to open
// com port (win error code: 16)".
QString MessageFor(int errorCode, int systemError) {
    QString text = EComPort::ErrorText(errorCode);
    if (systemError != -1)
        text += QStringLiteral(" (win error code: %1)").arg(systemError);
    return text;
}

} // namespace

// ---------------------------------------------------------------- EComPort

EComPort::EComPort(int errorCode, int systemError)
    : EQvError(MessageFor(errorCode, systemError)), m_errorCode(errorCode),
      m_systemError(systemError) {}

// Codes outside 1 to 23 give an empty text instead of reading past the table.
QString EComPort::ErrorText(int errorCode) {
    if (errorCode < 1 || errorCode >= int(kErrorTexts.size()))
        return {};
    return QString::fromLatin1(kErrorTexts[size_t(errorCode)]);
}

// ---------------------------------------------------------- setting groups

TFlowControl TComFlowControl::FlowControl() const {
    // Derives the mode from the single fields, so it cannot disagree with them. Only exact
    // combinations count as hardware, software or none: RTS set to rtsEnable with everything else
    // off is already fcCustom. The DSR and DTR fields have no influence on the result.
    if (ControlRTS == rtsHandshake && OutCTSFlow && !XonXoffIn && !XonXoffOut)
        return fcHardware;
    if (ControlRTS == rtsDisable && !OutCTSFlow && XonXoffIn && XonXoffOut)
        return fcSoftware;
    if (ControlRTS != rtsDisable || OutCTSFlow || XonXoffIn || XonXoffOut)
        return fcCustom;
    return fcNone;
}

// fcCustom names no particular combination, so it leaves the fields as they are. For the other
// modes the four fields are first reset, so that nothing of the previous mode remains; the DSR and
// DTR fields keep their values.
void TComFlowControl::SetFlowControl(TFlowControl value) {
    if (value == fcCustom)
        return;
    ControlRTS = rtsDisable;
    OutCTSFlow = false;
    XonXoffIn = false;
    XonXoffOut = false;
    if (value == fcHardware) {
        ControlRTS = rtsHandshake;
        OutCTSFlow = true;
    } else if (value == fcSoftware) {
        XonXoffIn = true;
        XonXoffOut = true;
    }
}

void InitAsync(std::unique_ptr<TComAsyncOp>& op) { op = std::make_unique<TComAsyncOp>(); }

void DoneAsync(std::unique_ptr<TComAsyncOp>& op) { op.reset(); }

// ---------------------------------------------------------------- TComPort

TComPort::TComPort(QObject* owner, TClock& clock) : QObject(owner), m_clock(clock) {}

TComPort::~TComPort() {
    // ClosePort runs signal handlers, and an exception leaving a destructor would end the program.
    try {
        ClosePort();
    } catch (const std::exception& e) {
        qWarning("closing serial port %s: %s", qPrintable(m_port), e.what());
    }
    // Still open when a handler destroyed the port while it was closing.
    CloseDevice();
}

void TComPort::SetConnected(bool value) {
    if (value)
        OpenPort();
    else
        ClosePort();
}

void TComPort::SetPort(const QString& port) {
    if (port == m_port)
        return;
    // The new name can be stored before closing because the old device is closed through its
    // descriptor, not its name. If the new port cannot be opened, the exception reaches the caller
    // and the port stays closed under the new name.
    m_port = port;
    if (Connected()) {
        ClosePort();
        OpenPort();
    }
}

// Like the other line setters, this stores the value first and then applies it. While the port is
// closed that has no effect until the next open; while it is open, a value the device refuses
// throws but remains stored.
void TComPort::SetBaudRate(TBaudRate value) {
    m_baudRate = value;
    ApplyLineSettings();
}

void TComPort::SetCustomBaudRate(qint32 value) {
    m_customBaudRate = value;
    ApplyLineSettings();
}

void TComPort::SetDataBits(TDataBits value) {
    m_dataBits = value;
    ApplyLineSettings();
}

void TComPort::SetStopBits(TStopBits value) {
    m_stopBits = value;
    ApplyLineSettings();
}

void TComPort::SetParity(const TComParity& value) {
    m_parity = value;
    ApplyLineSettings();
}

void TComPort::SetFlowControl(const TComFlowControl& value) {
    m_flowControl = value;
    ApplyLineSettings();
}

void TComPort::SetTimeouts(const TComTimeouts& value) {
    m_timeouts = value;
    ApplyTimeoutSettings();
}

void TComPort::SetBuffer(const TComBuffer& value) {
    m_buffer = value;
    ApplyBufferSizes();
}

void TComPort::SetEvents(TComEvents value) {
    if (value == m_events)
        return;
    m_events = value;
    // The notifier and the modem timer are created according to the event set, so a changed set
    // needs them built anew.
    if (Connected()) {
        StopWatching();
        StartWatching();
    }
}

void TComPort::SetSyncMethod(TSyncMethod value) {
    if (Connected())
        throw EComPort(EComPort::SetWhileConnected);
    m_syncMethod = value;
}

// Either ends with the device open, configured and watched, or throws with the device closed
// again. Does nothing when already connected.
void TComPort::OpenPort() {
    if (Connected())
        return;
    // QPointer turns null when the object is destroyed, so the local copy tells after each signal
    // whether members may still be touched.
    QPointer<TComPort> self(this);
    emit OnBeforeOpen();
    if (!self)
        return;
    OpenDevice();
    int lines = 0;
    // The device is already open and locked here; without the close, a refused setting would leave
    // it held.
    try {
        ApplyAllSettings();
        lines = ModemLines();
    } catch (...) {
        CloseDevice();
        throw;
    }
    // The starting point for PollModemLines, set before the timer starts so that the first poll
    // reports only real changes.
    m_lastModemLines = lines;
    StartWatching();
    emit OnAfterOpen();
    if (Gone(self))
        return;
    // The first state of each watched line is announced even though nothing has changed, so a
    // handler need not ask for it.
    if (m_events & evCTS) {
        emit OnCTSChange(lines & TIOCM_CTS);
        if (Gone(self))
            return;
    }
    if (m_events & evDSR) {
        emit OnDSRChange(lines & TIOCM_DSR);
        if (Gone(self))
            return;
    }
    if (m_events & evRLSD)
        emit OnRLSDChange(lines & TIOCM_CAR);
}

// Announces the watched lines as off, then closes. The device is still open during these signals
// and during OnBeforeClose, so handlers can still use it; OnAfterClose comes once it is gone.
void TComPort::ClosePort() {
    if (!Connected() || m_closing)
        return;
    // Keeps a handler that calls ClosePort again from starting a second closing round. CloseDevice
    // resets it.
    m_closing = true;
    QPointer<TComPort> self(this);
    if (m_events & evCTS)
        emit OnCTSChange(false);
    if (self && (m_events & evDSR))
        emit OnDSRChange(false);
    if (self && (m_events & evRLSD))
        emit OnRLSDChange(false);
    if (self)
        emit OnBeforeClose();
    if (!self)
        return;
    StopWatching();
    ::tcflush(m_fd, TCIOFLUSH);
    CloseDevice();
    emit OnAfterClose();
}

// A name starting with a slash is used as the device path itself. Any other name must yield a COM
// number that the port map translates; without a number or a map the path is empty and the open
// fails with ENOENT.
QString TComPort::DevicePath() const {
    if (m_port.startsWith(QLatin1Char('/')))
        return m_port;
    const int comNumber = ComNumberFromName(m_port);
    return comNumber > 0 && m_portMap ? MappedSerialDevice(*m_portMap, comNumber) : QString();
}

void TComPort::OpenDevice() {
    const quint32 now = m_clock.TickCount();
    // The open guard: after a slow failure on this same port name, further attempts within
    // m_openGuardMs fail at once without touching the device, which spares the caller the long
    // wait. Another port name is not held back.
    if (m_openGuardMs > 0 && !m_failedOpenPort.isEmpty() && m_failedOpenPort == m_port) {
        const quint32 delta = ElapsedTicks(now, m_failedOpenTick);
        if (m_debugMemo)
            m_debugMemo(QStringLiteral("ComPortDeltaTicks for \"%1\": %2").arg(m_port).arg(delta));
        if (delta < m_openGuardMs) {
            // A refused attempt restarts the guard time, so the device is tried again only after a
            // pause of the full length.
            m_failedOpenTick = now;
            throw EComPort(EComPort::OpenFailed);
        }
    }

    int error = 0;
    int fd = -1;
    const QString path = DevicePath();
    if (path.isEmpty()) {
        error = ENOENT;
    } else {
        // O_NONBLOCK keeps the open from waiting for a carrier and makes later reads and writes
        // return EAGAIN instead of blocking. O_NOCTTY keeps the device from becoming the
        // controlling terminal, and O_CLOEXEC keeps started programs from inheriting it.
        fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            error = errno;
        } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            // Another port of this or another process holds the device.
            error = errno == EWOULDBLOCK ? EBUSY : errno;
        } else if (::ioctl(fd, TIOCEXCL) != 0) {
            // Not a terminal, or refusing exclusive use.
            error = errno;
        }
    }
    if (error != 0) {
        // The descriptor is open when only the lock or the exclusive mode was refused.
        if (fd >= 0)
            ::close(fd);
        const quint32 after = m_clock.TickCount();
        // The unsigned difference stays right when the tick counter wraps: from 4294967000 to 400
        // it is 696, which is above 500 and arms the guard.
        if (after - now > kSlowOpenMs) {
            m_failedOpenTick = after;
            m_failedOpenPort = m_port;
        }
        throw EComPort(EComPort::OpenFailed, error);
    }

    m_fd = fd;
    m_savedTermios.clear();
    m_savedModemLines = -1;
    // Must happen before ApplyAllSettings changes the device, so that CloseDevice can put back
    // what was found. A failed query leaves the empty or -1 marker, and that part is then not
    // restored.
    if (m_restoreOnClose) {
        termios saved{};
        if (::tcgetattr(fd, &saved) == 0)
            m_savedTermios = QByteArray(reinterpret_cast<const char*>(&saved), sizeof(saved));
        int lines = 0;
        if (::ioctl(fd, TIOCMGET, &lines) == 0)
            m_savedModemLines = lines;
    }
    m_isPseudoTerminal = IsPseudoTerminal(fd);
    // Assumed until a modem-line request is answered otherwise; once cleared, it stays so until
    // the next open.
    m_hasModemLines = true;
    m_deviceError = 0;
    m_rxQueue.clear();
    m_droppedBytes = 0;
    m_rxFlagSeen = false;
}

// Can be called repeatedly: a negative descriptor means there is nothing left to close. It emits
// nothing, so the failure path of OpenPort and the destructor can use it.
void TComPort::CloseDevice() {
    if (m_fd < 0)
        return;
    if (m_savedModemLines >= 0)
        ::ioctl(m_fd, TIOCMSET, &m_savedModemLines);
    // The size tells whether settings were saved at opening.
    if (m_savedTermios.size() == int(sizeof(termios))) {
        termios saved{};
        std::memcpy(&saved, m_savedTermios.constData(), sizeof(saved));
        ::tcsetattr(m_fd, TCSANOW, &saved);
    }
    m_savedTermios.clear();
    m_savedModemLines = -1;
    ::ioctl(m_fd, TIOCNXCL);
    ::close(m_fd); // also releases the lock
    m_fd = -1;
    m_closing = false;
    m_rxQueue.clear();
    m_droppedBytes = 0;
}

void TComPort::ApplyAllSettings() {
    ApplyBufferSizes();
    ApplyLineSettings();
    ApplyTimeoutSettings();
}

// Builds the complete line state from the stored settings and hands it over in one request, then
// sets DTR and RTS. Combinations the terminal layer cannot express throw SetStateFailed before the
// device is changed.
void TComPort::ApplyLineSettings() {
    if (!Connected())
        return;
    termios t {};
    if (::tcgetattr(m_fd, &t) != 0)
        throw EComPort(EComPort::SetStateFailed, errno);
    ::cfmakeraw(&t);
    // CREAD turns the receiver on; CLOCAL makes the line ignore the carrier, so a device that does
    // not raise it still works.
    t.c_cflag |= CREAD | CLOCAL;
    // With a minimum of 1, a non-blocking read on an idle line fails with EAGAIN. With 0 it would
    // return 0 bytes, which Drain takes for a hang-up.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;

    const qint32 rate = m_baudRate == brCustom ? m_customBaudRate : kBaudRates[size_t(m_baudRate)];
    speed_t speed = B0;
    if (!SpeedCode(rate, speed))
        throw EComPort(EComPort::SetStateFailed, EINVAL);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);

    // The flags come from the device's present state, so the old choices must be cleared before
    // the new ones are added.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= kDataBitsFlags[m_dataBits];
    // 1.5 stop bits exist only with 5 data bits, where the second stop bit gives them.
    if (m_stopBits != sbOneStopBit)
        t.c_cflag |= CSTOPB;
    // CMSPAR makes the parity bit constant; PARODD then selects mark (1), and its absence selects
    // space (0).
    switch (m_parity.Bits) {
    case prNone: break;
    case prOdd: t.c_cflag |= PARENB | PARODD; break;
    case prEven: t.c_cflag |= PARENB; break;
    case prMark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case prSpace: t.c_cflag |= PARENB | CMSPAR; break;
    }
    t.c_iflag &= ~(INPCK | IGNPAR | PARMRK | IXON | IXOFF | IXANY);
    if (m_parity.Check && m_parity.Replace) {
        // A byte that fails the check is read as 0; no other replacement exists.
        if (m_parity.ReplaceChar != 0)
            throw EComPort(EComPort::SetStateFailed, EINVAL);
        t.c_iflag |= INPCK;
    }

    const TComFlowControl& f = m_flowControl;
    // The terminal layer has no DSR flow, DTR handshake or RTS toggling.
    if (f.OutDSRFlow || f.DSRSensitivity || f.ControlDTR == dtrHandshake ||
        f.ControlRTS == rtsToggle)
        throw EComPort(EComPort::SetStateFailed, EINVAL);
    // CRTSCTS covers both directions at once, so either of the two settings turns on both.
    if (f.OutCTSFlow || f.ControlRTS == rtsHandshake)
        t.c_cflag |= CRTSCTS;
    if (f.XonXoffOut)
        t.c_iflag |= IXON;
    if (f.XonXoffIn)
        t.c_iflag |= IXOFF;
    t.c_cc[VSTART] = cc_t(f.XonChar);
    t.c_cc[VSTOP] = cc_t(f.XoffChar);
    // TxContinueOnXoff has no counterpart: with XON/XOFF input the kernel
    // throttles and resumes the sender by itself.

    if (m_isPseudoTerminal) {
        // A pseudo-terminal carries no parity and always 8 bits; asking for
        // anything else makes the request fail when nothing else changes.
        t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR);
        t.c_cflag |= CS8;
    }
    if (::tcsetattr(m_fd, TCSANOW, &t) != 0)
        throw EComPort(EComPort::SetStateFailed, errno);

    if (m_hasModemLines) {
        const int dtr = TIOCM_DTR;
        const int rts = TIOCM_RTS;
        const bool dtrOn = f.ControlDTR == dtrEnable;
        const bool rtsOn = f.ControlRTS == rtsEnable || f.ControlRTS == rtsHandshake;
        // The lines are set or cleared one at a time, so the other modem lines keep their state. A
        // handshaking RTS starts raised.
        if (::ioctl(m_fd, dtrOn ? TIOCMBIS : TIOCMBIC, &dtr) != 0 ||
            ::ioctl(m_fd, rtsOn ? TIOCMBIS : TIOCMBIC, &rts) != 0) {
            if (!NoModemLines(errno))
                throw EComPort(EComPort::SetStateFailed, errno);
            // Lack of modem lines is no failure: the port goes on without them, and later calls
            // skip these requests.
            m_hasModemLines = false;
        }
    }
}

void TComPort::ApplyTimeoutSettings() {
    // Nothing to hand to the device: writes read their budget when they start.
}

// Shrinking the buffer keeps the oldest bytes and drops the newest: 5000 queued bytes with a new
// size of 4096 lose 904. The loss is counted and reported as ceRxOver at the next readable event.
void TComPort::ApplyBufferSizes() {
    if (!Connected())
        return;
    const int cap = m_buffer.InputSize();
    if (m_rxQueue.size() > cap) {
        m_droppedBytes += m_rxQueue.size() - cap;
        m_rxQueue.truncate(cap);
    }
}

// Gives the TIOCM_ bits, or 0 (all lines off) for a device without modem lines. Other failures
// throw, which PollModemLines uses to notice a lost device.
int TComPort::ModemLines() {
    if (!m_hasModemLines)
        return 0;
    int lines = 0;
    if (::ioctl(m_fd, TIOCMGET, &lines) != 0) {
        if (!NoModemLines(errno))
            throw EComPort(EComPort::ModemStatusFailed, errno);
        m_hasModemLines = false;
        return 0;
    }
    return lines;
}

void TComPort::StartWatching() {
    // With no event wanted nothing is watched; bytes then enter the queue only through ReadNow and
    // BytesWaiting.
    if (!Connected() || !m_events)
        return;
    // Needed for every kind of event, as errors too are found only by reading.
    m_notifier = new QSocketNotifier(qintptr(m_fd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TComPort::DeviceReadable);
    // The modem lines are polled, since the notifier reports only readable data.
    if (m_hasModemLines && (m_events & (evRing | evCTS | evDSR | evRLSD))) {
        m_modemPoll = new QTimer(this);
        m_modemPoll->setInterval(kModemPollMs);
        connect(m_modemPoll, &QTimer::timeout, this, &TComPort::PollModemLines);
        m_modemPoll->start();
    }
}

void TComPort::StopWatching() {
    // Either may be the sender of the event now being handled: let the event
    // loop delete them.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        m_notifier->deleteLater();
        m_notifier = nullptr;
    }
    if (m_modemPoll) {
        m_modemPoll->stop();
        m_modemPoll->deleteLater();
        m_modemPoll = nullptr;
    }
}

// Moves what the device has into the queue without waiting and without emitting anything. It ends
// at EAGAIN, at an error, or once 65536 bytes were taken; the outcome is left in m_rxQueue,
// m_droppedBytes, m_rxFlagSeen and m_deviceError for the callers.
void TComPort::Drain() {
    if (!Connected() || m_deviceError != 0)
        return;
    const int cap = m_buffer.InputSize();
    char chunk[4096];
    int taken = 0;
    while (taken < kMaxDrainBytes) {
        const ssize_t n = ::read(m_fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            break;
        if (n <= 0) {
            // Hung up (end of file) or failed: stop watching a device that
            // would report itself readable forever.
            m_deviceError = n == 0 ? EIO : errno;
            if (m_notifier)
                m_notifier->setEnabled(false);
            break;
        }
        // Counts raw bytes, before null bytes are removed, so that a stream of nulls also reaches
        // the limit.
        taken += int(n);
        const char* bytes = chunk;
        qsizetype count = n;
        QByteArray kept;
        if (m_discardNull) {
            kept = QByteArray(chunk, n);
            kept.removeIf([](char c) { return c == 0; });
            bytes = kept.constData();
            count = kept.size();
        }
        // Reading goes on when the queue is full, and the excess is counted as dropped. The lower
        // bound of 0 covers a queue larger than the present capacity.
        const qsizetype room = std::max<qsizetype>(0, cap - m_rxQueue.size());
        const qsizetype accepted = std::min(room, count);
        // Only bytes that enter the queue can raise the flag; an event character that was dropped
        // does not.
        if (accepted > 0 && std::memchr(bytes, m_eventChar, size_t(accepted)))
            m_rxFlagSeen = true;
        m_rxQueue.append(bytes, accepted);
        m_droppedBytes += count - accepted;
    }
}

// Drains the device and then emits in a fixed order: error, received data, event character, 80
// percent full. Exceptions, including those of handlers, end here in a warning.
void TComPort::DeviceReadable() {
    try {
        QPointer<TComPort> self(this);
        const qsizetype before = m_rxQueue.size();
        const qint64 droppedBefore = m_droppedBytes;
        // Remembers whether the device was still working before this round, so that ceIO is
        // reported only by the round that finds the failure.
        const bool sound = m_deviceError == 0;
        Drain();
        const bool received = m_rxQueue.size() > before || m_droppedBytes > droppedBefore;

        TComErrors errors;
        if (m_droppedBytes > 0)
            errors |= ceRxOver;
        if (sound && m_deviceError != 0)
            errors |= ceIO;
        // Reset before the signal, so that one loss is not reported twice.
        m_droppedBytes = 0;
        if (errors && (m_events & evError)) {
            emit OnError(errors);
            if (Gone(self))
                return;
        }
        if (received && !m_rxQueue.isEmpty() && (m_events & evRxChar)) {
            // Cleared before the signal, because the handler may read and thereby queue further
            // bytes that need an announcement of their own.
            m_rxUnannounced = false;
            emit OnRxChar(int(m_rxQueue.size()));
            if (Gone(self))
                return;
        }
        if (m_rxFlagSeen) {
            m_rxFlagSeen = false;
            if (m_events & evRxFlag) {
                emit OnRxFlag();
                if (Gone(self))
                    return;
            }
        }
        // For an input size of 1024 the mark is 819. The queue must have been below it before the
        // drain and still be at or above it now, so a handler of OnRxChar that empties the queue
        // prevents this signal.
        const qsizetype full = qsizetype(m_buffer.InputSize()) * 8 / 10;
        if ((m_events & evRx80Full) && before < full && m_rxQueue.size() >= full && full > 0)
            emit OnRx80Full();
    } catch (const std::exception& e) {
        qWarning("serial port %s: %s", qPrintable(m_port), e.what());
    }
}

void TComPort::PollModemLines() {
    try {
        if (!Connected())
            return;
        const int lines = ModemLines();
        // The exclusive or leaves just the lines that differ: with CTS (0x020) and DSR (0x100) on
        // before and only DSR on now, 0x120 ^ 0x100 = 0x020, so only CTS is reported.
        const int changed = lines ^ m_lastModemLines;
        // Stored before any signal, since a handler may close or destroy the port.
        m_lastModemLines = lines;
        QPointer<TComPort> self(this);
        // Only the start of a ring counts, not its end. The other lines are reported in both
        // directions.
        if ((m_events & evRing) && (changed & TIOCM_RI) && (lines & TIOCM_RI)) {
            emit OnRing();
            if (Gone(self))
                return;
        }
        if ((m_events & evCTS) && (changed & TIOCM_CTS)) {
            emit OnCTSChange(lines & TIOCM_CTS);
            if (Gone(self))
                return;
        }
        if ((m_events & evDSR) && (changed & TIOCM_DSR)) {
            emit OnDSRChange(lines & TIOCM_DSR);
            if (Gone(self))
                return;
        }
        if ((m_events & evRLSD) && (changed & TIOCM_CAR))
            emit OnRLSDChange(lines & TIOCM_CAR);
    } catch (const std::exception& e) {
        // The lines can no longer be read: the device is gone.
        if (m_modemPoll)
            m_modemPoll->stop();
        qWarning("serial port %s: %s", qPrintable(m_port), e.what());
    }
}

// Writes everything before it returns, or throws. After a failure op->Transferred still tells how
// many bytes the device had accepted. A count of 0 or less writes nothing.
int TComPort::WriteStart(const char* bytes, int count, TComAsyncOp* op) {
    if (!op)
        throw EComPort(EComPort::InvalidAsync);
    op->Kind = TComAsyncOp::okWrite;
    op->Transferred = 0;
    if (!Connected())
        throw EComPort(EComPort::WriteFailed, EBADF);
    if (count <= 0)
        return 0;

    // The casts read the settings as unsigned, so -1 means 4294967295 ms, and 64 bits hold the
    // product without overflow.
    qint64 budget = qint64(quint32(m_timeouts.WriteTotalMultiplier)) * count +
                    qint64(quint32(m_timeouts.WriteTotalConstant));
    if (budget == 0)
        budget = kDefaultWriteMsPerByte * count + kDefaultWriteConstantMs;
    const QDeadlineTimer deadline(budget);

    int written = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, bytes + written, size_t(count - written));
        if (n > 0) {
            written += int(n);
            op->Transferred = written;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN)
            throw EComPort(EComPort::WriteFailed, errno);
        // The device takes no more now (flow control, a full or stalled line):
        // wait for room, but never beyond the budget.
        if (deadline.hasExpired())
            throw EComPort(EComPort::WriteFailed, ETIMEDOUT);
        pollfd p {m_fd, POLLOUT, 0};
        // Waits at most one second at a time, then tries the write again and checks the budget
        // anew.
        const qint64 left = std::clamp<qint64>(deadline.remainingTime(), 0, 1000);
        if (::poll(&p, 1, int(left)) < 0 && errno != EINTR)
            throw EComPort(EComPort::WriteFailed, errno);
        // An error with no room to write would make poll return at once each time, so it ends the
        // write here.
        if ((p.revents & (POLLERR | POLLNVAL)) && !(p.revents & POLLOUT))
            throw EComPort(EComPort::WriteFailed, EIO);
    }
    return written;
}

// WriteStart has already finished the work, so there is nothing to wait for.
int TComPort::WaitForCompletion(TComAsyncOp* op) {
    if (!op)
        throw EComPort(EComPort::InvalidAsync);
    return op->Transferred;
}

// For the read calls: bytes fetched here never pass through DeviceReadable, so they are marked as
// not yet announced.
void TComPort::DrainQuietly() {
    const qsizetype before = m_rxQueue.size();
    Drain();
    if (m_rxQueue.size() > before)
        m_rxUnannounced = true;
}

void TComPort::AnnounceLeftOver() {
    // A reader that takes the count it was told leaves the bytes that came
    // in meanwhile in the queue; the device no longer reports them, so
    // without a new OnRxChar they would wait for the next arrival, which
    // after the last byte of an answer never comes.
    if (!m_rxUnannounced || m_rxAnnounceQueued || m_rxQueue.isEmpty() || !(m_events & evRxChar))
        return;
    // Allows one queued announcement at a time, however many reads happen before the event loop
    // runs.
    m_rxAnnounceQueued = true;
    // Queued, so that OnRxChar is not emitted from inside a read call. With this as the context,
    // Qt drops the call if the port is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_rxAnnounceQueued = false;
            // The queue may have been read, or the port closed, since the call was queued.
            if (!m_rxUnannounced || m_rxQueue.isEmpty() || !Connected() || !(m_events & evRxChar))
                return;
            m_rxUnannounced = false;
            emit OnRxChar(int(m_rxQueue.size()));
        },
        Qt::QueuedConnection);
}

int TComPort::ReadNow(char* buffer, int count) {
    if (!Connected())
        throw EComPort(EComPort::ReadFailed, EBADF);
    DrainQuietly();
    // Bytes that arrived before the device failed are handed out first; the error is thrown only
    // once the queue is empty.
    if (m_rxQueue.isEmpty() && m_deviceError != 0)
        throw EComPort(EComPort::ReadFailed, m_deviceError);
    // Never more than is queued, and a negative count is treated as 0. It does not wait for more,
    // so the result may be smaller than count.
    const int n = std::clamp(int(m_rxQueue.size()), 0, std::max(count, 0));
    std::memcpy(buffer, m_rxQueue.constData(), size_t(n));
    m_rxQueue.remove(0, n);
    AnnounceLeftOver();
    return n;
}

// Also fetches from the device, so the count is current even before the notifier fires. Bytes
// found this way are announced later through OnRxChar if nobody reads them first.
int TComPort::BytesWaiting() {
    if (!Connected())
        throw EComPort(EComPort::QueueStateFailed, EBADF);
    DrainQuietly();
    if (m_rxQueue.isEmpty() && m_deviceError != 0)
        throw EComPort(EComPort::QueueStateFailed, m_deviceError);
    AnnounceLeftOver();
    return int(m_rxQueue.size());
}
