// qv-readall-bench: how long reading all actual settings of one inverter
// takes through the real scheduler, driver and line, against the time the
// bytes need on the wire.
//
//   qv-readall-bench DEFINITION DUMP [--baud N] [--no-pace] [--port DEVICE]
//   qv-readall-bench DEFINITION DUMP --usb [--service HOST:PORT | --faults]
//                    [--readout N|all]
//   qv-readall-bench --generate N [--usb] DEFINITION DUMP
//
// Serial models: the pty drive tool (qv-drivesim) answers from DUMP and paces
// the line at N baud (default 4800, 8E1: 11 bits a byte). The bench first
// reads everything with pacing off (the software's own cost, "software ms"),
// then with pacing on; --no-pace runs only the first. With --port DEVICE the
// bench talks to that serial device instead of starting the drive tool.
// Modbus/USB models (--usb, or a definition of a USB class): the requests go
// through the driver-service link to a running driver service (--service
// HOST:PORT) or to the service simulator (qv-servicesim) started on DUMP.
// With --faults the read runs for each fault mode of the simulator (every 5th
// reply spoiled) three times, each time beside a clean read of its own, and
// prints one line per mode: the median clean and faulty times, the spoiled
// replies, the resends and "ratio: X" (faulty / clean; goal at most 2): a
// spoiled reply should cost one resend, not a wait.
// After the clean read the USB read-out of a service engineer (every coil,
// then every register, one request per turn of its client slot) runs as the
// user runs it: the inverter goes on-line through its control bar (its
// status poll then runs on the main window's 300 ms tick, the on-line state
// manager on the 30 ms one), the program's forwarding buffer for USB shares
// the driver with it, and "Bulk Auslesen Start" is clicked in the read-out
// window (offscreen). It runs for N requests (--readout N, default 3000;
// "--readout all" the whole read-out, every coil and every register; 0
// leaves it out), all USB requests counted, the status polls too. After
// every block of 1000 of them, while the read-out's clock stands, a bare loop
// of as many register reads sends one request over its own socket to the
// same service as soon as the previous reply arrived: "readout ratio" is
// the median over the blocks of the read-out's time against its bare loop's
// (goal at most 2, "readout goal: met"; "readout ratio overall" is the same
// over all requests); the blocks take turns so that other work on the
// machine falls on both alike. The system calls, CPU time and waits per
// request of either side are printed beside it. With --faults the read-out
// runs again for each kind of spoiled reply (every 3rd reply spoiled), beside
// a clean read-out: a spoiled reply should cost one resend, not a time-out
// wait.
//
// Every value read is checked against DUMP (when a dump is given). Output: one
// "name: value" line each, the last one "ratio: X" (measured time / wire
// time). Exit code 0 when every parameter was read and matched, 1 otherwise.
//
// --generate N writes a definition of N parameters and a dump that fits it
// (serial model KT52, or with --usb a Modbus model) and exits.

#include "comm/ComPort.h"
#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/InvCommDriver.h"
#include "comm/PrivInv.h"
#include "common/DataFileCrc.h"
#include "common/ExecFlow.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "drivemodel/ReceptKind.h"
#include "shell/CommServices.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "comm/ModbusRtu.h"
#include "comm/RxTxBuff.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/StatesMngr.h"
#include "wizards/AsisUSBInfo.h"
#include "wizards/ui/frmAsisUSBInfo.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <QStringList>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <memory>
#include <optional>
#include <sys/resource.h>
#include <vector>

namespace {

void out(const QString& text) {
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}
void err(const QString& text) { std::fprintf(stderr, "%s\n", qPrintable(text)); }

// What the calling thread has used so far: its read and write system calls
// (of the whole process, from /proc/self/io, while the other threads idle),
// its CPU time and the times it went to sleep waiting.
struct TThreadCost {
    qint64 Syscalls = 0;
    double CpuUs = 0;
    qint64 Waits = 0;

    static TThreadCost Now() {
        TThreadCost c;
        QFile io(QStringLiteral("/proc/self/io"));
        if (io.open(QIODevice::ReadOnly))
            for (const QByteArray& line : io.readAll().split('\n'))
                if (line.startsWith("syscr:") || line.startsWith("syscw:"))
                    c.Syscalls += line.mid(6).trimmed().toLongLong();
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0) {
            c.CpuUs = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e6
                      + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
            c.Waits = usage.ru_nvcsw;
        }
        return c;
    }
    TThreadCost& operator+=(const TThreadCost& o) {
        Syscalls += o.Syscalls;
        CpuUs += o.CpuUs;
        Waits += o.Waits;
        return *this;
    }
    TThreadCost operator-(const TThreadCost& o) const {
        TThreadCost d;
        d.Syscalls = Syscalls - o.Syscalls;
        d.CpuUs = CpuUs - o.CpuUs;
        d.Waits = Waits - o.Waits;
        return d;
    }
};

double MedianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

int usage() {
    err(QStringLiteral(
        "usage: qv-readall-bench DEFINITION DUMP [--baud N] [--no-pace] [--port DEVICE]\n"
        "       qv-readall-bench DEFINITION DUMP --usb [--service HOST:PORT | --faults]\n"
        "                        [--readout N|all]\n"
        "       qv-readall-bench --generate N [--usb] DEFINITION DUMP"));
    return 2;
}

struct TOptions {
    QString Definition, Dump, Port, Service;
    int Baud = 4800;
    bool Pace = true;
    bool Usb = false;
    bool Faults = false;
    int Generate = 0;
    // Read-out requests; AllReadOut: the whole read-out.
    int ReadOut = 3000;
    static constexpr int AllReadOut = -1;
};

// The tools sit beside this one in the build (tools/<name>/<name>); the
// environment variable QV_TOOLS_DIR points elsewhere.
QString ToolPath(const QString& name) {
    const QString dir = qEnvironmentVariable("QV_TOOLS_DIR");
    if (!dir.isEmpty())
        return dir + QLatin1Char('/') + name + QLatin1Char('/') + name;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name
           + QLatin1Char('/') + name;
}

// Runs the scheduler's tick on WM_MYMSG_COMMMANAGERCALLBACK, as the main
// window does.
class TCallbackWindow : public QObject {
public:
    TCommServices* Comm = nullptr;
    bool event(QEvent* e) override {
        if (e->type() != WM_MYMSG_COMMMANAGERCALLBACK)
            return QObject::event(e);
        if (Comm && Comm->Manager())
            Comm->Manager()->TimerTick();
        return true;
    }
};

// Starts a tool and reads its first line ("pty: ..." or "port: ...").
std::unique_ptr<QProcess> StartTool(const QString& name, const QStringList& args,
                                    QString& firstLine) {
    auto tool = std::make_unique<QProcess>();
    tool->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool->start(ToolPath(name), args);
    if (!tool->waitForStarted(5000)) {
        err(QStringLiteral("cannot start %1: %2").arg(ToolPath(name), tool->errorString()));
        return nullptr;
    }
    while (!tool->canReadLine())
        if (!tool->waitForReadyRead(10000)) {
            err(QStringLiteral("%1 printed nothing").arg(name));
            return nullptr;
        }
    firstLine = QString::fromUtf8(tool->readLine()).trimmed();
    return tool;
}

void StopTool(std::unique_ptr<QProcess>& tool) {
    if (!tool)
        return;
    tool->terminate();
    if (!tool->waitForFinished(3000)) {
        tool->kill();
        tool->waitForFinished(3000);
    }
    tool.reset();
}

// --- Expected values ------------------------------------------------------------

// The values the dump holds, by the parameters' addresses.
class TExpected {
public:
    virtual ~TExpected() = default;
    virtual std::optional<qint64> ValueOf(const TInvParam* p, bool lsbFirst) const = 0;
};

class TSerialDump final : public TExpected {
public:
    explicit TSerialDump(const QString& file)
        : m_drive(m_quiet, QFileInfo(file).fileName(), {}, QFileInfo(file).absolutePath()) {}
    bool Ok() const { return m_drive.DumpKind() == TPrivInv::dkSerialMemory; }
    std::optional<qint64> ValueOf(const TInvParam* p, bool lsbFirst) const override {
        if (p->Desc().Size > 4)
            return 0;
        quint32 value = 0;
        for (int i = 0; i < p->Desc().Size; ++i) {
            const quint32 byte = m_drive.ImageByte(p->Address + i);
            if (lsbFirst)
                value |= byte << (8 * i);
            else
                value = (value << 8) | byte;
        }
        return qint32(value);
    }

private:
    // The dump is only read here: nothing is shown.
    TMainServices m_quiet;
    TPrivInv m_drive;
};

// The service simulator's dump: "slave A", "reg ADDR VALUE" (hex, the
// frame's address, that is the parameter's address - 1).
class TModbusDump final : public TExpected {
public:
    explicit TModbusDump(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return;
        int slave = 0;
        for (QString line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            line = line.section(QLatin1Char('#'), 0, 0).trimmed();
            const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (w.size() == 2 && w[0] == QLatin1String("slave"))
                slave = w[1].toInt();
            else if (w.size() == 3 && w[0] == QLatin1String("reg") && slave == 1)
                m_regs.insert(w[1].toInt(nullptr, 16), w[2].toInt(nullptr, 16));
        }
    }
    bool Ok() const { return !m_regs.isEmpty(); }
    std::optional<qint64> ValueOf(const TInvParam* p, bool) const override {
        const int frameAddress = p->Address - 1;
        if (p->Desc().Size > 4)
            return 0;
        if (!m_regs.contains(frameAddress))
            return std::nullopt;
        if (p->Desc().Size <= 2)
            return m_regs.value(frameAddress);
        if (!m_regs.contains(frameAddress + 1))
            return std::nullopt;
        return qint32(quint32(m_regs.value(frameAddress)) << 16
                      | quint32(m_regs.value(frameAddress + 1)));
    }

private:
    QHash<int, int> m_regs;
};

// The identifiers of the definition's parameters ("identifier=" lines), upper
// case; empty when the file cannot be read as text.
QSet<QString> ListedIdentifiers(const QString& definition) {
    QSet<QString> idents;
    QFile f(definition);
    if (!f.open(QIODevice::ReadOnly))
        return idents;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromLatin1(raw).trimmed();
        if (line.startsWith(QLatin1String("identifier="), Qt::CaseInsensitive))
            idents.insert(line.mid(11).trimmed().toUpper());
    }
    return idents;
}

// --- One run --------------------------------------------------------------------

struct TRunResult {
    bool Done = false;
    int Params = 0;
    int Read = 0;
    int Mismatches = 0;
    quint64 Exchanges = 0;
    quint64 TxBytes = 0, RxBytes = 0;
    double MeasuredMs = 0;
    // Requests resent because their reply arrived invalid (the driver's
    // count), and the USB requests sent during the read (sequence ids).
    quint64 Resends = 0;
    qint64 SeqBefore = 0, SeqAfter = 0;
    // Refusals the drive answered, each shown as an error box.
    int RefusalBoxes = 0;
    // The USB read-out after the read: requests sent (the status polls
    // among them), the time they took, whether it reached its end and the
    // lines it listed.
    qint64 ReadOutRequests = 0;
    double ReadOutMs = 0;
    bool ReadOutFinished = false;
    int ReadOutLines = 0;
    // Read-out requests resent because their reply arrived invalid.
    quint64 ReadOutResends = 0;
    // The bare loop's requests run between the read-out's blocks and their
    // time (negative: the service stopped answering it).
    qint64 BareRequests = 0;
    double BareMs = 0;
    // Each block's time, read-out and bare loop side by side.
    std::vector<double> ReadOutBlockMs, BareBlockMs;
    // What the bench's main thread spent on each side.
    TThreadCost ReadOutCost, BareCost;
};

// What the operation tools ask of the program: the bench's inverters, an
// open project, the read inverter selected.
class TBenchOperationOwner final : public TOperationOwner {
public:
    std::function<QList<TInverter*>()> List;
    TInverter* Active = nullptr;
    QList<TInverter*> Inverters() const override { return List(); }
    bool ProjectOpen() const override { return true; }
    TInverter* ActiveInverter() const override { return Active; }
};

// The USB read-out of the inverter for `requests` requests (counted by the
// link's sequence ids; TOptions::AllReadOut: to its end), as the user runs
// it: the inverter on-line with its status poll, the program's forwarding
// buffer on the driver, started in its window. `inverters` is the list the
// scheduler serves. `bare` (may be empty) runs the bare loop for a number of
// requests and answers its time: it runs after every block of the
// read-out's requests, for as many, while the read-out's clock stands, so
// that other work on the machine, which comes and goes, falls on both alike.
void RunReadOut(TInverter* inv, TDriverServiceLink* link, int requests, TRunResult& result,
                TInverterContext& context, std::vector<std::unique_ptr<TInverter>>& inverters,
                const std::function<double(int)>& bare) {
    if (!inv || !link || !TAsisUSBInfo::ServesClass(inv->InvClass())) {
        err(QStringLiteral("the USB read-out does not serve this inverter"));
        return;
    }
    // The program's forwarding buffer for USB requests of other stations: an
    // auxiliary inverter on the same driver whose client turn (slot 9) sends
    // nothing while no station forwards.
    auto buffer = std::make_unique<TInverter>(QStringLiteral("InvForFwdUsbBufs"), true, nullptr,
                                              context);
    buffer->IsForwarder = true;
    buffer->SetInvClass(eicMV52);
    buffer->AltClients().AcquireAltCommData(eacDistantControl, false)->OnTick = [] {};
    inverters.insert(inverters.begin(), std::move(buffer));

    // On-line through the control bar, with the main window's ticks.
    TOperationContext operation(context.Services());
    TBenchOperationOwner owner;
    owner.Active = inv;
    owner.List = [&inverters] {
        QList<TInverter*> list;
        for (const auto& i : inverters)
            list << i.get();
        return list;
    };
    operation.SetOwner(&owner);
    context.SetOperation(&operation);
    TStatesMngr states(operation);
    operation.SetStates(&states);
    QTimer fast;
    fast.setInterval(30);
    QObject::connect(&fast, &QTimer::timeout, [&states] { states.Tick(); });
    QTimer housekeeping;
    housekeeping.setInterval(300);
    QObject::connect(&housekeeping, &QTimer::timeout, [&operation, &context, inv] {
        context.Services().CountDownDeferredCalls(300);
        if (TInvControlBar* bar = operation.ControlBar(inv))
            bar->Tick(300);
    });
    fast.start();
    housekeeping.start();
    auto cleanUp = [&] {
        fast.stop();
        housekeeping.stop();
        context.SetOperation(nullptr);
        operation.SetStates(nullptr);
        operation.ReleaseOwner(&owner);
    };
    TInvControlBar* bar = operation.ControlBar(inv);
    if (!bar) {
        err(QStringLiteral("the inverter has no control bar"));
        cleanUp();
        return;
    }
    bar->btSimpleOnLineClick(nullptr);
    QElapsedTimer wait;
    wait.start();
    auto onLine = [inv] {
        return inv->OnLineModeValue() == eolmOnLine && !inv->HasReceptOfKind(erkReadAllAS);
    };
    while (!onLine() && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    if (!onLine()) {
        err(QStringLiteral("the inverter did not go on-line"));
        cleanUp();
        return;
    }
    {
        TfrmAsisUSBInfo::TContext windowContext;
        windowContext.Inverters = &context;
        windowContext.ActiveInverter = [inv] { return inv; };
        windowContext.InProject = [inv](const TInverter* i) { return i == inv; };
        TfrmAsisUSBInfo window(std::move(windowContext));
        window.show();
        auto* start = window.findChild<QPushButton*>(QStringLiteral("btDumpStart"));
        TAsisUSBInfo& readOut = window.ReadOut();
        if (!start || readOut.Inverter() != inv) {
            err(QStringLiteral("the read-out window did not bind to the inverter"));
            cleanUp();
            return;
        }
        // Every USB request from the click on counts, the inverter's status
        // polls among them.
        const qint32 seq0 = link->SeqCounter;
        const quint64 resends0 = inv->BoundCommDriver ? inv->BoundCommDriver->InvalidReplyResends : 0;
        constexpr int Block = 1000;
        QElapsedTimer timer;
        timer.start();
        QElapsedTimer all;
        all.start();
        double readOutMs = 0;
        qint32 blockStart = seq0;
        start->click();
        auto more = [&] {
            return (requests == TOptions::AllReadOut || link->SeqCounter - seq0 < requests)
                   && readOut.State() != TAsisUSBInfo::Finished && all.elapsed() < 1800000;
        };
        // The window's event loop as the program runs it: each turn waits
        // for its next event (QCoreApplication::processEvents would not wait,
        // and its busy turns would compete with the service for the CPU).
        QEventLoop loop;
        TThreadCost cost0 = TThreadCost::Now();
        // Ends the read-out's block and runs the bare loop for as many
        // requests.
        auto endBlock = [&] {
            const double blockMs = double(timer.nsecsElapsed()) / 1e6;
            readOutMs += blockMs;
            result.ReadOutCost += TThreadCost::Now() - cost0;
            const int n = link->SeqCounter - blockStart;
            const TThreadCost bare0 = TThreadCost::Now();
            const double ms = bare(n);
            result.BareCost += TThreadCost::Now() - bare0;
            result.BareMs = ms < 0 ? -1 : result.BareMs + ms;
            result.BareRequests += n;
            result.ReadOutBlockMs.push_back(blockMs);
            result.BareBlockMs.push_back(ms);
            blockStart = link->SeqCounter;
            cost0 = TThreadCost::Now();
            timer.restart();
        };
        while (more()) {
            loop.processEvents(QEventLoop::WaitForMoreEvents);
            if (bare && result.BareMs >= 0 && link->SeqCounter - blockStart >= Block)
                endBlock();
        }
        result.ReadOutRequests = link->SeqCounter - seq0;
        if (bare && result.BareMs >= 0 && link->SeqCounter - blockStart > 0)
            endBlock();
        else
            readOutMs += double(timer.nsecsElapsed()) / 1e6;
        result.ReadOutMs = readOutMs;
        result.ReadOutFinished = readOut.State() == TAsisUSBInfo::Finished;
        result.ReadOutLines = int(readOut.Lines().size());
        result.ReadOutResends =
            (inv->BoundCommDriver ? inv->BoundCommDriver->InvalidReplyResends : 0) - resends0;
        window.findChild<QPushButton*>(QStringLiteral("btDumpStop"))->click();
        window.close();
    }
    cleanUp();
}

// The service's own rate: register reads of slave 1 from register 0 on,
// over one socket of the bench's own to the same service, each sent as soon
// as the previous reply arrived;
// the time `requests` of them took, or a negative time when the service
// stopped answering.
double BareLoopMs(const QString& host, quint16 port, int requests) {
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(10000))
        return -1;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    TRxTxBuff rx(0, 4096);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < requests; ++i) {
        const TModbusRequest request = TModbusRtu::Read(1, i % 0x10000, 2);
        TRxTxBuff tx(256, 0);
        TDriverServiceLink::BuildUsbRequest(tx, 1, i + 1, request.Slave, 3000,
                                            quint16(request.ExpectedLen),
                                            quint16(request.Frame.size()), 0, request.Frame);
        tx.EndFrame();
        socket.write(tx.TxBytes());
        bool answered = false;
        while (!answered) {
            if (!socket.waitForReadyRead(5000))
                return -1;
            const QByteArray bytes = socket.readAll();
            rx.RxAppend(bytes.constData(), int(bytes.size()));
            rx.TakeRxFrames([&](TRxTxBuff& r) {
                answered = answered || r.Command() == TDriverServiceLink::CmdUsbReply;
            });
        }
    }
    return double(timer.nsecsElapsed()) / 1e6;
}

// Reads all actual settings of a freshly loaded inverter through the
// scheduler, the driver and the line (a serial device path, or the driver
// service at host:port), over the bench's services.
TRunResult ReadAll(TMainServices& services, const TOptions& o, const QString& device,
                   const QString& host, quint16 port, const TExpected* expected,
                   int readOutRequests = 0, bool againstBare = false) {
    TRunResult result;
    TCommInverterContext context{services}; // the inverters bind through the services below
    std::vector<std::unique_ptr<TInverter>> inverters;
    TCallbackWindow window;
    // The driver-service link's troubles stay off the status line.
    struct TQuietLink final : TServiceLinkOwner {
        bool LoggingAllowed() const override { return false; }
    } quietLink;
    TCommServices comm(
        services, TClock::System(),
        [&inverters] {
            QList<TInverter*> list;
            for (const auto& inv : inverters)
                list << inv.get();
            return list;
        },
        &window);
    window.Comm = &comm;
    context.SetComm(&comm);
    comm.CreateScheduler(false);
    if (o.Usb)
        comm.Manager()->CreateServiceLink(host, port, &quietLink);

    inverters.push_back(
        std::make_unique<TInverter>(QStringLiteral("Bench"), false, nullptr, context));
    TInverter* inv = inverters.back().get();
    if (!inv->LoadIdf(o.Definition)) {
        err(QStringLiteral("cannot load %1").arg(o.Definition));
        return result;
    }
    const bool usbModel = inv->UsesModbusRegisters();
    if (usbModel != o.Usb) {
        err(QStringLiteral("the definition's model is %1; use %2")
                .arg(usbModel ? QStringLiteral("a USB model") : QStringLiteral("a serial model"),
                     usbModel ? QStringLiteral("--usb") : QStringLiteral("no --usb")));
        return result;
    }
    if (!usbModel) {
        inv->ComPortParam->SetPrimaryAS(1);
        inv->OnBuiltInParamChanged(inv->ComPortParam, nullptr);
    }
    TInvCommDriver* driver = inv->BoundCommDriver;
    if (!driver) {
        err(QStringLiteral("the inverter got no driver"));
        return result;
    }
    if (!usbModel) {
        driver->Port()->SetPort(device);
        driver->BaudRate = o.Baud;
        if (o.Baud != 4800) {
            driver->Port()->SetBaudRate(brCustom);
            driver->Port()->SetCustomBaudRate(o.Baud);
        }
    } else {
        // Wait for the registration with the driver service.
        QElapsedTimer wait;
        wait.start();
        while (comm.Manager()->ServiceLink()->LinkState != TDriverServiceLink::lsRegistered
               && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        if (comm.Manager()->ServiceLink()->LinkState != TDriverServiceLink::lsRegistered) {
            err(QStringLiteral("no driver service at %1:%2").arg(host).arg(port));
            return result;
        }
    }

    QList<TInvParam*> params;
    // The parameters the definition file lists (the inverter's pseudo
    // parameters are in the read-all batch too, but the dump says nothing
    // about them).
    const QSet<QString> listed = ListedIdentifiers(o.Definition);
    for (TInvParam* p : inv->Params.Params)
        if (p->IsRegularParamForRead() && p->Address >= 0 &&
            (listed.isEmpty() || listed.contains(p->Desc().Ident.toUpper())))
            params << p;
    result.Params = int(params.size());

    const quint64 tasks0 = driver->TaskCounter();
    const quint64 resends0 = driver->InvalidReplyResends;
    // A refused request shows its box text on the status line too.
    auto listener = std::make_unique<QObject>();
    QObject::connect(&services, &TMainServices::statusLine, listener.get(), [&result](const QString& text) {
        if (text.contains(QLatin1String("unexpected CMD")))
            ++result.RefusalBoxes;
    });
    TDriverServiceLink* link = comm.Manager()->ServiceLink();
    result.SeqBefore = link ? link->SeqCounter : 0;
    QElapsedTimer timer;
    timer.start();
    inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
    const qint64 limitMs = 600000;
    while (inv->HasReceptOfKind(erkReadAllAS) && timer.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    result.MeasuredMs = double(timer.nsecsElapsed()) / 1e6;
    result.Done = !inv->HasReceptOfKind(erkReadAllAS);
    result.Exchanges = driver->TaskCounter() - tasks0;
    result.Resends = driver->InvalidReplyResends - resends0;
    result.SeqAfter = link ? link->SeqCounter : 0;
    listener.reset();
    result.TxBytes = driver->TxBytes;
    result.RxBytes = driver->RxBytes;

    const int family = inv->Family();
    const bool lsbFirst = family == 3 || family == 4 || family == 24;
    int unread = 0;
    for (const TInvParam* p : params) {
        if (!p->EELastRead.Valid) {
            if (++unread <= 10)
                err(QStringLiteral("not read: %1").arg(p->Desc().Ident));
            continue;
        }
        ++result.Read;
        if (!expected)
            continue;
        // The dump holds the drive's bytes; a signed parameter holds them
        // sign-extended, as the program reads them.
        const std::optional<qint64> raw = expected->ValueOf(p, lsbFirst);
        const std::optional<qint32> want =
            raw ? std::optional<qint32>(p->ReadValueOf(qint32(*raw))) : std::nullopt;
        if (!want || *want != p->EELastRead.Value) {
            if (++result.Mismatches <= 10)
                err(QStringLiteral("mismatch: %1 read %2, dump %3")
                        .arg(p->Desc().Ident)
                        .arg(p->EELastRead.Value)
                        .arg(want ? QString::number(*want) : QStringLiteral("-")));
        }
    }
    if (readOutRequests != 0) {
        std::function<double(int)> bare;
        if (againstBare)
            bare = [&host, port](int n) { return BareLoopMs(host, port, n); };
        RunReadOut(inv, link, readOutRequests, result, context, inverters, bare);
    }
    inverters.clear();
    comm.Free();
    return result;
}

// --- Generating a definition and its dump -----------------------------------------------

quint8 PatternByte(int i) { return quint8((i * 37 + 11) & 0xFF); }

bool WriteStampedDefinition(const QString& fileName, const QStringList& lines) {
    QSaveFile def(fileName);
    const QByteArray bytes = lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (!def.open(QIODevice::WriteOnly) || def.write(bytes) != bytes.size() || !def.commit())
        return false;
    QString error;
    if (!StampIdfCrc(fileName, false, &error)) {
        err(error);
        return false;
    }
    return true;
}

QStringList DefinitionHead(int count, const char* invClass) {
    return {QStringLiteral("Generated definition of %1 parameters for qv-readall-bench").arg(count),
            QStringLiteral("CRC=$00000000"), QString(), QStringLiteral("[inverter]"),
            QStringLiteral("class=") + QLatin1String(invClass), QStringLiteral("region=eu")};
}

QStringList ParamLines(const QString& ident, int address) {
    return {QString(),
            QStringLiteral("[parameter]"),
            QStringLiteral("identifier=") + ident,
            QStringLiteral("name=en \"Setting %1\"").arg(ident),
            QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0')),
            QStringLiteral("size=2"),
            QStringLiteral("rangelow=0"),
            QStringLiteral("rangehigh=65535")};
}

// A serial model (KT52) whose 2-byte parameters lie side by side from $0100,
// as a drive's settings do.
bool GenerateSerial(const TOptions& o) {
    QStringList lines = DefinitionHead(o.Generate, "KT52");
    for (int i = 0; i < o.Generate; ++i)
        lines << ParamLines(QStringLiteral("P%1").arg(i, 4, 10, QLatin1Char('0')), 0x100 + 2 * i);
    if (!WriteStampedDefinition(o.Definition, lines))
        return false;
    QByteArray data;
    for (int i = 0; i < 2 * o.Generate; ++i)
        data.append(char(PatternByte(i)));
    QSaveFile f(o.Dump);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write("; generated serial dump for qv-readall-bench\r\nAdr: $0100\r\n");
    for (qsizetype at = 0; at < data.size(); at += 32)
        f.write(data.mid(at, 32).toHex().toUpper() + "\r\n");
    return f.commit();
}

// The drive's own Modbus items that every Modbus inverter has besides its
// definition's (the program's built-in parameters, read with the others):
// the frequency command in registers 0000-0001 and the coils run/stop,
// direction, trip reset, store monitor and second motor, addresses as the
// frame carries them. Without them a read-all meets refusals (exception 02).
constexpr const char* BuiltInModbusItems =
    "# the drive's own items besides the definition's\n"
    "reg 0000 0000\nreg 0001 0000\n"
    "coil 0000 0\ncoil 0001 0\ncoil 0003 0\ncoil 0048 0\ncoil 0055 0\n";

// A Modbus/USB model (MQ52) with one register for each parameter.
bool GenerateUsb(const TOptions& o) {
    QStringList lines = DefinitionHead(o.Generate, "MQ52");
    QByteArray dump = "# generated Modbus dump for qv-readall-bench\nslave 1\n";
    dump += BuiltInModbusItems;
    for (int i = 0; i < o.Generate; ++i) {
        const int address = 0x1001 + i;
        lines << ParamLines(QStringLiteral("R%1").arg(i, 4, 10, QLatin1Char('0')), address);
        dump += QStringLiteral("reg %1 %2\n")
                    .arg(address - 1, 4, 16, QLatin1Char('0'))
                    .arg((i * 97 + 5) & 0xFFFF, 4, 16, QLatin1Char('0'))
                    .toLatin1();
    }
    if (!WriteStampedDefinition(o.Definition, lines))
        return false;
    QSaveFile f(o.Dump);
    return f.open(QIODevice::WriteOnly) && f.write(dump) == dump.size() && f.commit();
}

void Print(const TRunResult& r, double wireMs, const QString& mode) {
    out(QStringLiteral("mode: %1").arg(mode));
    out(QStringLiteral("parameters: %1").arg(r.Params));
    out(QStringLiteral("parameters read: %1").arg(r.Read));
    out(QStringLiteral("mismatches: %1").arg(r.Mismatches));
    out(QStringLiteral("exchanges: %1").arg(r.Exchanges));
    out(QStringLiteral("bytes to drive: %1").arg(r.TxBytes));
    out(QStringLiteral("bytes from drive: %1").arg(r.RxBytes));
    if (wireMs > 0)
        out(QStringLiteral("wire ms: %1").arg(wireMs, 0, 'f', 1));
}

} // namespace

int main(int argc, char** argv) {
    // The read-out window is shown offscreen unless a platform is named.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TOptions o;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        auto next = [&]() -> QString { return i + 1 < args.size() ? args[++i] : QString(); };
        if (a == QLatin1String("--baud"))
            o.Baud = next().toInt();
        else if (a == QLatin1String("--no-pace"))
            o.Pace = false;
        else if (a == QLatin1String("--port"))
            o.Port = next();
        else if (a == QLatin1String("--service"))
            o.Service = next();
        else if (a == QLatin1String("--usb"))
            o.Usb = true;
        else if (a == QLatin1String("--faults"))
            o.Faults = true;
        else if (a == QLatin1String("--generate"))
            o.Generate = next().toInt();
        else if (a == QLatin1String("--readout")) {
            const QString n = next();
            o.ReadOut = n == QLatin1String("all") ? TOptions::AllReadOut : n.toInt();
            if (o.ReadOut < 0 && o.ReadOut != TOptions::AllReadOut)
                return usage();
        }
        else if (a.startsWith(QLatin1String("--")))
            return usage();
        else
            files << a;
    }
    if (files.isEmpty() || files.size() > 2 || o.Baud <= 0)
        return usage();
    o.Definition = files.value(0);
    o.Dump = files.value(1);

    if (o.Generate > 0) {
        if (o.Dump.isEmpty())
            return usage();
        const bool ok = o.Usb ? GenerateUsb(o) : GenerateSerial(o);
        if (!ok)
            err(QStringLiteral("cannot write %1 / %2").arg(o.Definition, o.Dump));
        return ok ? 0 : 1;
    }
    if (o.Dump.isEmpty() && o.Port.isEmpty() && o.Service.isEmpty())
        return usage();

    // The services every run goes through; the developer trace stays off.
    TMainServices services;
    services.LoggingAllowed = false;
    std::unique_ptr<TExpected> expected;
    if (!o.Dump.isEmpty()) {
        if (o.Usb) {
            auto dump = std::make_unique<TModbusDump>(o.Dump);
            if (!dump->Ok()) {
                err(QStringLiteral("no registers of slave 1 in %1").arg(o.Dump));
                return 1;
            }
            expected = std::move(dump);
        } else {
            auto dump = std::make_unique<TSerialDump>(o.Dump);
            if (!dump->Ok()) {
                err(QStringLiteral("cannot read the serial dump %1").arg(o.Dump));
                return 1;
            }
            expected = std::move(dump);
        }
    }

    bool ok = true;
    auto judge = [&ok](const TRunResult& r) {
        ok = ok && r.Done && r.Read == r.Params && r.Mismatches == 0;
    };

    if (o.Usb) {
        if (o.Faults && !o.Service.isEmpty())
            return usage();
        // One read-all through the service simulator started with the extra
        // arguments, or through the running service of --service.
        auto runUsb = [&](const QStringList& simArgs, int readOut,
                          bool againstBare = true) -> std::optional<TRunResult> {
            QString host = QStringLiteral("127.0.0.1");
            quint16 port = 0;
            std::unique_ptr<QProcess> service;
            if (!o.Service.isEmpty()) {
                host = o.Service.section(QLatin1Char(':'), 0, 0);
                port = quint16(o.Service.section(QLatin1Char(':'), 1).toUInt());
            } else {
                QString line;
                service = StartTool(QStringLiteral("qv-servicesim"),
                                    QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                QStringLiteral("--dump"), o.Dump} + simArgs,
                                    line);
                if (!service || !line.startsWith(QLatin1String("port: ")))
                    return std::nullopt;
                port = quint16(line.mid(6).toUInt());
            }
            TRunResult r =
                ReadAll(services, o, {}, host, port, expected.get(), readOut, againstBare);
            const bool reachedEnd = readOut == TOptions::AllReadOut ? r.ReadOutFinished
                                                                    : r.ReadOutRequests >= readOut;
            if (readOut != 0 && (r.ReadOutRequests <= 0 || !reachedEnd)) {
                err(QStringLiteral("the read-out did not finish"));
                r.Done = false;
            } else if (readOut != 0 && againstBare) {
                const double bareMs = r.BareMs;
                if (bareMs <= 0 || r.BareRequests != r.ReadOutRequests) {
                    err(QStringLiteral("the bare loop did not finish"));
                    r.Done = false;
                } else {
                    const double readOutRate = double(r.ReadOutRequests) * 1000.0 / r.ReadOutMs;
                    const double bareRate = double(r.ReadOutRequests) * 1000.0 / bareMs;
                    out(QStringLiteral("readout requests: %1").arg(r.ReadOutRequests));
                    if (r.ReadOutFinished)
                        out(QStringLiteral("readout lines: %1 (the whole read-out)").arg(r.ReadOutLines));
                    out(QStringLiteral("readout ms: %1").arg(r.ReadOutMs, 0, 'f', 1));
                    out(QStringLiteral("readout requests/s: %1").arg(readOutRate, 0, 'f', 0));
                    out(QStringLiteral("bare ms: %1").arg(bareMs, 0, 'f', 1));
                    out(QStringLiteral("bare requests/s: %1").arg(bareRate, 0, 'f', 0));
                    // Per block of requests, read-out time against the bare
                    // loop's beside it; the median does not move with a
                    // burst of other work on the machine that falls on a
                    // few blocks.
                    std::vector<double> ratios;
                    for (size_t i = 0; i < r.ReadOutBlockMs.size() && i < r.BareBlockMs.size(); ++i)
                        if (r.BareBlockMs[i] > 0)
                            ratios.push_back(r.ReadOutBlockMs[i] / r.BareBlockMs[i]);
                    const double ratio = MedianOf(ratios);
                    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
                    out(QStringLiteral("readout ratio overall: %1").arg(bareRate / readOutRate, 0, 'f', 2));
                    out(QStringLiteral("readout blocks: %1, ratio from %2 to %3")
                            .arg(ratios.size())
                            .arg(ratios.empty() ? 0.0 : *low, 0, 'f', 2)
                            .arg(ratios.empty() ? 0.0 : *high, 0, 'f', 2));
                    const auto perRequest = [&r](const TThreadCost& c) {
                        const double n = double(r.ReadOutRequests);
                        return QStringLiteral("%1 read/write calls, %2 us CPU, %3 waits")
                            .arg(double(c.Syscalls) / n, 0, 'f', 1)
                            .arg(c.CpuUs / n, 0, 'f', 1)
                            .arg(double(c.Waits) / n, 0, 'f', 2);
                    };
                    out(QStringLiteral("readout per request: ") + perRequest(r.ReadOutCost));
                    out(QStringLiteral("bare per request: ") + perRequest(r.BareCost));
                    out(QStringLiteral("readout ratio: %1").arg(ratio, 0, 'f', 2));
                    out(QStringLiteral("readout goal: %1")
                            .arg(ratio <= 2.0 ? QStringLiteral("met") : QStringLiteral("missed")));
                }
            }
            StopTool(service);
            return r;
        };
        const std::optional<TRunResult> r = runUsb({}, o.ReadOut);
        if (!r)
            return 1;
        judge(*r);
        Print(*r, 0, QStringLiteral("usb"));
        out(QStringLiteral("error boxes: %1").arg(r->RefusalBoxes));
        // The generated model's dump holds every built-in register, so its
        // clean read shows no box; a definition and dump of the caller's own
        // may lack some, which is reported above but no failure.
        ok = ok && (o.Generate == 0 || r->RefusalBoxes == 0);
        out(QStringLiteral("measured ms: %1").arg(r->MeasuredMs, 0, 'f', 1));
        out(QStringLiteral("ms per exchange: %1")
                .arg(r->Exchanges ? r->MeasuredMs / double(r->Exchanges) : 0.0, 0, 'f', 2));
        if (o.Faults) {
            // Each fault mode is measured against clean reads of its own,
            // made in turn with its faulty reads (clean, faulty, clean, ...),
            // so that other work on the machine, which comes and goes, falls
            // on both sides alike; the medians are compared.
            constexpr int Rounds = 3;
            // The medians of `ms` over the rounds of a clean run and a run
            // with every `every`th reply spoiled the mode's way (`readOut`
            // read-out requests after the read-all); `onFaulty` sees each
            // faulty run. nullopt when a run did not start.
            auto sideBySide = [&](const QString& mode, int every, int readOut,
                                  double TRunResult::*ms,
                                  const std::function<void(const TRunResult&)>& onFaulty)
                -> std::optional<std::pair<double, double>> {
                std::vector<double> cleanMs, faultMs;
                for (int round = 0; round < Rounds; ++round) {
                    const std::optional<TRunResult> c = runUsb({}, readOut, false);
                    const std::optional<TRunResult> f =
                        runUsb({QStringLiteral("--fault"), mode, QStringLiteral("--fault-every"),
                                QString::number(every)},
                               readOut, false);
                    if (!c || !f)
                        return std::nullopt;
                    judge(*c);
                    judge(*f);
                    cleanMs.push_back((*c).*ms);
                    faultMs.push_back((*f).*ms);
                    onFaulty(*f);
                }
                return std::pair{MedianOf(cleanMs), MedianOf(faultMs)};
            };
            constexpr int Every = 5;
            // (A reply with a stale sequence id is dropped, not resent: its
            // exchange waits on, so it is no case of these.)
            for (const QString& mode : {QStringLiteral("short-frame"), QStringLiteral("huge-count"),
                                        QStringLiteral("bad-bytecount")}) {
                qint64 spoiled = 0;
                quint64 resends = 0;
                const auto medians =
                    sideBySide(mode, Every, 0, &TRunResult::MeasuredMs, [&](const TRunResult& f) {
                        // The simulator spoils every 5th reply it sends; the
                        // short frame comes before an intact reply and spoils
                        // nothing.
                        spoiled = mode == QLatin1String("short-frame")
                                      ? 0
                                      : f.SeqAfter / Every - f.SeqBefore / Every;
                        // A spoiled reply costs exactly one resend.
                        ok = ok && qint64(f.Resends) == spoiled;
                        resends = f.Resends;
                    });
                if (!medians)
                    return 1;
                const auto [clean, fault] = *medians;
                out(QStringLiteral("fault %1: clean ms %2, fault ms %3, spoiled replies %4, "
                                   "resends %5, ratio: %6 (goal at most 2)")
                        .arg(mode)
                        .arg(clean, 0, 'f', 1)
                        .arg(fault, 0, 'f', 1)
                        .arg(spoiled)
                        .arg(resends)
                        .arg(clean > 0 ? fault / clean : 0.0, 0, 'f', 2));
            }
            // The read-out from its window with every 3rd reply spoiled,
            // beside a clean read-out of as many requests: each spoiled reply
            // is resent at once.
            constexpr int ReadOutEvery = 3;
            constexpr int ReadOutRequests = 300;
            for (const QString& mode : {QStringLiteral("bad-bytecount"), QStringLiteral("empty-reply"),
                                        QStringLiteral("huge-count"), QStringLiteral("short-frame")}) {
                quint64 resends = 0;
                const auto medians = sideBySide(mode, ReadOutEvery, ReadOutRequests,
                                                &TRunResult::ReadOutMs,
                                                [&](const TRunResult& f) { resends = f.ReadOutResends; });
                if (!medians)
                    return 1;
                const auto [clean, fault] = *medians;
                out(QStringLiteral("readout fault %1: clean ms %2, fault ms %3, resends %4, "
                                   "ratio: %5 (goal at most 2)")
                        .arg(mode)
                        .arg(clean, 0, 'f', 1)
                        .arg(fault, 0, 'f', 1)
                        .arg(resends)
                        .arg(clean > 0 ? fault / clean : 0.0, 0, 'f', 2));
            }
        }
        return ok ? 0 : 1;
    }

    auto wireMs = [&o](const TRunResult& r) {
        return double(r.TxBytes + r.RxBytes) * 11.0 * 1000.0 / double(o.Baud);
    };
    if (!o.Port.isEmpty()) {
        const TRunResult r = ReadAll(services, o, o.Port, {}, 0, expected.get());
        judge(r);
        Print(r, wireMs(r), QStringLiteral("port ") + o.Port);
        out(QStringLiteral("measured ms: %1").arg(r.MeasuredMs, 0, 'f', 1));
        out(QStringLiteral("ratio: %1").arg(r.MeasuredMs / wireMs(r), 0, 'f', 3));
        return ok ? 0 : 1;
    }

    // Pacing off first: the software's own cost.
    auto run = [&](bool pace) -> std::optional<TRunResult> {
        QStringList toolArgs{QStringLiteral("--dump"), o.Dump, QStringLiteral("--baud"),
                             QString::number(o.Baud)};
        if (pace)
            toolArgs << QStringLiteral("--pace");
        QString line;
        std::unique_ptr<QProcess> tool = StartTool(QStringLiteral("qv-drivesim"), toolArgs, line);
        if (!tool || !line.startsWith(QLatin1String("pty: ")))
            return std::nullopt;
        const TRunResult r = ReadAll(services, o, line.mid(5), {}, 0, expected.get());
        StopTool(tool);
        return r;
    };
    const std::optional<TRunResult> unpaced = run(false);
    if (!unpaced)
        return 1;
    judge(*unpaced);
    if (!o.Pace) {
        Print(*unpaced, wireMs(*unpaced), QStringLiteral("unpaced"));
        out(QStringLiteral("measured ms: %1").arg(unpaced->MeasuredMs, 0, 'f', 1));
        out(QStringLiteral("ratio: %1").arg(unpaced->MeasuredMs / wireMs(*unpaced), 0, 'f', 3));
        return ok ? 0 : 1;
    }
    const std::optional<TRunResult> paced = run(true);
    if (!paced)
        return 1;
    judge(*paced);
    Print(*paced, wireMs(*paced), QStringLiteral("paced %1 baud 8E1").arg(o.Baud));
    out(QStringLiteral("software ms: %1").arg(unpaced->MeasuredMs, 0, 'f', 1));
    out(QStringLiteral("measured ms: %1").arg(paced->MeasuredMs, 0, 'f', 1));
    out(QStringLiteral("ratio: %1").arg(paced->MeasuredMs / wireMs(*paced), 0, 'f', 3));
    return ok ? 0 : 1;
}
