/*
 * Turns libudev's view of the USB bus into signals about drives and bridges that came or went. The
 * source half wraps a netlink monitor and an enumeration; a monitor report carries no device
 * details upward, only the news that something arrived or left. The detection half answers either
 * report with a full enumeration and compares it with its own list, using the Seen and IsNew marks
 * of the entries. Init has to run first, since it connects the reports, starts the source and
 * builds the first list.
 */
#include "comm/UsbDetection.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"

#include <QSocketNotifier>

#include <libudev.h>

// --- libudev source -----------------------------------------------------------------

struct TUdevUsbSource::TUdev {
    udev* Context = nullptr;
    udev_monitor* Monitor = nullptr;
    // The monitor was created from the context, so it is released first. Either pointer may still
    // be null when creation failed or Start was not called.
    ~TUdev() {
        if (Monitor)
            udev_monitor_unref(Monitor);
        if (Context)
            udev_unref(Context);
    }
};

namespace {

// The monitor filter and the enumeration share these two values, so both look at the same set of
// devices. The device type leaves out the interfaces of a device, which the usb subsystem lists as
// separate entries.
constexpr char kSubsystem[] = "usb";
constexpr char kDeviceType[] = "usb_device";

// A hexadecimal id attribute of a device; -1 when it has none.
qint32 HexAttribute(udev_device* device, const char* name) {
    const char* text = udev_device_get_sysattr_value(device, name);
    if (!text)
        return -1;
    // Sysfs gives the id as hexadecimal text without a prefix, and trimming drops a line end. For
    // example "2e5c" becomes 11868 (0x2E5C), while text that is not a number gives -1, just like a
    // missing attribute.
    bool ok = false;
    const qint32 value = QString::fromLatin1(text).trimmed().toInt(&ok, 16);
    return ok ? value : -1;
}

// Pads to four digits as USB ids are usually written: 0x67B becomes "067B".
QString Hex4(qint32 value) { return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper(); }

} // namespace

TUdevUsbSource::TUdevUsbSource(QObject* parent) : TUsbDeviceSource(parent), m_udev(std::make_unique<TUdev>()) {
    // A null context is tolerated here: Start then answers false and Enumerate answers nullopt.
    m_udev->Context = udev_new();
}

// Defaulted here and not in the header because the unique_ptr needs the complete TUdev to delete
// it.
TUdevUsbSource::~TUdevUsbSource() = default;

bool TUdevUsbSource::Start() {
    // Without a context the answer is false; with a monitor already running it is true, and no
    // second monitor or notifier is made.
    if (!m_udev->Context || m_udev->Monitor)
        return m_udev->Monitor != nullptr;
    udev_monitor* monitor = udev_monitor_new_from_netlink(m_udev->Context, "udev");
    if (!monitor)
        return false;
    // The filter goes in before receiving is enabled, so that reports about other devices are not
    // queued first. On failure the local monitor is released and the member stays null, which lets
    // a later Start try again.
    if (udev_monitor_filter_add_match_subsystem_devtype(monitor, kSubsystem, kDeviceType) < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        return false;
    }
    m_udev->Monitor = monitor;
    // The monitor's socket is watched by the event loop: a report arrives as
    // soon as the system sends it, and nothing polls in between.
    m_notifier = new QSocketNotifier(qintptr(udev_monitor_get_fd(monitor)), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TUdevUsbSource::MonitorReadable);
    return true;
}

void TUdevUsbSource::MonitorReadable() {
    // Every report waiting is taken, so the notifier does not fire again
    // for one already read; each action is answered once.
    bool arrived = false;
    bool removed = false;
    while (udev_device* device = udev_monitor_receive_device(m_udev->Monitor)) {
        // The action may be null, hence the test before each comparison. Actions other than add
        // and remove set no flag and so cause no enumeration.
        const char* action = udev_device_get_action(device);
        if (action && qstrcmp(action, "add") == 0)
            arrived = true;
        else if (action && qstrcmp(action, "remove") == 0)
            removed = true;
        udev_device_unref(device);
    }
    // Three additions read in one go give a single signal. Nothing is lost by that, as the
    // receiver lists the devices afresh instead of counting reports.
    if (arrived)
        emit USBArrived();
    if (removed)
        emit USBRemoved();
}

std::optional<QList<TUsbDeviceInfo>> TUdevUsbSource::Enumerate() {
    if (!m_udev->Context)
        return std::nullopt;
    udev_enumerate* enumerate = udev_enumerate_new(m_udev->Context);
    if (!enumerate)
        return std::nullopt;
    QList<TUsbDeviceInfo> devices;
    if (udev_enumerate_add_match_subsystem(enumerate, kSubsystem) < 0 ||
        udev_enumerate_add_match_property(enumerate, "DEVTYPE", kDeviceType) < 0 ||
        udev_enumerate_scan_devices(enumerate) < 0) {
        udev_enumerate_unref(enumerate);
        return std::nullopt;
    }
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
        // The path belongs to the enumeration object, so it is copied into a QString before that
        // object is released.
        const char* path = udev_list_entry_get_name(entry);
        // A device can vanish between the scan and this call; it then yields null and is left out
        // of the list.
        udev_device* device = udev_device_new_from_syspath(m_udev->Context, path);
        if (!device)
            continue;
        const qint32 vid = HexAttribute(device, "idVendor");
        const qint32 pid = HexAttribute(device, "idProduct");
        // A device without readable ids is no device of interest.
        if (vid >= 0 && pid >= 0)
            devices.append({QString::fromLocal8Bit(path), vid, pid});
        udev_device_unref(device);
    }
    udev_enumerate_unref(enumerate);
    return devices;
}

// --- Detection ---------------------------------------------------------------------

TUsbDetection::TUsbDetection(std::unique_ptr<TUsbDeviceSource> source, TMainServices& services)
    : m_source(std::move(source)), m_services(services) {}

TUsbDetection::~TUsbDetection() {
    // The source goes with the detection; nothing it reports while it goes
    // reaches the detection's handlers.
    if (m_source)
        m_source->disconnect(this);
}

void TUsbDetection::Init() {
    // A second call does nothing, which keeps the signals from being connected twice.
    if (m_started || !m_source)
        return;
    m_started = true;
    connect(m_source.get(), &TUsbDeviceSource::USBArrived, this, &TUsbDetection::OnArrival);
    connect(m_source.get(), &TUsbDeviceSource::USBRemoved, this, &TUsbDetection::OnRemove);
    // Watching begins before the first enumeration, so a device plugged in between the two is
    // still reported. The enumeration runs whatever Start answers.
    m_source->Start();
    m_services.DebugTrace(QStringLiteral("Inital USB enumeration..."));
    EnumerateUsbDevices();
}

void TUsbDetection::OnArrival() {
    // Reached from the event loop: nothing may escape.
    try {
        m_services.DebugTrace(QStringLiteral("OnUsbDetection_Arrival"));
        EnumerateUsbDevices();
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 0);
    }
}

// Runs the same full comparison as an arrival; which devices left is found from the list, not from
// the signal.
void TUsbDetection::OnRemove() {
    try {
        m_services.DebugTrace(QStringLiteral("OnUsbDetection_Remove"));
        EnumerateUsbDevices();
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 0);
    }
}

void TUsbDetection::Log(const QString& line) {
    emit MessageLogLine(line);
}

void TUsbDetection::EnumerateUsbDevices() {
    // Works in two passes: the first marks the known entries that are still present and appends
    // unknown devices, the second walks the list to report and drop unmarked entries and to
    // announce new ones.
    m_services.DebugTrace(QStringLiteral("UsbEnumerateDevices start"));
    for (TUSBWinResrcData& entry : m_resources)
        entry.Seen = false;
    // Returns before the second pass, so the unmarked entries are not taken for disconnected
    // devices.
    if (!m_source) {
        Log(QStringLiteral("Internal error: Setup API failed1 - autodetection of USB inverter will be limited"));
        return;
    }
    const std::optional<QList<TUsbDeviceInfo>> devices = m_source->Enumerate();
    if (!devices) {
        Log(QStringLiteral("Internal error: Setup API failed2 - autodetection of USB inverter will be limited"));
    } else {
        for (const TUsbDeviceInfo& device : *devices) {
            m_services.DebugTrace(QStringLiteral("Entry:") + device.DevicePath);
            if (!TUsbIds::IsMakerDrive(device.Vid, device.Pid) && !TUsbIds::IsBridge(device.Vid, device.Pid))
                continue;
            m_services.DebugTrace(QStringLiteral("-USBConns- Entry of interest: ") + device.DevicePath);
            bool taken = false;
            for (TUSBWinResrcData& entry : m_resources) {
                if (entry.DevicePath != device.DevicePath)
                    continue;
                // An entry can be claimed once per run. If two devices share a path, the first
                // claims the entry, and the second finds it already marked, is traced as a
                // duplicate and gets an entry of its own.
                if (!entry.Seen) {
                    entry.Seen = true;
                    taken = true;
                    break;
                }
                m_services.DebugTrace(
                    QStringLiteral("-USBConns- USBConn duplicated DevicePath \"%1\" ??").arg(device.DevicePath));
            }
            if (!taken) {
                // Marked both new and seen: seen keeps the second pass from removing it, new makes
                // that pass announce it.
                m_resources.append({true, device.Vid, device.Pid, device.DevicePath, true});
                m_services.DebugTrace(QStringLiteral("-USBConns- New added;"));
            }
        }
    }
    // From the last entry to the first: the gone are reported and removed,
    // the new are acted on.
    for (qsizetype i = m_resources.size() - 1; i >= 0; --i) {
        TUSBWinResrcData& entry = m_resources[i];
        // Worked out before the removal below, after which the reference to the entry is no longer
        // valid.
        const bool maker = TUsbIds::IsMakerDrive(entry.Vid, entry.Pid);
        if (!entry.Seen) {
            m_services.DebugTrace(QStringLiteral("-USBConns- Disconnected: %1; Vid=%2; Pid=%3;")
                                      .arg(entry.DevicePath, Hex4(entry.Vid), Hex4(entry.Pid)));
            // Walking backwards keeps the remaining indexes right: removing entry 2 shifts only
            // entries already handled. The removal precedes the signal, so a directly connected
            // listener already sees the list without the device.
            m_resources.removeAt(i);
            if (maker) {
                m_services.ShowStatusMsg(GetMLText(mlUSBInvDisconn), 1, 0);
                emit MakerDriveRemoved();
            } else {
                emit BridgeChanged();
            }
        } else if (entry.IsNew) {
            // Cleared so that the next enumeration does not announce the same device again.
            entry.IsNew = false;
            if (maker) {
                emit MakerDriveArrived();
            } else {
                emit BridgeChanged();
            }
        }
    }
}

bool TUsbDetection::IsUSBInverterPresent() const {
    // The vendor id is enough here, because the list takes in only maker drives with a known
    // product id and bridges, which have another vendor id.
    for (const TUSBWinResrcData& entry : m_resources)
        if (entry.Vid == TUsbIds::MakerVendorId)
            return true;
    return false;
}
