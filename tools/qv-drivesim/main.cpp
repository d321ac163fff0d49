// qv-drivesim: a drive on a pseudo-terminal. It answers the serial
// operator-panel protocol from a dump file, through the same simulated drive
// the program uses, on the slave side of a pty; the program (or a test)
// opens that slave like any serial port.
//
//   qv-drivesim --dump FILE [--baud N] [--pace] [--fault KIND] [--panel]
//               [--panel-fault KIND] [--trip-after MS] [--tuning-ng]
//               [--tuning-ms MS] [--run-source ADDR] [--tuned ADDR:HEX]
//               [--log-commands] [--family N] [--cut-after-write ADDR:HEX]
//               [--trip-history ADDR:N] [--factory ADDR:HEX]...
//
//   --dump FILE   the dump file the drive answers from (required)
//   --baud N      the line rate (default 4800); only used with --pace
//   --pace        both directions run at the line rate: 11 bits a byte
//   --fault KIND  drop-once    the first reply frame is not sent
//                 corrupt-bcc  every reply frame carries a wrong check byte
//                 garbage      three noise bytes go out before every answer
//                 silent       nothing is ever answered
//                 drop-every   every Nth reply frame is not sent (--fault-every N,
//                              default 5; the first dropped one is the Nth): a
//                              faulty line that costs the program a resend now
//                              and then
//   --panel       the operator panels answer their commands (display read 0Ah,
//                 keys 09h/23h/33h, LED-panel read 34h); keys and stored values
//                 are logged ("panel: key UP", "panel: stored F-7 = 455"), and
//                 so is every LED-panel read ("panel: led read"); the LED
//                 panel lights its PRG lamp while it shows a value; RUN from
//                 the LED panel (33h) while its H001 is set runs a motor
//                 auto-tuning, whose result pattern the LED panel shows until
//                 STOP acknowledges it ("panel: auto-tuning ... finished");
//                 otherwise RUN lights the LED panel's RUN lamp until STOP;
//                 storing 1 into the LED panel's B180 initialises the drive
//                 by the mode its B084 holds (0 to 4): 1 clears the trip
//                 history (--trip-history), 2 sets the drive's memory back to
//                 its factory settings (the dump's values, or --factory; the
//                 trip history stays) and the LED panel's own values back to
//                 their first
//                 ones, 3 and 4 do both (the drive keeps no sequence program
//                 to clear); logged as "init: mode 2: parameters back to
//                 factory values" ("trip history cleared", both, or
//                 "nothing done")
//   --panel-fault locked   panel values do not change
//                 garbled  the displays show nothing readable for a parameter
//                 mute-led the LED panel's display reads (34h) go unanswered
//                          ("panel: led read unanswered"); keys are taken
//   --trip-after MS  the drive trips once, MS milliseconds after the start
//   --tuning-ng   with --panel: an auto-tuning (RUN by command 09h while F-05 is
//                 set) ends with "Tuning NG       " instead of "Tuning END      "
//   --tuning-ms MS  how long the auto-tuning of the remote operator runs
//                 (default 1500): RUN (09h) with F-05 set runs the motor and
//                 shows "Tuning...       "; after MS the motor stops and the
//                 display shows "Tuning END      " (or NG) until the next key;
//                 STOP meanwhile aborts it with "Tuning NG       "
//   --run-source ADDR  the run-command source setting, a word at ADDR, most
//                 significant byte first (as the drives with the remote
//                 operator keep their words): the remote operator's RUN (09h)
//                 is refused ("panel: RUN refused ...") unless it holds 2 (the
//                 operator); without it RUN is always taken. The remote
//                 operator's RUN and STOP run and stop the motor as the drive
//                 keys do, and while the motor runs the panel stores no value
//                 (status byte 1)
//                 (ADDR, here and in --tuned: decimal, or hexadecimal with 0x)
//   --tuned ADDR:HEX  the measured motor constants: a successful tuning stores
//                 the bytes HEX at ADDR ("panel: measured data stored")
//   --log-commands  every command's data frame is logged as it arrives: the key
//                 commands 09h, 13h, 23h and 33h as "command: 13h key 1000h",
//                 the others as "command: 05h data 02 14 FA" (the payload)
//   --family N    the family of the drive's class; it decides the byte order
//                 of the values it keeps (least significant byte first on
//                 families 3, 4 and 24, most significant first on all others).
//                 Every value that command 01h writes is then logged with the
//                 value the drive takes from its bytes:
//                 "write: $0102 = 4660 (12 34)"
//
//   --cut-after-write ADDR:HEX  the line is cut (as by "cut" below) once the
//                 drive has answered the first command 01h that writes the
//                 bytes HEX at ADDR: a drive lost right after a given write,
//                 whatever the program sends next
//   --trip-history ADDR:N  the N bytes of the drive's memory from ADDR hold
//                 its trip history, which an initialisation clears to zero
//                 (ADDR decimal, or hexadecimal with 0x; N decimal)
//   --factory ADDR:HEX  the drive's factory settings hold the bytes HEX at
//                 ADDR where its dump holds others (as after a user changed
//                 them); may be given more than once
//
// The lines "tuning ng" and "tuning ok" on standard input decide how the
// next auto-tuning ends (as --tuning-ng does from the start); the log says
// "tuning: ng" or "tuning: ok".
//
// The line "trip" (or "t") on standard input trips the drive: a new trip goes
// into the next slot of the demo drive's trip memory (TTripMemory) and the
// drive reports the trip status (10) until its stop key resets it. The log
// says "trip: slot N cause C counter K".
//
// The line "run" starts the motor as the run key does, "stop" stops it (the
// drive's run flag, read at 40BAh, follows). The line "peek ADDR N" logs N
// bytes of the drive's memory from ADDR ($hex, 0xhex or decimal), and with
// --family the value they hold: "memory: $0102 12 34 = 4660".
//
// The line "cut" cuts the line: the drive stops answering, and every byte it
// receives from then on is dropped unread, as are the answers not yet sent,
// until the line "restore" (which first drops what reached it meanwhile).
// The log says "line: cut" and "line: restored" once each has taken effect,
// so a test knows from then on which frames the drive takes.
//
// The first line on standard output is "pty: /dev/pts/N" (flushed); log lines
// go to standard error. Exit code 1 for bad arguments or an unreadable dump.

#include "Initialisation.h"
#include "PanelModel.h"
#include "TripMemory.h"

#include "comm/PrivInv.h"
#include "comm/SerialProtocol.h"
#include "common/Common.h"
#include "common/MainServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QList>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <utility>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <sys/prctl.h>

namespace {

enum class TFault { None, DropOnce, CorruptBcc, Garbage, Silent, DropEvery };

struct TFaultName {
    const char* Name;
    TFault Fault;
};
constexpr TFaultName FaultNames[] = {
    {"drop-once", TFault::DropOnce},
    {"corrupt-bcc", TFault::CorruptBcc},
    {"garbage", TFault::Garbage},
    {"silent", TFault::Silent},
    {"drop-every", TFault::DropEvery},
};

// Noise that holds none of the protocol's control bytes.
const QByteArray GarbageBytes = QByteArray::fromHex("55AAFF");

void say(const QString& text) {
    std::fprintf(stderr, "%s\n", qPrintable(text));
    std::fflush(stderr);
}

int usage() {
    say(QStringLiteral(
        "usage: qv-drivesim --dump FILE [--baud N] [--pace] "
        "[--fault drop-once|corrupt-bcc|garbage|silent|drop-every [--fault-every N]] [--panel] "
        "[--panel-fault locked|garbled|mute-led] [--trip-after MS] [--tuning-ng] "
        "[--tuning-ms MS] [--run-source ADDR] [--tuned ADDR:HEX] [--log-commands] [--family N] "
        "[--cut-after-write ADDR:HEX] [--trip-history ADDR:N] [--factory ADDR:HEX]..."));
    return 1;
}

QString Hex(int value, int width) {
    return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
}

// The value a drive of the family keeps in these bytes.
quint32 ValueOf(const QByteArray& bytes, int family) {
    const bool lsbFirst = family == 3 || family == 4 || family == 24;
    quint32 value = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        const quint32 byte = quint8(bytes.at(i));
        if (lsbFirst)
            value |= byte << (8 * i);
        else
            value = (value << 8) | byte;
    }
    return value;
}

bool ParseNumber(const QString& text, int& value) {
    bool ok = false;
    if (text.startsWith(QLatin1Char('$')))
        value = text.mid(1).toInt(&ok, 16);
    else
        value = text.toInt(&ok, 0);
    return ok;
}

// Splits what the PC sends into the frames of the handshake and hands each to
// the simulated drive; answers each frame with the drive's waiting reply.
class TDriveLine {
public:
    TDriveLine(TPrivInv& drive, TPanelModel* panel, int masterFd, TFault fault, qint64 byteNs)
        : m_drive(drive), m_panel(panel), m_fd(masterFd), m_fault(fault), m_byteNs(byteNs) {
        m_clock.start();
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.setInterval(1);
        QObject::connect(&m_tick, &QTimer::timeout, [this] { Pump(); });
    }

    void SetLogCommands(bool on) { m_logCommands = on; }
    void SetFamily(int family) { m_family = family; }
    void SetFaultEvery(int every) { m_faultEvery = every; }
    void SetCutAfterWrite(int address, const QByteArray& bytes) {
        m_cutAddress = address;
        m_cutBytes = bytes;
    }

    void Readable() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n > 0) {
                if (!m_cut)
                    Arrived(QByteArray(buffer, int(n)));
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            break;
        }
        Pump();
    }

    // Cuts the line (true) or restores it: see "cut" above. A frame half
    // received when the line is cut is dropped with the rest.
    void SetCut(bool cut) {
        if (!cut)
            Readable(); // what was sent while cut is dropped, not taken late
        m_cut = cut;
        m_rx.clear();
        m_rxPending.clear();
        m_tx.clear();
        m_dataLength = -1;
        m_panelRoute = false;
        Pump();
        say(cut ? QStringLiteral("line: cut") : QStringLiteral("line: restored"));
    }

private:
    bool Paced() const { return m_byteNs > 0; }

    // drop-every: whether the reply frame now due is the Nth one.
    bool DropThisReply() {
        if (m_fault != TFault::DropEvery || ++m_replies % m_faultEvery != 0)
            return false;
        say(QStringLiteral("fault: reply dropped"));
        return true;
    }

    void Arrived(const QByteArray& bytes) {
        if (!Paced()) {
            m_rx.append(bytes);
            return;
        }
        // Each byte is taken once the line has carried it.
        const qint64 now = m_clock.nsecsElapsed();
        qint64 t = std::max(now, m_rxLineFree);
        for (const char c : bytes) {
            t += m_byteNs;
            m_rxPending.push_back({t, c});
        }
        m_rxLineFree = t;
    }

    void Pump() {
        const qint64 now = m_clock.nsecsElapsed();
        while (!m_rxPending.empty() && m_rxPending.front().first <= now) {
            m_rx.append(m_rxPending.front().second);
            m_rxPending.pop_front();
        }
        TakeFrames();
        Transmit(now);
        if (m_cutDue && m_tx.isEmpty()) {
            // The answer to the chosen write is out: the drive is lost.
            m_cutDue = false;
            m_cutAddress = -1;
            SetCut(true);
            return;
        }
        const bool busy = !m_rxPending.empty() || !m_tx.isEmpty();
        if (busy && !m_tick.isActive())
            m_tick.start();
        else if (!busy)
            m_tick.stop();
    }

    void TakeFrames() {
        for (;;) {
            if (m_rx.isEmpty())
                return;
            const quint8 first = quint8(m_rx.at(0));
            int length = 0;
            if (first == SerialCtrl::SOH) {
                length = 5;
            } else if (first == SerialCtrl::STX && m_dataLength >= 0) {
                length = m_dataLength + 2;
            } else if (first == SerialCtrl::ACK) {
                length = 1;
            } else {
                m_rx.remove(0, 1); // not the start of a frame
                continue;
            }
            if (m_rx.size() < length)
                return;
            const QByteArray frame = m_rx.left(length);
            m_rx.remove(0, length);
            if (first == SerialCtrl::SOH) {
                m_dataLength = quint8(frame.at(2));
                m_headerCommand = quint8(frame.at(1));
            } else if (first == SerialCtrl::STX) {
                m_dataLength = -1;
                LogCommand(frame);
                LogWrite(frame);
                if (m_cutAddress >= 0 && !m_panelRoute) {
                    int address = -1;
                    m_cutArmed = WrittenBytes(frame, address) == m_cutBytes && address == m_cutAddress;
                }
            }
            if (PanelFrame(first, frame))
                continue;
            m_drive.Receive(frame);
            Answer(m_drive.ReadReply());
            if (first == SerialCtrl::ACK && m_cutArmed) {
                // The write's closing answer is queued: nothing after it is
                // taken.
                m_cutArmed = false;
                m_cutDue = true;
                return;
            }
        }
    }

    // The address and bytes of the data frame of a command 01h (the payload
    // is the byte count, the address low byte first, and the bytes); empty
    // for any other frame.
    QByteArray WrittenBytes(const QByteArray& frame, int& address) const {
        if (m_headerCommand != 0x01)
            return {};
        const QByteArray payload = frame.mid(1, frame.size() - 2);
        if (payload.size() < 3)
            return {};
        const int count = quint8(payload.at(0));
        const QByteArray bytes = payload.mid(3, count);
        if (count < 1 || count > 4 || bytes.size() != count)
            return {};
        address = quint8(payload.at(1)) | (quint8(payload.at(2)) << 8);
        return bytes;
    }

    // The handshake of a panel command, answered from the panel model; false
    // for frames the drive itself answers.
    bool PanelFrame(quint8 first, const QByteArray& frame) {
        if (!m_panel)
            return false;
        if (first == SerialCtrl::SOH) {
            m_command = quint8(frame.at(1));
            m_panelRoute = TPanelModel::IsPanelCommand(m_command);
            if (!m_panelRoute)
                return false;
            if (m_panel->Unanswered(m_command)) {
                m_panelRoute = false;
                return true;
            }
            // A key of 23h may still be the drive's run or stop key.
            if (m_command == 0x23)
                m_drive.Receive(frame);
            Answer(QByteArray(1, char(SerialCtrl::ACK)));
            return true;
        }
        if (!m_panelRoute)
            return false;
        if (first == SerialCtrl::STX) {
            const QByteArray payload = frame.mid(1, frame.size() - 2);
            const quint16 key = payload.size() >= 5
                                    ? quint16((quint8(payload.at(3)) << 8) | quint8(payload.at(4)))
                                    : 0;
            if (m_command == 0x23 && TPanelModel::IsDriveKey(key)) {
                m_panelRoute = false;
                return false;
            }
            m_panelReply = m_panel->Answer(m_command, payload);
            QByteArray ack(1, char(SerialCtrl::ACK));
            ack.append(char(0)).append(char(m_panelReply.size() & 0xFF));
            ack.append(char((m_panelReply.size() >> 8) & 0xFF)).append(char(0));
            Answer(ack);
            return true;
        }
        if (first == SerialCtrl::ACK) {
            m_panelRoute = false;
            QByteArray reply(1, char(SerialCtrl::STX));
            reply.append(m_panelReply);
            reply.append(char(m_panelReply.isEmpty()
                                  ? 0
                                  : XorBcc(reinterpret_cast<const quint8*>(m_panelReply.constData()),
                                           int(m_panelReply.size()))));
            Answer(reply);
            return true;
        }
        return false;
    }

    void Answer(QByteArray reply) {
        if (reply.isEmpty() || m_fault == TFault::Silent)
            return;
        const bool replyFrame = quint8(reply.at(0)) == SerialCtrl::STX;
        if (replyFrame && m_fault == TFault::DropOnce && !m_dropped) {
            m_dropped = true;
            say(QStringLiteral("fault: reply dropped"));
            return;
        }
        if (replyFrame && DropThisReply())
            return;
        if (replyFrame && m_fault == TFault::CorruptBcc)
            reply[reply.size() - 1] = char(quint8(reply.back()) ^ 0xFF);
        if (m_fault == TFault::Garbage)
            reply.prepend(GarbageBytes);
        // The line starts carrying an answer when it is handed over (or when
        // the one before it is through); the schedule is absolute from here,
        // so a late timer shot sends the bytes that fell due meanwhile at once
        // instead of stretching the line.
        if (m_tx.isEmpty())
            m_txLineFree = std::max(m_txLineFree, m_clock.nsecsElapsed());
        m_tx.append(reply);
    }

    void Transmit(qint64 now) {
        if (m_tx.isEmpty())
            return;
        int count = int(m_tx.size());
        if (Paced()) {
            count = int(std::min<qint64>(count, (now - m_txLineFree) / m_byteNs));
            if (count <= 0)
                return;
        }
        const ssize_t n = ::write(m_fd, m_tx.constData(), size_t(count));
        if (n > 0) {
            m_tx.remove(0, n);
            if (Paced())
                m_txLineFree += n * m_byteNs;
        }
    }

    // --log-commands: the command of the last header with its data frame.
    void LogCommand(const QByteArray& frame) const {
        if (!m_logCommands)
            return;
        const auto hex = [](int value, int width) {
            return QString::number(value, 16).toUpper().rightJustified(width, QLatin1Char('0'));
        };
        const QByteArray payload = frame.mid(1, frame.size() - 2);
        const QString command = QStringLiteral("command: ") + hex(m_headerCommand, 2) + QLatin1Char('h');
        const bool keyCommand = m_headerCommand == 0x09 || m_headerCommand == 0x13 || m_headerCommand == 0x23
                                || m_headerCommand == 0x33;
        if (keyCommand && payload.size() >= 5)
            say(command + QStringLiteral(" key ") +
                hex((quint8(payload.at(3)) << 8) | quint8(payload.at(4)), 4) + QLatin1Char('h'));
        else
            say(command + QStringLiteral(" data ") + QString::fromLatin1(payload.toHex(' ').toUpper()));
    }

    // --family: a value command 01h writes, as the drive takes it. The
    // payload is the byte count, the address (low byte first) and the bytes.
    void LogWrite(const QByteArray& frame) const {
        if (m_family <= 0 || m_panelRoute)
            return;
        int address = 0;
        const QByteArray bytes = WrittenBytes(frame, address);
        if (bytes.isEmpty())
            return;
        say(QStringLiteral("write: $") + Hex(address, 4) + QStringLiteral(" = ") +
            QString::number(ValueOf(bytes, m_family)) + QStringLiteral(" (") +
            QString::fromLatin1(bytes.toHex(' ').toUpper()) + QLatin1Char(')'));
    }

    TPrivInv& m_drive;
    TPanelModel* m_panel;
    int m_family = 0;
    bool m_logCommands = false;
    quint8 m_headerCommand = 0;
    quint8 m_command = 0;
    bool m_panelRoute = false;
    QByteArray m_panelReply;
    int m_fd;
    TFault m_fault;
    qint64 m_byteNs;
    QElapsedTimer m_clock;
    QTimer m_tick;
    QByteArray m_rx;
    std::deque<std::pair<qint64, char>> m_rxPending;
    qint64 m_rxLineFree = 0;
    QByteArray m_tx;
    qint64 m_txLineFree = 0;
    int m_dataLength = -1; // payload length of the data frame the last header announced
    bool m_dropped = false;
    bool m_cut = false;
    int m_cutAddress = -1; // --cut-after-write
    QByteArray m_cutBytes;
    bool m_cutArmed = false; // the chosen write's data frame came
    bool m_cutDue = false;   // its closing answer is on its way
    int m_faultEvery = 5;
    int m_replies = 0;
};

// "peek ADDR N": N bytes of the drive's memory from ADDR, as it answers them.
void Peek(const TPrivInv& drive, const QString& arguments, int family) {
    const QStringList parts = arguments.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    int address = 0;
    int count = 0;
    if (parts.size() != 2 || !ParseNumber(parts.at(0), address) || !ParseNumber(parts.at(1), count) ||
        address < 0 || count < 1 || count > 64 || address + count > TPrivInv::ImageSize) {
        say(QStringLiteral("unknown key: peek ") + arguments);
        return;
    }
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(char(drive.ImageByte(address + i)));
    QString text = QStringLiteral("memory: $") + Hex(address, 4) + QLatin1Char(' ') +
                   QString::fromLatin1(bytes.toHex(' ').toUpper());
    if (family > 0 && count <= 4)
        text += QStringLiteral(" = ") + QString::number(ValueOf(bytes, family));
    say(text);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Started by a test or a script, the simulator ends with the process
    // that started it, even when that one dies without stopping it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    QString dump;
    int baud = 4800;
    bool pace = false;
    TFault fault = TFault::None;
    bool panel = false;
    TPanelModel::TFault panelFault = TPanelModel::TFault::None;
    int tripAfterMs = -1;
    bool tuningFails = false;
    int tuningMs = -1;
    int runSource = -1;
    int tunedAddress = -1;
    QByteArray tunedBytes;
    bool logCommands = false;
    int faultEvery = 5;
    int family = 0;
    int cutAddress = -1;
    QByteArray cutBytes;
    int tripAddress = -1;
    int tripCount = 0;
    QList<std::pair<int, QByteArray>> factory;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--dump") && hasValue) {
            dump = args.at(++i);
        } else if (arg == QLatin1String("--baud") && hasValue) {
            bool ok = false;
            baud = args.at(++i).toInt(&ok);
            if (!ok || baud <= 0)
                return usage();
        } else if (arg == QLatin1String("--pace")) {
            pace = true;
        } else if (arg == QLatin1String("--trip-after") && hasValue) {
            bool ok = false;
            tripAfterMs = args.at(++i).toInt(&ok);
            if (!ok || tripAfterMs < 0)
                return usage();
        } else if (arg == QLatin1String("--fault-every") && hasValue) {
            bool ok = false;
            faultEvery = args.at(++i).toInt(&ok);
            if (!ok || faultEvery <= 0)
                return usage();
        } else if (arg == QLatin1String("--family") && hasValue) {
            bool ok = false;
            family = args.at(++i).toInt(&ok);
            if (!ok || family <= 0)
                return usage();
        } else if (arg == QLatin1String("--panel")) {
            panel = true;
        } else if (arg == QLatin1String("--log-commands")) {
            logCommands = true;
        } else if (arg == QLatin1String("--tuning-ng")) {
            tuningFails = true;
        } else if (arg == QLatin1String("--tuning-ms") && hasValue) {
            bool ok = false;
            tuningMs = args.at(++i).toInt(&ok);
            if (!ok || tuningMs < 0)
                return usage();
        } else if (arg == QLatin1String("--run-source") && hasValue) {
            bool ok = false;
            runSource = args.at(++i).toInt(&ok, 0);
            if (!ok || runSource < 0 || runSource + 1 >= TPrivInv::ImageSize)
                return usage();
        } else if (arg == QLatin1String("--tuned") && hasValue) {
            const QStringList parts = args.at(++i).split(QLatin1Char(':'));
            bool ok = false;
            tunedAddress = parts.value(0).toInt(&ok, 0);
            tunedBytes = QByteArray::fromHex(parts.value(1).toLatin1());
            if (parts.size() != 2 || !ok || tunedAddress < 0 || tunedBytes.isEmpty())
                return usage();
        } else if (arg == QLatin1String("--cut-after-write") && hasValue) {
            const QStringList parts = args.at(++i).split(QLatin1Char(':'));
            bool ok = false;
            cutAddress = parts.value(0).toInt(&ok, 0);
            cutBytes = QByteArray::fromHex(parts.value(1).toLatin1());
            if (parts.size() != 2 || !ok || cutAddress < 0 || cutAddress > 0xFFFF || cutBytes.isEmpty() ||
                cutBytes.size() > 4)
                return usage();
        } else if (arg == QLatin1String("--trip-history") && hasValue) {
            const QStringList parts = args.at(++i).split(QLatin1Char(':'));
            bool addressOk = false;
            bool countOk = false;
            tripAddress = parts.value(0).toInt(&addressOk, 0);
            tripCount = parts.value(1).toInt(&countOk);
            if (parts.size() != 2 || !addressOk || !countOk || tripAddress < 0 || tripCount < 1 ||
                tripAddress + tripCount > TPrivInv::ImageSize)
                return usage();
        } else if (arg == QLatin1String("--factory") && hasValue) {
            const QStringList parts = args.at(++i).split(QLatin1Char(':'));
            bool ok = false;
            const int address = parts.value(0).toInt(&ok, 0);
            const QByteArray bytes = QByteArray::fromHex(parts.value(1).toLatin1());
            if (parts.size() != 2 || !ok || address < 0 || bytes.isEmpty() ||
                address + bytes.size() > TPrivInv::ImageSize)
                return usage();
            factory.append({address, bytes});
        } else if (arg == QLatin1String("--panel-fault") && hasValue) {
            const QString kind = args.at(++i);
            if (kind == QLatin1String("locked"))
                panelFault = TPanelModel::TFault::Locked;
            else if (kind == QLatin1String("garbled"))
                panelFault = TPanelModel::TFault::Garbled;
            else if (kind == QLatin1String("mute-led"))
                panelFault = TPanelModel::TFault::MuteLed;
            else
                return usage();
        } else if (arg == QLatin1String("--fault") && hasValue) {
            const QString kind = args.at(++i);
            bool known = false;
            for (const TFaultName& row : FaultNames) {
                if (kind == QLatin1String(row.Name)) {
                    fault = row.Fault;
                    known = true;
                }
            }
            if (!known)
                return usage();
        } else {
            return usage();
        }
    }
    if (dump.isEmpty())
        return usage();

    const QFileInfo info(dump);
    // Nobody answers the simulated drive's boxes here: they are logged and
    // take their default answers.
    TMainServices services;
    TPrivInv drive(
        services, info.fileName(), [](const QString& line) { say(line); }, info.absolutePath());
    if (!drive.LoadError().isEmpty()) {
        say(drive.LoadError());
        return 1;
    }
    if (drive.DumpKind() != TPrivInv::dkSerialMemory)
        say(QStringLiteral("note: the dump holds no serial memory image; nothing will be answered"));

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        say(QStringLiteral("cannot create a pseudo-terminal"));
        return 1;
    }
    const char* slaveName = ::ptsname(master);
    if (!slaveName) {
        say(QStringLiteral("cannot name the pseudo-terminal"));
        return 1;
    }
    // Holding the slave open keeps the master readable while the program
    // closes and reopens its port; raw mode until the program sets its own.
    const int slave = ::open(slaveName, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
    }

    std::printf("pty: %s\n", slaveName);
    std::fflush(stdout);

    const qint64 byteNs = pace ? qint64(11) * 1000000000 / baud : 0;
    TInitialisation initialisation(drive, [](const QString& text) { say(text); });
    if (tripAddress >= 0)
        initialisation.SetTripHistory(tripAddress, tripCount);
    for (const auto& [address, bytes] : std::as_const(factory))
        initialisation.SetFactory(address, bytes);
    std::unique_ptr<TPanelModel> panelModel;
    if (panel)
        panelModel = std::make_unique<TPanelModel>([](const QString& text) { say(text); }, panelFault);
    if (panelModel) {
        panelModel->SetTuningFails(tuningFails);
        if (tuningMs >= 0)
            panelModel->SetTuningMs(tuningMs);
        TPanelModel::TDrive hooks;
        hooks.Key = [&drive](quint16 key) {
            drive.DriveKey(key);
        };
        hooks.Running = [&drive] {
            return drive.Running();
        };
        if (runSource >= 0)
            hooks.RunAllowed = [&drive, runSource] {
                return ((drive.ImageByte(runSource) << 8) | drive.ImageByte(runSource + 1)) == 2;
            };
        if (tunedAddress >= 0)
            hooks.Tuned = [&drive, tunedAddress, tunedBytes] {
                drive.WriteImage(tunedAddress, tunedBytes);
                say(QStringLiteral("panel: measured data stored"));
            };
        hooks.Initialise = [&initialisation](int mode) { initialisation.Run(mode); };
        panelModel->SetDrive(std::move(hooks));
    }
    TDriveLine line(drive, panelModel.get(), master, fault, byteNs);
    line.SetLogCommands(logCommands);
    line.SetFaultEvery(faultEvery);
    line.SetFamily(family);
    if (cutAddress >= 0)
        line.SetCutAfterWrite(cutAddress, cutBytes);
    QSocketNotifier notifier(master, QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&line] { line.Readable(); });

    TTripMemory tripMemory([](const QString& text) { say(text); });
    if (tripAfterMs >= 0)
        QTimer::singleShot(tripAfterMs, &app, [&] { tripMemory.Trip(drive); });
    // The keys on standard input, one command a line.
    QSocketNotifier keys(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray keyLine;
    QObject::connect(&keys, &QSocketNotifier::activated, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            if (n == 0 || errno != EINTR)
                keys.setEnabled(false); // the end of the input, or none
            return;
        }
        keyLine.append(buffer, int(n));
        qsizetype end = 0;
        while ((end = keyLine.indexOf('\n')) >= 0) {
            const QByteArray command = keyLine.left(end).trimmed();
            keyLine.remove(0, end + 1);
            if (command == "trip" || command == "t")
                tripMemory.Trip(drive);
            else if (command == "cut" || command == "restore")
                line.SetCut(command == "cut");
            else if (command == "run" || command == "stop")
                drive.SetRunning(command == "run");
            else if (command.startsWith("peek "))
                Peek(drive, QString::fromUtf8(command.mid(5)), family);
            else if ((command == "tuning ng" || command == "tuning ok") && panelModel) {
                panelModel->SetTuningFails(command == "tuning ng");
                say(QStringLiteral("tuning: ") + QString::fromLatin1(command.mid(7)));
            } else if (!command.isEmpty())
                say(QStringLiteral("unknown key: ") + QString::fromUtf8(command));
        }
    });
    const int rc = app.exec();
    if (slave >= 0)
        ::close(slave);
    ::close(master);
    return rc;
}
