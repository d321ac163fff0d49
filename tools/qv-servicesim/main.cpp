// qv-servicesim: a stand-in for the local driver service, for tests and demos.
// It listens on loopback and speaks the service frame protocol of the
// driver-service link:
//
//   registration (2500/2530 -> 2501), keep-alive (2400 -> 2401 with a rising
//   loop counter), address detection (2512 -> 2518 progress per address, then
//   2513), USB requests (2510 -> 2511), and the notices to the other clients
//   (2504 when a client registers or leaves, 2502 passed on).
//
//   qv-servicesim [--port N] [--dump FILE | --forward DEVICE] [--delay MS]
//                 [--drive-delay MS] [--freeze-after N] [--fault MODE [--fault-every N]]
//
//   --port N          TCP port on 127.0.0.1 (default 44890; 0 picks a free one).
//                     The first line printed is "port: N".
//   --dump FILE       answer USB requests from a Modbus dump (format below)
//   --forward DEVICE  write each request's RTU frame to a serial device and
//                     return what comes back
//   --delay MS        answer USB requests this much later
//   --drive-delay MS  the dump's drives answer a request this much later; the
//                     service waits for a drive as long as the request's
//                     response time allows, and when the drive is slower it
//                     reports the address as not reachable once that time has
//                     passed (a write still reaches the drive)
//   --freeze-after N  the loop counter stops rising after N keep-alive answers
//                     (0: it never rises)
//   --fault MODE      spoil every Nth USB reply (--fault-every N, default 5;
//                     the first spoiled one is the Nth):
//                       short-frame    an empty 2401 frame comes first, in the
//                                      same write as the reply
//                       huge-count     the reply's byte count says 0x7FFFFFFF
//                       stale-seq      the reply carries the previous sequence id
//                       stale-first    the previous reply comes again (with its
//                                      own sequence id) just before the reply,
//                                      in the same write
//                       duplicate      the reply comes twice, in the same write
//                       half-close     half of the reply's frame is sent, then
//                                      the service closes the connection and
//                                      ends (exit code 0)
//                       bad-bytecount  a read reply carries one data byte less,
//                                      byte count and CRC to match
//                       empty-reply    the reply says the drive answered but
//                                      carries no bytes
//
// Dump file: one item per line, '#' starts a comment, numbers in hex (with or
// without 0x); addresses as the Modbus frame carries them.
//   slave A                 the following lines belong to slave address A (decimal)
//   reg ADDR VALUE          a holding register
//   coil ADDR 0|1           a coil
//   error FN ADDR CODE      a request of function FN on ADDR is refused with CODE
//   refuse FN ADDR CODE N   the same for the next N requests only, counted from
//                           the first start of the slave's motor (from the start
//                           when it has none), as a drive refuses its run source
//                           until a tuning's result was acknowledged
//   motor RUN DIR DREG [SREG]
//                           a motor: whenever the run coil RUN or the direction
//                           coil DIR is written, register DREG shows the turning
//                           direction (0 stopped, 1 forward, 2 reverse: DIR set)
//                           and register SREG the run state (0 stopped, 1 running)
//   progress ADDR           a holding register that shows how far a motor
//                           tuning has come: each read while the motor runs
//                           finds it 10 higher, up to 100; it starts again
//                           from 0 when the motor starts
//   program HEXBYTES        bytes appended to the slave's sequence program
//   paironly ADDR           a single-register read of ADDR is refused with
//                           exception 02; read with ADDR+1 as a pair it answers
//   byte ADDR VALUE         a holding register that holds a one-byte parameter:
//                           it reads as 00h and the byte, and a write of a
//                           value above FFh is refused with exception 03
//   eeprom ADDR             a holding register of the drive's EEPROM options:
//                           each single write to it is logged as
//                           "slave A eeprom write ADDR VALUE" (ADDR as the frame
//                           carries it, in hex; VALUE decimal)
//   unlock ADDR VALUE       the drive's unlock register of its EEPROM options:
//                           a single write of any other value is refused with
//                           exception 22h and logged as
//                           "slave A eeprom unlock ADDR refused"
//   trips ADDR N            the N holding registers from ADDR (listed before)
//                           hold the drive's trip history
//   factory ADDR VALUE      the factory value of a holding register (listed
//                           before) where it is not the value the dump gives
//   init MODE TRIGGER       the drive's initialisation: MODE is the register of
//                           its initialisation mode, TRIGGER its trigger (both
//                           listed before). Writing 1 to TRIGGER initialises
//                           the slave by the mode MODE then holds: 1 clears the
//                           trip history (its registers read 0), 2 sets every
//                           other register back to its factory value (the
//                           value the dump gives it, or its factory line), 3
//                           does both, 4 also
//                           clears the sequence program; logged as
//                           "slave A initialised with mode M: WHAT" (WHAT
//                           lists "trip history cleared", "parameters back to
//                           factory values", "sequence program cleared"), any
//                           other mode as "slave A initialisation with mode
//                           M: nothing done"
//
// Sequence-program commands (02h, command, length, data; no prefix, no CRC)
// read the slave's program in 32-byte segments (42h, 43h), write it (40h
// with the segment count, 41h per segment) and store it (46h). The program
// written becomes the slave's program at the first store, which is logged as
// "slave A program stored: HEX". "error 46 0 CODE" (any command) answers
// that command with the status CODE.
// A request to a slave the dump does not list is answered "not reachable"
// (error 40001); an address the slave lacks gives exception code 02.
// As the service does, a register read whose byte count (the expected reply
// length less the 8 bytes around the data) is odd or is not two bytes for
// each register asked is refused before anything is sent: error 40003 with
// the text "Bytesize odd (N)" or "Bytesize N for M registers".

#include "comm/ModbusRtu.h"
#include "comm/RxTxBuff.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QMap>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <memory>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <csignal>
#include <sys/prctl.h>

namespace {

constexpr qint32 CmdHello = 2500;
constexpr qint32 CmdHelloAnswer = 2501;
constexpr qint32 CmdKeepAlive = 2400;
constexpr qint32 CmdServiceStatus = 2401;
constexpr qint32 CmdDCtrlChanged = 2502;
constexpr qint32 CmdOtherClient = 2504;
constexpr qint32 CmdUsbRequest = 2510;
constexpr qint32 CmdUsbReply = 2511;
constexpr qint32 CmdDetect = 2512;
constexpr qint32 CmdDetected = 2513;
constexpr qint32 CmdDetectProgress = 2518;
constexpr qint32 ErrNotReached = 40001;
constexpr qint32 ErrMalformed = 40002;
constexpr qint32 ErrByteSize = 40003;

void Say(const QString& text) {
    std::fprintf(stderr, "qv-servicesim: %s\n", qPrintable(text));
}

struct TSlave {
    QMap<int, quint16> Regs;
    QMap<int, bool> Coils;
    QHash<quint32, quint8> Errors;  // (function << 16 | address) -> exception code
    // Refusals for a number of requests ("refuse"), armed once the motor ran.
    struct TRefusal {
        quint8 Code = 0;
        int Left = 0;
    };
    QHash<quint32, TRefusal> Refusals;
    bool MotorRan = false;
    // The exception code of a counted refusal of the request, or 0.
    quint8 TakeRefusal(quint8 fn, quint16 addr) {
        if (RunCoil >= 0 && !MotorRan)
            return 0;
        const auto r = Refusals.find(quint32(fn) << 16 | addr);
        if (r == Refusals.end() || r->Left <= 0)
            return 0;
        --r->Left;
        return r->Code;
    }
    // The motor's coils and the registers that show it (-1: none).
    int RunCoil = -1, DirCoil = -1, DirReg = -1, StatusReg = -1;
    int ProgressReg = -1; // the tuning's progress ("progress")
    bool Running = false;

    void MotorFollows() {
        if (RunCoil < 0)
            return;
        const bool run = Coils.value(RunCoil);
        if (run && !Running && Regs.contains(ProgressReg))
            Regs[ProgressReg] = 0;
        Running = run;
        MotorRan = MotorRan || run;
        if (Regs.contains(DirReg))
            Regs[DirReg] = run ? (Coils.value(DirCoil) ? 2 : 1) : 0;
        if (Regs.contains(StatusReg))
            Regs[StatusReg] = run ? 1 : 0;
    }
    // A read that covers the progress register finds the tuning further on.
    void ProgressRead(int from, int count) {
        if (Running && ProgressReg >= from && ProgressReg < from + count)
            Regs[ProgressReg] = quint16(std::min(100, Regs.value(ProgressReg) + 10));
    }
    QByteArray Program;             // the sequence program
    qsizetype ReadPos = 0;          // next segment of a program read
    QByteArray Incoming;            // segments of a program write
    int StoresLeft = 0;             // stores that still take the written program
    QSet<int> PairOnly;             // registers readable only as a pair
    QSet<int> EepromRegs;           // registers whose writes are logged
    QHash<int, quint16> UnlockValues; // register -> the one value it takes
    QSet<int> ByteRegs;             // registers of one-byte parameters
    // The initialisation ("init", "trips", "factory"): the mode and trigger
    // registers (-1: none), the trip history's registers and the factory
    // values, the registers as the dump gave them unless a factory line
    // gave another.
    int InitModeReg = -1, InitTriggerReg = -1;
    QSet<int> TripRegs;
    QMap<int, quint16> Factory;

    // The trigger was written with 1: the initialisation by the mode held.
    void Initialise(int slave) {
        const int mode = Regs.value(InitModeReg);
        QStringList done;
        if (mode == 1 || mode == 3 || mode == 4) {
            for (int a : std::as_const(TripRegs))
                Regs[a] = 0;
            done << QStringLiteral("trip history cleared");
        }
        if (mode >= 2 && mode <= 4) {
            for (auto it = Factory.cbegin(); it != Factory.cend(); ++it)
                if (!TripRegs.contains(it.key()))
                    Regs[it.key()] = it.value();
            // The motor's registers show the motor, whatever they held.
            MotorFollows();
            done << QStringLiteral("parameters back to factory values");
        }
        if (mode == 4) {
            Program.clear();
            done << QStringLiteral("sequence program cleared");
        }
        Say(done.isEmpty()
                ? QStringLiteral("slave %1 initialisation with mode %2: nothing done").arg(slave).arg(mode)
                : QStringLiteral("slave %1 initialised with mode %2: %3").arg(slave).arg(mode).arg(done.join(QStringLiteral(", "))));
    }
};

bool ParseHex(const QString& text, int& value, int max) {
    QString t = text;
    if (t.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        t = t.mid(2);
    bool ok = false;
    value = t.toInt(&ok, 16);
    return ok && value >= 0 && value <= max;
}

// The service registers' lines of a dump (paironly, eeprom); false for
// another line, else `ok` tells whether it read.
bool LoadServiceRegisterLine(const QString& key, const QStringList& w, TSlave& slave, bool& ok) {
    int a = 0;
    if (key == QStringLiteral("paironly") && w.size() == 2) {
        ok = ParseHex(w[1], a, 0xFFFF);
        if (ok)
            slave.PairOnly.insert(a);
        return true;
    }
    if (key == QStringLiteral("byte") && w.size() == 3) {
        int v = 0;
        ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], v, 0xFF);
        if (ok) {
            slave.Regs[a] = quint16(v);
            slave.ByteRegs.insert(a);
        }
        return true;
    }
    if (key == QStringLiteral("eeprom") && w.size() == 2) {
        ok = ParseHex(w[1], a, 0xFFFF);
        if (ok)
            slave.EepromRegs.insert(a);
        return true;
    }
    int b = 0;
    if (key == QStringLiteral("unlock") && w.size() == 3) {
        ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF);
        if (ok)
            slave.UnlockValues.insert(a, quint16(b));
        return true;
    }
    if (key == QStringLiteral("trips") && w.size() == 3) {
        ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF) && b > 0;
        for (int i = 0; ok && i < b; ++i)
            ok = slave.Regs.contains(a + i);
        for (int i = 0; ok && i < b; ++i)
            slave.TripRegs.insert(a + i);
        return true;
    }
    if (key == QStringLiteral("factory") && w.size() == 3) {
        ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF) && slave.Regs.contains(a);
        if (ok)
            slave.Factory.insert(a, quint16(b));
        return true;
    }
    if (key == QStringLiteral("init") && w.size() == 3) {
        ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF) && slave.Regs.contains(a) &&
             slave.Regs.contains(b);
        if (ok) {
            slave.InitModeReg = a;
            slave.InitTriggerReg = b;
        }
        return true;
    }
    return false;
}

bool LoadDump(const QString& path, QMap<int, TSlave>& slaves) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        Say(QStringLiteral("cannot read %1").arg(path));
        return false;
    }
    TSlave* slave = nullptr;
    int lineNo = 0;
    while (!f.atEnd()) {
        ++lineNo;
        QString line = QString::fromUtf8(f.readLine());
        const qsizetype hash = line.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            line.truncate(hash);
        const QStringList w = line.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (w.isEmpty())
            continue;
        const QString key = w[0].toLower();
        int a = 0, b = 0, c = 0;
        bool ok = false;
        if (key == QStringLiteral("slave") && w.size() == 2) {
            a = w[1].toInt(&ok);
            ok = ok && a >= 0 && a <= 255;
            if (ok)
                slave = &slaves[a];
        } else if (slave && key == QStringLiteral("reg") && w.size() == 3) {
            ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF);
            if (ok)
                slave->Regs[a] = quint16(b);
        } else if (slave && key == QStringLiteral("coil") && w.size() == 3) {
            ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 1);
            if (ok)
                slave->Coils[a] = b != 0;
        } else if (slave && key == QStringLiteral("motor") && (w.size() == 4 || w.size() == 5)) {
            int d = -1;
            ok = ParseHex(w[1], a, 0xFFFF) && ParseHex(w[2], b, 0xFFFF) && ParseHex(w[3], c, 0xFFFF) &&
                 (w.size() == 4 || ParseHex(w[4], d, 0xFFFF)) && slave->Coils.contains(a) &&
                 slave->Coils.contains(b) && slave->Regs.contains(c) && (d < 0 || slave->Regs.contains(d));
            if (ok) {
                slave->RunCoil = a;
                slave->DirCoil = b;
                slave->DirReg = c;
                slave->StatusReg = d;
                slave->MotorFollows();
            }
        } else if (slave && key == QStringLiteral("progress") && w.size() == 2) {
            ok = ParseHex(w[1], a, 0xFFFF);
            if (ok) {
                slave->ProgressReg = a;
                slave->Regs[a] = 0;
            }
        } else if (slave && key == QStringLiteral("program") && w.size() == 2) {
            const QByteArray bytes = QByteArray::fromHex(w[1].toLatin1());
            ok = bytes.size() * 2 == w[1].size();
            if (ok)
                slave->Program.append(bytes);
        } else if (slave && key == QStringLiteral("refuse") && w.size() == 5) {
            int n = 0;
            ok = ParseHex(w[1], a, 0xFF) && ParseHex(w[2], b, 0xFFFF) && ParseHex(w[3], c, 0xFF)
                 && ParseHex(w[4], n, 0xFFFF);
            if (ok)
                slave->Refusals[quint32(a) << 16 | quint32(b)] = TSlave::TRefusal{quint8(c), n};
        } else if (slave && LoadServiceRegisterLine(key, w, *slave, ok)) {
        } else if (slave && key == QStringLiteral("error") && w.size() == 4) {
            ok = ParseHex(w[1], a, 0xFF) && ParseHex(w[2], b, 0xFFFF) && ParseHex(w[3], c, 0xFF);
            if (ok)
                slave->Errors[quint32(a) << 16 | quint32(b)] = quint8(c);
        }
        if (!ok) {
            Say(QStringLiteral("%1 line %2: cannot read \"%3\"").arg(path).arg(lineNo).arg(line.trimmed()));
            return false;
        }
    }
    // What the dump gives is what the drives came with, unless a factory
    // line says otherwise.
    for (TSlave& s : slaves)
        for (auto it = s.Regs.cbegin(); it != s.Regs.cend(); ++it)
            if (!s.Factory.contains(it.key()))
                s.Factory.insert(it.key(), it.value());
    return true;
}

QByteArray WithCrc(QByteArray rtu) {
    const quint16 crc = ModbusCrc16(rtu);
    rtu.append(char(crc & 0xFF));
    rtu.append(char(crc >> 8));
    return rtu;
}

quint16 Be16(const QByteArray& b, int pos) {
    return quint16(quint8(b[pos]) << 8 | quint8(b[pos + 1]));
}

void PutBe16(QByteArray& b, quint16 v) {
    b.append(char(v >> 8));
    b.append(char(v & 0xFF));
}

// A single write to one of the slave's EEPROM-option registers goes to the
// log, so that a test or a reader sees the writes in their order.
void LogEepromWrite(const TSlave& s, quint8 slave, quint16 addr, quint16 value) {
    if (s.EepromRegs.contains(addr) && s.Regs.contains(addr))
        Say(QStringLiteral("slave %1 eeprom write %2 %3")
                .arg(slave)
                .arg(addr, 4, 16, QLatin1Char('0'))
                .arg(value));
}

// The answer of a dump slave to an RTU frame (slave address to CRC).
QByteArray AnswerFromDump(TSlave& s, const QByteArray& rtu) {
    const quint8 slave = quint8(rtu[0]);
    const quint8 fn = quint8(rtu[1]);
    QByteArray out;
    out.append(char(slave));
    auto exception = [&](quint8 code) {
        out.append(char(fn | 0x80));
        out.append(char(code));
        return WithCrc(out);
    };
    if (rtu.size() < 8)
        return exception(3);
    const quint16 addr = Be16(rtu, 2);
    const quint16 word = Be16(rtu, 4);
    if (const auto e = s.Errors.constFind(quint32(fn) << 16 | addr); e != s.Errors.cend())
        return exception(*e);
    if (const quint8 code = s.TakeRefusal(fn, addr))
        return exception(code);
    if (fn == 0x03 && word == 1 && s.PairOnly.contains(addr))
        return exception(2);
    if (const auto u = s.UnlockValues.constFind(addr); fn == 0x06 && u != s.UnlockValues.cend() && *u != word) {
        Say(QStringLiteral("slave %1 eeprom unlock %2 refused").arg(slave).arg(addr, 4, 16, QLatin1Char('0')));
        return exception(0x22);
    }
    if (fn == 0x06)
        LogEepromWrite(s, slave, addr, word);
    switch (fn) {
    case 0x01: {
        if (word != 1 || !s.Coils.contains(addr))
            return exception(2);
        out.append(char(fn));
        out.append(char(1));
        out.append(char(s.Coils[addr] ? 1 : 0));
        return WithCrc(out);
    }
    case 0x03: {
        if (word < 1 || word > 125)
            return exception(3);
        for (int i = 0; i < word; ++i)
            if (!s.Regs.contains(addr + i))
                return exception(2);
        s.ProgressRead(addr, word);
        out.append(char(fn));
        out.append(char(word * 2));
        for (int i = 0; i < word; ++i)
            PutBe16(out, s.Regs[addr + i]);
        return WithCrc(out);
    }
    case 0x05:
        if (!s.Coils.contains(addr))
            return exception(2);
        s.Coils[addr] = word == 0xFF00;
        if (addr == s.RunCoil || addr == s.DirCoil)
            s.MotorFollows();
        return rtu.left(8);
    case 0x06:
        if (!s.Regs.contains(addr))
            return exception(2);
        if (s.ByteRegs.contains(addr) && word > 0xFF)
            return exception(3);
        s.Regs[addr] = word;
        if (addr == s.InitTriggerReg && word == 1)
            s.Initialise(slave);
        return rtu.left(8);
    case 0x10: {
        // slave, function, address, count, byte count (7 bytes), data, CRC
        if (rtu.size() < 7 + word * 2 + 2 || quint8(rtu[6]) != word * 2)
            return exception(3);
        for (int i = 0; i < word; ++i)
            if (!s.Regs.contains(addr + i))
                return exception(2);
        for (int i = 0; i < word; ++i)
            if (s.ByteRegs.contains(addr + i) && Be16(rtu, 7 + 2 * i) > 0xFF)
                return exception(3);
        for (int i = 0; i < word; ++i)
            s.Regs[addr + i] = Be16(rtu, 7 + 2 * i);
        if (s.InitTriggerReg >= addr && s.InitTriggerReg < addr + word && s.Regs.value(s.InitTriggerReg) == 1)
            s.Initialise(slave);
        return WithCrc(rtu.left(6));
    }
    default:
        return exception(1);
    }
}

// The service's refusal of a register read whose byte count it cannot take
// (empty when it takes it): the count is the expected reply length less the
// 8 bytes around the data (prefix, slave, function, count byte, CRC), and
// registers are two bytes each.
QByteArray ByteSizeRefusal(const QByteArray& rtu, int expected) {
    if (rtu.size() < 6 || quint8(rtu[1]) != 0x03)
        return {};
    const int bytes = expected - 8;
    const int registers = Be16(rtu, 4);
    if (bytes % 2 != 0)
        return "Bytesize odd (" + QByteArray::number(bytes) + ')';
    if (bytes != registers * 2)
        return "Bytesize " + QByteArray::number(bytes) + " for " + QByteArray::number(registers) +
               " registers";
    return {};
}

// The answer of a dump slave to a sequence-program command, padded to the
// length the request expects.
QByteArray AnswerProgramCommand(int slaveAddress, TSlave& s, const QByteArray& frame, int expected) {
    constexpr int Segment = 32;
    const quint8 command = quint8(frame[1]);
    const QByteArray data = frame.mid(4);
    QByteArray out;
    out.append('\x02');
    auto answer = [&](quint8 status, const QByteArray& payload) {
        out.append(char(status));
        out.append(char(payload.size() & 0xFF));
        out.append(char(payload.size() >> 8));
        out.append(payload);
        if (out.size() < expected)
            out.append(expected - out.size(), '\0');
        return out;
    };
    auto le32 = [](qint64 v) {
        QByteArray b;
        for (int i = 0; i < 4; ++i)
            b.append(char((v >> (8 * i)) & 0xFF));
        return b;
    };
    if (const auto e = s.Errors.constFind(quint32(command) << 16); e != s.Errors.cend())
        return answer(*e, {});
    switch (command) {
    case 0x42:
        s.ReadPos = 0;
        return answer(0, le32((s.Program.size() + Segment - 1) / Segment));
    case 0x43: {
        if (s.ReadPos >= s.Program.size())
            return answer(1, {});
        QByteArray segment = s.Program.mid(s.ReadPos, Segment);
        segment.append(Segment - segment.size(), '\0');
        s.ReadPos += Segment;
        return answer(0, segment);
    }
    case 0x40:
        s.Incoming.clear();
        s.StoresLeft = 1;
        return answer(0, {});
    case 0x41:
        s.Incoming.append(data.left(Segment));
        return answer(0, le32(s.Incoming.size() / Segment));
    case 0x46:
        if (s.StoresLeft > 0) {
            --s.StoresLeft;
            s.Program = s.Incoming;
            Say(QStringLiteral("slave %1 program stored: %2")
                    .arg(slaveAddress)
                    .arg(QString::fromLatin1(s.Program.toHex().toUpper())));
        }
        return answer(0, le32(1));
    default:
        return answer(1, {});
    }
}

// A serial device that requests are forwarded to.
class TForwardPort {
public:
    ~TForwardPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool Open(const QString& device) {
        m_fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) {
            Say(QStringLiteral("cannot open %1: %2").arg(device, QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
        termios t{};
        if (::tcgetattr(m_fd, &t) == 0) {
            ::cfmakeraw(&t);
            t.c_cflag |= CLOCAL | CREAD;
            ::cfsetspeed(&t, B19200);
            // A pseudo-terminal may refuse settings it cannot carry; raw bytes
            // still pass.
            ::tcsetattr(m_fd, TCSANOW, &t);
        }
        return true;
    }
    // Writes the frame and collects the answer: complete when `expected` bytes
    // or an exception reply arrived, or when the line stays quiet.
    QByteArray Exchange(const QByteArray& rtu, int expected, int timeoutMs) {
        ::tcflush(m_fd, TCIFLUSH);
        qsizetype done = 0;
        while (done < rtu.size()) {
            const ssize_t w = ::write(m_fd, rtu.constData() + done, size_t(rtu.size() - done));
            if (w < 0 && errno != EAGAIN && errno != EINTR)
                return {};
            if (w > 0)
                done += w;
        }
        QByteArray in;
        int wait = timeoutMs;
        for (;;) {
            if (in.size() >= expected)
                break;
            if (in.size() >= 5 && (quint8(in[1]) & 0x80))
                break;
            pollfd p{m_fd, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r <= 0)
                break;
            char buf[256];
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n > 0) {
                in.append(buf, n);
                wait = 200;  // the rest of a reply follows closely
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
        }
        return in;
    }

private:
    int m_fd = -1;
};

class TServiceSim : public QObject {
public:
    QMap<int, TSlave> Slaves;
    std::unique_ptr<TForwardPort> Forward;
    int DelayMs = 0;
    int DriveDelayMs = 0;
    int FreezeAfter = -1;
    enum class TFault { None, ShortFrame, HugeCount, StaleSeq, BadByteCount, StaleFirst, Duplicate, HalfClose, EmptyReply };
    TFault Fault = TFault::None;
    int FaultEvery = 5;

    static bool ParseFault(const QString& text, TFault& fault) {
        static const QHash<QString, TFault> names{{QStringLiteral("short-frame"), TFault::ShortFrame},
                                                  {QStringLiteral("huge-count"), TFault::HugeCount},
                                                  {QStringLiteral("stale-seq"), TFault::StaleSeq},
                                                  {QStringLiteral("bad-bytecount"),
                                                   TFault::BadByteCount},
                                                  {QStringLiteral("stale-first"), TFault::StaleFirst},
                                                  {QStringLiteral("duplicate"), TFault::Duplicate},
                                                  {QStringLiteral("half-close"), TFault::HalfClose},
                                                  {QStringLiteral("empty-reply"), TFault::EmptyReply}};
        if (!names.contains(text))
            return false;
        fault = names.value(text);
        return true;
    }

    bool Listen(quint16 port) {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { Accept(); });
        if (!m_server.listen(QHostAddress::LocalHost, port)) {
            Say(QStringLiteral("cannot listen on port %1: %2").arg(port).arg(m_server.errorString()));
            return false;
        }
        std::printf("port: %u\n", unsigned(m_server.serverPort()));
        std::fflush(stdout);
        return true;
    }

private:
    struct TClient {
        TRxTxBuff Rx{0, 4096};
        bool Registered = false;
    };

    void Accept() {
        while (QTcpSocket* s = m_server.nextPendingConnection()) {
            s->setParent(this);
            m_clients.insert(s, std::make_shared<TClient>());
            connect(s, &QTcpSocket::readyRead, this, [this, s] { Read(s); });
            connect(s, &QTcpSocket::disconnected, this, [this, s] {
                const auto c = m_clients.take(s);
                m_lastReply.remove(s);
                if (c && c->Registered)
                    Notify(s, CmdOtherClient, 2);
                s->deleteLater();
            });
        }
    }

    void Read(QTcpSocket* s) {
        const auto c = m_clients.value(s);
        if (!c)
            return;
        const QByteArray bytes = s->readAll();
        c->Rx.RxAppend(bytes.constData(), int(bytes.size()));
        c->Rx.TakeRxFrames([&](TRxTxBuff& r) { Handle(s, *c, r); });
    }

    void Send(QTcpSocket* s, qint32 command, const std::function<void(TRxTxBuff&)>& body = {}) {
        TRxTxBuff tx(256, 0);
        tx.BeginFrame(command, 0);
        tx.EndHeader();
        if (body)
            body(tx);
        tx.EndFrame();
        s->write(tx.TxBytes());
    }

    // Tells every other registered client.
    void Notify(QTcpSocket* from, qint32 command, int what) {
        for (auto it = m_clients.cbegin(); it != m_clients.cend(); ++it)
            if (it.key() != from && it.value()->Registered)
                Send(it.key(), command, [&](TRxTxBuff& b) {
                    if (what)
                        b.AddInt32(what);
                });
    }

    void Handle(QTcpSocket* s, TClient& c, TRxTxBuff& r) {
        switch (r.Command()) {
        case CmdHello:
            if (!c.Registered) {
                c.Registered = true;
                Send(s, CmdHelloAnswer, [](TRxTxBuff& b) { b.AddInt32(1); });
                Notify(s, CmdOtherClient, 1);
            }
            break;
        case CmdKeepAlive:
            if (FreezeAfter < 0 || m_keepAlives < FreezeAfter)
                ++m_loopCnt;
            ++m_keepAlives;
            Send(s, CmdServiceStatus, [this](TRxTxBuff& b) {
                b.AddInt32(m_loopCnt);
                for (int i = 0; i < 4; ++i)
                    b.AddInt32(0);
            });
            break;
        case CmdDCtrlChanged:
            Notify(s, CmdDCtrlChanged, 0);
            break;
        case CmdDetect: {
            QByteArray list;
            for (auto it = Slaves.cbegin(); it != Slaves.cend(); ++it) {
                const int adr = it.key();
                Send(s, CmdDetectProgress, [adr](TRxTxBuff& b) {
                    b.AddInt32(adr);
                    b.AddInt32(1);
                    b.AddInt32(1);
                });
                list.append(char(adr));
            }
            Send(s, CmdDetected, [&](TRxTxBuff& b) {
                b.AddInt32(qint32(list.size()));
                b.AddBytes(list);
            });
            break;
        }
        case CmdUsbRequest:
            UsbRequest(s, r);
            break;
        default:
            break;
        }
    }

    void UsbRequest(QTcpSocket* s, TRxTxBuff& r) {
        r.ReadInt32();
        r.ReadInt32();
        const qint32 invId = r.ReadInt32();
        const qint32 seqId = r.ReadInt32();
        quint16 w[6];
        for (quint16& v : w) {
            char b[2] = {0, 0};
            r.ReadBytes(b, 2);
            v = quint16(quint8(b[0]) | quint8(b[1]) << 8);
        }
        const int slave = w[0], timeoutMs = w[1], expected = w[2], length = w[4];
        QByteArray frame(length, '\0');
        r.ReadBytes(frame.data(), length);

        bool rxDone = false;
        int driveWaitMs = 0; // how long the service waited for the drive
        qint32 error = 0;
        QByteArray errorText, answer;
        const QByteArray rtu = frame.mid(3);
        const bool programCommand = !r.Error() && frame.size() >= 4 && quint8(frame[0]) == 0x02 &&
                                    frame.size() == 4 + (quint8(frame[2]) | quint8(frame[3]) << 8);
        if (programCommand && !Forward) {
            if (auto it = Slaves.find(slave); it != Slaves.end()) {
                rxDone = true;
                answer = AnswerProgramCommand(slave, *it, frame, expected);
            } else {
                error = ErrNotReached;
                errorText = QByteArray("Modbus address ") + QByteArray::number(slave) + " not reachable";
            }
        } else if (r.Error() || frame.size() < 5 || !frame.startsWith(QByteArray::fromHex("010000")) ||
            ModbusCrc16(rtu) != 0) {
            error = ErrMalformed;
            errorText = "malformed request";
        } else if (const QByteArray refusal = ByteSizeRefusal(rtu, expected); !refusal.isEmpty()) {
            error = ErrByteSize;
            errorText = refusal;
        } else if (Forward) {
            const QByteArray in = Forward->Exchange(rtu, expected - 3, qMax(timeoutMs, 500));
            if (in.isEmpty()) {
                error = ErrNotReached;
                errorText = QByteArray("Modbus address ") + QByteArray::number(slave) +
                            " not reachable";
            } else {
                rxDone = true;
                answer = QByteArray::fromHex("010000") + in;
            }
        } else if (auto it = Slaves.find(slave); it != Slaves.end()) {
            rxDone = true;
            answer = QByteArray::fromHex("010000") + AnswerFromDump(*it, rtu);
            if (DriveDelayMs > timeoutMs) {
                // The drive's answer comes after the service stopped waiting.
                rxDone = false;
                answer.clear();
                error = ErrNotReached;
                errorText = QByteArray("Modbus address ") + QByteArray::number(slave) + " not reachable";
            }
            driveWaitMs = std::min(DriveDelayMs, timeoutMs);
        } else {
            error = ErrNotReached;
            errorText = QByteArray("Modbus address ") + QByteArray::number(slave) + " not reachable";
        }

        const TFault fault =
            Fault != TFault::None && ++m_usbReplies % FaultEvery == 0 ? Fault : TFault::None;
        if (fault == TFault::BadByteCount && rxDone && answer.size() > 6 && quint8(answer[5]) > 0) {
            // 01 00 00 | slave function count data... crc: one data byte less,
            // counted and sent, so that the frame is whole but not the one asked.
            QByteArray rtu2 = answer.mid(3, answer.size() - 6);
            rtu2[2] = char(quint8(rtu2[2]) - 1);
            const quint16 crc = ModbusCrc16(rtu2);
            rtu2.append(char(crc & 0xFF)).append(char(crc >> 8));
            answer = QByteArray::fromHex("010000") + rtu2;
        }
        if (fault == TFault::EmptyReply && rxDone)
            answer.clear();
        const QPointer<QTcpSocket> target(s);
        auto reply = [this, target, seqId, invId, error, slave, errorText, rxDone, answer, fault] {
            if (!target)
                return;
            TRxTxBuff tx(256, 0);
            if (fault == TFault::ShortFrame) {
                // A status frame without its items, in the same write.
                tx.BeginFrame(CmdServiceStatus, 0);
                tx.EndHeader();
                tx.EndFrame();
            }
            tx.BeginFrame(CmdUsbReply, 0);
            tx.EndHeader();
            tx.AddInt32(fault == TFault::StaleSeq ? seqId - 1 : seqId);
            tx.AddInt32(invId);
            tx.AddInt32(error);
            tx.AddInt32(error ? slave : 0);
            tx.AddString(errorText);
            // Sent to the drive unless the service refused the request.
            tx.AddBool(error != ErrMalformed && error != ErrByteSize);
            tx.AddInt32(0);
            tx.AddBool(rxDone);
            tx.AddInt32(0);
            tx.AddInt32(fault == TFault::HugeCount ? 0x7FFFFFFF : qint32(answer.size()));
            tx.AddBytes(answer);
            tx.EndFrame();
            QByteArray bytes = tx.TxBytes();
            const QByteArray previous = std::exchange(m_lastReply[target.data()], bytes);
            switch (fault) {
            case TFault::StaleFirst:
                bytes.prepend(previous);
                break;
            case TFault::Duplicate:
                bytes += bytes;
                break;
            case TFault::HalfClose:
                target->write(bytes.left(bytes.size() / 2));
                target->flush();
                target->disconnectFromHost();
                m_server.close();
                QTimer::singleShot(100, qApp, &QCoreApplication::quit);
                return;
            default:
                break;
            }
            target->write(bytes);
        };
        if (DelayMs + driveWaitMs > 0)
            QTimer::singleShot(DelayMs + driveWaitMs, this, reply);
        else
            reply();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, std::shared_ptr<TClient>> m_clients;
    qint32 m_loopCnt = 0;
    int m_keepAlives = 0;
    int m_usbReplies = 0;
    // The last reply frame sent to each client (stale-first sends it again).
    QHash<QTcpSocket*, QByteArray> m_lastReply;
};

int Usage() {
    Say(QStringLiteral("usage: qv-servicesim [--port N] [--dump FILE | --forward DEVICE] "
                       "[--delay MS] [--drive-delay MS] [--freeze-after N] [--fault short-frame|huge-count|"
                       "stale-seq|bad-bytecount|stale-first|duplicate|half-close|empty-reply [--fault-every N]]"));
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Started by a test or a script, the simulator ends with the process
    // that started it, even when that one dies without stopping it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const QStringList args = app.arguments().mid(1);
    TServiceSim sim;
    int port = 44890;
    QString dump, forward;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (i + 1 >= args.size())
            return Usage();
        const QString v = args[++i];
        bool ok = true;
        if (a == QStringLiteral("--port"))
            port = v.toInt(&ok);
        else if (a == QStringLiteral("--dump"))
            dump = v;
        else if (a == QStringLiteral("--forward"))
            forward = v;
        else if (a == QStringLiteral("--delay"))
            sim.DelayMs = v.toInt(&ok);
        else if (a == QStringLiteral("--drive-delay"))
            sim.DriveDelayMs = v.toInt(&ok);
        else if (a == QStringLiteral("--freeze-after"))
            sim.FreezeAfter = v.toInt(&ok);
        else if (a == QStringLiteral("--fault"))
            ok = TServiceSim::ParseFault(v, sim.Fault);
        else if (a == QStringLiteral("--fault-every"))
            sim.FaultEvery = v.toInt(&ok);
        else
            return Usage();
        if (!ok || port < 0 || port > 0xFFFF || sim.DelayMs < 0 || sim.DriveDelayMs < 0 || sim.FaultEvery < 1)
            return Usage();
    }
    if (!dump.isEmpty() && !forward.isEmpty())
        return Usage();
    if (!dump.isEmpty() && !LoadDump(dump, sim.Slaves))
        return 1;
    if (!forward.isEmpty()) {
        sim.Forward = std::make_unique<TForwardPort>();
        if (!sim.Forward->Open(forward))
            return 1;
    }
    if (!sim.Listen(quint16(port)))
        return 1;
    return app.exec();
}
