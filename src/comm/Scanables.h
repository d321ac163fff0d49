#pragma once

// Serial port scanning: on request, a worker thread finds out which serial
// ports of the computer can be opened now. The result lists every port with
// its state; OpenablePorts() holds the openable port numbers completed with
// the ports this program's drivers hold open (its owner's answer).
//
// Requests collapse: requests made while a scan waits or runs lead to one
// further scan, whose completion covers all of them. The worker never blocks
// the main thread: results come back as queued calls, and a port that hangs
// on open or close is abandoned after ProbeTimeoutMs and listed as hung.
//
// A port is opened the way the serial component opens it: exclusively, so a
// port another program holds is seen as in use and never disturbed; the line
// settings and modem lines are put back before it is closed again.

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class TMainServices;
class TSettings;

enum class TPortScanState {
    Openable,
    InUse,    // another program (or this one) holds it
    NoAccess, // the user may not open it
    Failed,   // no device, or it refused to open
    Hung,     // no answer within the time allowed; abandoned
};

struct TScanPortEntry {
    int ComNumber = 0;
    QString Device; // the device path
};

struct TScannedPort {
    int ComNumber = 0;
    QString Device;
    TPortScanState State = TPortScanState::Failed;
    QString Reason; // why it is not openable; empty when it is
    QString Group;  // NoAccess: the group the device belongs to
};
Q_DECLARE_METATYPE(TScannedPort)

// The serial ports of the system by their port numbers ("COM" n): the
// devices present (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*) and the devices
// of the port map kept in `store`; new devices get a number in that map.
// Runs on the scanning thread.
QList<TScanPortEntry> SystemSerialPorts(TSettings& store);
// Opens the port exclusively with the standard line settings, holds it for
// holdMs and closes it, putting back what it changed.
TScannedPort ProbeSerialPort(const TScanPortEntry& port, int holdMs);

// What the scanner asks of its owner.
class TScanablesOwner {
public:
    virtual ~TScanablesOwner() = default;
    // The ports this program's drivers hold open (asked when a scan ends).
    virtual QList<int> PortsInUse() const = 0;
};

class TScanables : public QObject {
    Q_OBJECT
public:
    using TLister = std::function<QList<TScanPortEntry>()>;
    using TProbe = std::function<TScannedPort(const TScanPortEntry&, int holdMs)>;

    static constexpr int DefaultHoldMs = 100;
    static constexpr int DefaultProbeTimeoutMs = 3000;

    // `lister` runs on the worker thread (the program's lists the ports of
    // the session's port map: SystemSerialPorts), `probe` on a thread of its
    // own per port. With `start` false (the service instance) no scan ever
    // runs. `owner` (nullptr: none, no port is held) answers while the
    // scanner lives.
    TScanables(TMainServices& services, TLister lister, TProbe probe = ProbeSerialPort, bool start = true,
               const TScanablesOwner* owner = nullptr, QObject* parent = nullptr);
    // Stops the worker and waits for it (a scan stops at the next port).
    ~TScanables() override;

    // Asks for a scan; answers the request number.
    qint32 RequestScan();
    // Whether the scan that covers the request has finished and its result
    // has arrived here.
    bool IsScanDone(qint32 request) const { return request <= m_doneRequest; }
    // Tells the worker to stop (no wait); no scan finishes afterwards.
    void Terminate();
    bool Running() const { return m_thread.isRunning(); }

    // The result of the last finished scan.
    const QList<TScannedPort>& Ports() const { return m_ports; }
    // The openable port numbers, with the owner's ports in use added.
    const QList<int>& OpenablePorts() const { return m_openablePorts; }
    // The port the scan is trying; empty between scans.
    const QString& CurrentPort() const { return m_currentPort; }

    // Settings of the scan; change them before the first request.
    int HoldMs = DefaultHoldMs;
    int ProbeTimeoutMs = DefaultProbeTimeoutMs;

signals:
    // The scan tries the port (lower-case "comN").
    void ScanProgress(const QString& currentPort);
    // The scan covering requests up to `doneRequest` has finished.
    void ScanDone(qint32 doneRequest);

private:
    struct TShared;
    class TWorker;
    void OnPortTried(const QString& port, const QString& trace);
    void OnScanFinished(const QList<TScannedPort>& ports, qint32 request);

    TMainServices& m_services;
    const TScanablesOwner* m_owner = nullptr;
    std::shared_ptr<TShared> m_shared;
    QThread m_thread;
    TWorker* m_worker = nullptr;
    qint32 m_doneRequest = 0;
    QList<TScannedPort> m_ports;
    QList<int> m_openablePorts;
    QString m_currentPort;
    QSet<QString> m_accessReported; // devices whose missing access was told
};
