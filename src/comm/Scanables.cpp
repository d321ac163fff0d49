/*
 * Finds out which serial ports can be opened without blocking the thread that asks. RequestScan
 * counts the request, sets a flag in the shared state and queues Run on the worker thread. Run
 * lists the ports, has them probed one after another on short-lived threads with a time limit, and
 * posts progress and result back as queued calls. OnScanFinished then replaces the result lists on
 * the scanner's own thread and emits ScanDone. Probe threads share ownership of TShared, so one
 * that hangs can outlive the scanner.
 */
#include "comm/Scanables.h"

#include "comm/ComPort.h"
#include "comm/SerialProtocol.h"
#include "common/MainServices.h"
#include "platform/SerialPortMap.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <cerrno>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The group a device file belongs to ("dialout"); empty when unknown.
QString DeviceGroup(const QString& device) {
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return {};
    // An id without a name in the group database is given as a number, so the answer is empty only
    // when stat fails.
    if (const group* g = ::getgrgid(st.st_gid); g && g->gr_name)
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(st.st_gid);
}

QString UserName() {
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name)
        return QString::fromLocal8Bit(pw->pw_name);
    // Left for the shell to expand: the name ends up in the usermod command shown to the user.
    return QStringLiteral("$USER");
}

QString ScanName(int comNumber) { return QStringLiteral("com%1").arg(comNumber); }

} // namespace

QList<TScanPortEntry> SystemSerialPorts(TSettings& store) {
    QList<TScanPortEntry> entries;
    TSerialPortMap map(store);
    for (const auto& [number, device] : map.Ports())
        entries.append({number, device});
    return entries;
}

TScannedPort ProbeSerialPort(const TScanPortEntry& port, int holdMs) {
    TScannedPort result;
    result.ComNumber = port.ComNumber;
    result.Device = port.Device;
    TComPort com;
    SetSerialPortDefaults(com);
    com.SetEvents({});
    com.SetRestoreOnClose(true);
    com.SetPort(port.Device);
    try {
        // Only EComPort is turned into a state here. Any other exception leaves the function, and
        // the probe thread in ProbeBounded lists the port as failed.
        com.OpenPort();
    } catch (const EComPort& e) {
        switch (e.SystemError()) {
        case EACCES:
        case EPERM:
            result.State = TPortScanState::NoAccess;
            result.Group = DeviceGroup(port.Device);
            result.Reason = QStringLiteral("no permission to open it (the device belongs to group \"%1\")")
                                .arg(result.Group);
            break;
        case EBUSY:
            result.State = TPortScanState::InUse;
            result.Reason = QStringLiteral("in use by another program");
            break;
        default:
            result.State = TPortScanState::Failed;
            result.Reason = e.message();
            break;
        }
        return result;
    }
    // The hold counts towards the probe's time limit. The defaults leave ample room (100 of 3000
    // ms), but a hold as long as ProbeTimeoutMs would list every port that opens as hung.
    if (holdMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    // Closed explicitly, so that a port that opens but fails to close is listed as Failed and not
    // as Openable.
    try {
        com.ClosePort();
    } catch (const EQvError& e) {
        result.State = TPortScanState::Failed;
        result.Reason = QStringLiteral("could not be closed: ") + e.message();
        return result;
    }
    result.State = TPortScanState::Openable;
    return result;
}

// --- The worker -----------------------------------------------------------------------------

struct TScanables::TShared {
    // Lister and Probe are set before the worker thread starts and not changed afterwards, so they
    // are read without a lock.
    TLister Lister;
    TProbe Probe;
    std::atomic<bool> ScanRequested{false};
    std::atomic<qint32> RequestCount{0};
    std::atomic<bool> Terminated{false};
    std::atomic<int> HoldMs{DefaultHoldMs};
    std::atomic<int> ProbeTimeoutMs{DefaultProbeTimeoutMs};
    // Devices whose probe has not come back yet: they are not tried again
    // while it hangs.
    std::mutex BusyMutex;
    QSet<QString> BusyDevices;
};

class TScanables::TWorker : public QObject {
public:
    TWorker(std::shared_ptr<TShared> shared, TScanables* owner) : m_shared(std::move(shared)), m_owner(owner) {}

    void Run() {
        TShared& s = *m_shared;
        // Each request queues its own Run, but the first one to clear the flag serves them all. If
        // requests 2 and 3 arrive during scan 1, the next Run reads count 3 and reports it, and
        // the one after that returns here.
        if (s.Terminated || !s.ScanRequested.exchange(false))
            return; // collapsed into a scan that ran or runs already
        // Read after the flag is cleared and before the ports are listed: every request counted
        // here gets a list made after it was asked for, and a later one has set the flag again.
        const qint32 scanning = s.RequestCount.load();
        QList<TScanPortEntry> entries;
        try {
            entries = s.Lister ? s.Lister() : QList<TScanPortEntry>();
        } catch (...) {
            entries.clear(); // an unreadable port list is an empty scan
        }
        QList<TScannedPort> result;
        for (const TScanPortEntry& entry : entries) {
            // Leaving here posts no result, so ScanDone is not emitted for a scan that was cut
            // short.
            if (s.Terminated)
                return;
            const QString name = ScanName(entry.ComNumber);
            ToOwner([name](TScanables& owner) {
                owner.OnPortTried(name, QStringLiteral("Trying to open %1...").arg(name));
            });
            const TScannedPort port = ProbeBounded(entry);
            const QString trace = port.State == TPortScanState::Openable
                                      ? QStringLiteral("...opened succesfuly")
                                      : QStringLiteral("...could not be opened: ") + port.Reason;
            ToOwner([name, trace](TScanables& owner) { owner.OnPortTried(name, trace); });
            result.append(port);
        }
        if (s.Terminated)
            return;
        ToOwner([result, scanning](TScanables& owner) { owner.OnScanFinished(result, scanning); });
    }

private:
    template <class F>
    void ToOwner(F call) {
        // Posted with the scanner as context object: Qt runs the call on the scanner's thread and
        // drops it if the scanner is destroyed first.
        TScanables* owner = m_owner;
        QMetaObject::invokeMethod(owner, [owner, call] { call(*owner); }, Qt::QueuedConnection);
    }

    // The probe on a thread of its own, waited for at most ProbeTimeoutMs: a
    // device that hangs in open or close holds that thread, not the scan.
    TScannedPort ProbeBounded(const TScanPortEntry& entry) {
        TShared& s = *m_shared;
        TScannedPort hung;
        hung.ComNumber = entry.ComNumber;
        hung.Device = entry.Device;
        hung.State = TPortScanState::Hung;
        {
            std::lock_guard lock(s.BusyMutex);
            // Without this check each scan would leave one more thread stuck on the same device
            // and wait out the full time limit again.
            if (s.BusyDevices.contains(entry.Device)) {
                hung.Reason = QStringLiteral("still not answering since an earlier scan");
                return hung;
            }
            s.BusyDevices.insert(entry.Device);
        }
        struct TSlot {
            std::mutex Mutex;
            std::condition_variable Done;
            bool Finished = false;
            TScannedPort Result;
        };
        // Shared by both threads, because after a timeout this function returns while the probe
        // may still write its result.
        auto slot = std::make_shared<TSlot>();
        const int hold = s.HoldMs;
        std::thread([shared = m_shared, slot, entry, hold] {
            TScannedPort port;
            // An exception that left a detached thread would end the program, and the device would
            // stay marked as busy.
            try {
                port = shared->Probe(entry, hold);
            } catch (...) {
                port.ComNumber = entry.ComNumber;
                port.Device = entry.Device;
                port.State = TPortScanState::Failed;
                port.Reason = QStringLiteral("the probe failed");
            }
            {
                // The mark is removed before the result is handed over, so a scan that follows at
                // once does not take a port that answered for a hanging one.
                std::lock_guard lock(shared->BusyMutex);
                shared->BusyDevices.remove(entry.Device);
            }
            std::lock_guard lock(slot->Mutex);
            slot->Result = port;
            slot->Finished = true;
            slot->Done.notify_all();
        }).detach();
        const int timeout = s.ProbeTimeoutMs;
        std::unique_lock lock(slot->Mutex);
        // The predicate covers a probe that finished before the wait began as well as spurious
        // wakeups.
        if (slot->Done.wait_for(lock, std::chrono::milliseconds(timeout), [&] { return slot->Finished; }))
            return slot->Result;
        hung.Reason = QStringLiteral("no answer within %1 ms; abandoned").arg(timeout);
        return hung;
    }

    std::shared_ptr<TShared> m_shared;
    TScanables* m_owner;
};

// --- Main-thread side ------------------------------------------------------------------------

TScanables::TScanables(TMainServices& services, TLister lister, TProbe probe, bool start,
                       const TScanablesOwner* owner, QObject* parent)
    : QObject(parent), m_services(services), m_owner(owner), m_shared(std::make_shared<TShared>()) {
    qRegisterMetaType<TScannedPort>();
    m_shared->Lister = std::move(lister);
    m_shared->Probe = std::move(probe);
    m_thread.setObjectName(QStringLiteral("PortScan"));
    m_worker = new TWorker(m_shared, this);
    // The worker has no parent, since Qt does not move an object with a parent to another thread;
    // the destructor therefore deletes it.
    m_worker->moveToThread(&m_thread);
    if (start)
        m_thread.start();
}

TScanables::~TScanables() {
    Terminate();
    // The worker must be out of Run before it is deleted. A probe wait in progress is not cut
    // short, so this can take up to ProbeTimeoutMs.
    m_thread.wait(); // a scan stops at the next port; a hung port holds only its probe
    delete m_worker;
}

qint32 TScanables::RequestScan() {
    // Counted before the flag is set, so a worker that sees the flag also sees this number. If the
    // thread is not running, the request is numbered but never becomes done.
    const qint32 request = ++m_shared->RequestCount;
    m_shared->ScanRequested = true;
    m_shared->HoldMs = HoldMs;
    m_shared->ProbeTimeoutMs = ProbeTimeoutMs;
    if (m_thread.isRunning())
        QMetaObject::invokeMethod(m_worker, [worker = m_worker] { worker->Run(); }, Qt::QueuedConnection);
    return request;
}

void TScanables::Terminate() {
    m_shared->Terminated = true;
    m_thread.quit();
}

// Called twice for each port, before the probe and with its outcome, so ScanProgress is emitted
// twice with the same name.
void TScanables::OnPortTried(const QString& port, const QString& trace) {
    m_currentPort = port;
    m_services.DebugTrace(trace);
    emit ScanProgress(port);
}

void TScanables::OnScanFinished(const QList<TScannedPort>& ports, qint32 request) {
    // The result may have been queued before Terminate was called.
    if (m_shared->Terminated)
        return;
    m_currentPort.clear();
    m_services.DebugTrace(QStringLiteral("ScanableDone"));
    m_ports = ports;
    // With COM1 openable and COM3 held by the owner, the list becomes 1, 3, while m_ports still
    // shows COM3 as in use.
    m_openablePorts.clear();
    for (const TScannedPort& port : ports)
        if (port.State == TPortScanState::Openable)
            m_openablePorts.append(port.ComNumber);
    // A port this program holds open counts as present, although the scan
    // could not open it.
    if (m_owner)
        for (int number : m_owner->PortsInUse())
            if (!m_openablePorts.contains(number))
                m_openablePorts.append(number);
    // The message appears once per device for the scanner's lifetime, however often scans repeat.
    for (const TScannedPort& port : ports) {
        if (port.State != TPortScanState::NoAccess || m_accessReported.contains(port.Device))
            continue;
        m_accessReported.insert(port.Device);
        const QString group = port.Group.isEmpty() ? QStringLiteral("dialout") : port.Group;
        m_services.ShowStatusMsg(
            QStringLiteral("Serial port COM%1 (%2) cannot be opened: %3. To get access, add your user to the "
                           "group \"%4\" (for example: sudo usermod -a -G %4 %5) and log in again.")
                .arg(port.ComNumber)
                .arg(port.Device, port.Reason, group, UserName()),
            1, 0);
    }
    // Set after the lists and before the signal, so slots of ScanDone find the new result and
    // IsScanDone already true.
    m_doneRequest = qMax(m_doneRequest, request);
    emit ScanDone(m_doneRequest);
}
