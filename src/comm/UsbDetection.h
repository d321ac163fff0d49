#pragma once

// USB device detection: the maker's USB drives and the USB-serial bridges
// through which serial drives are often attached. The present devices are
// listed at start and again whenever the system reports a USB device that
// arrived or left; each list is compared with the previous one. A maker drive
// that arrives asks the driver service to detect the Modbus addresses; one
// that leaves is reported and asks it to drop stale handles; a bridge that
// arrives or leaves asks for a serial port scan.
//
// The device list and the change reports come from a TUsbDeviceSource: on
// Linux libudev (enumeration, and a monitor whose socket is watched by the
// event loop); tests feed their own.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;
class TMainServices;

// The vendor and product ids the detection looks for.
struct TUsbIds {
    static constexpr qint32 MakerVendorId = 0x2E5C;
    static constexpr qint32 MakerProductId1 = 0x5101;
    static constexpr qint32 MakerProductId2 = 0x5102;
    static constexpr qint32 BridgeVendorId = 0x067B;
    static constexpr qint32 BridgeProductId = 0x2303;

    static bool IsMakerDrive(qint32 vid, qint32 pid) {
        return vid == MakerVendorId && (pid == MakerProductId1 || pid == MakerProductId2);
    }
    static bool IsBridge(qint32 vid, qint32 pid) { return vid == BridgeVendorId && pid == BridgeProductId; }
};

struct TUsbDeviceInfo {
    QString DevicePath; // the device's identity across enumerations
    qint32 Vid = 0;
    qint32 Pid = 0;
};

// Where the USB device list comes from.
class TUsbDeviceSource : public QObject {
    Q_OBJECT
public:
    explicit TUsbDeviceSource(QObject* parent = nullptr) : QObject(parent) {}
    ~TUsbDeviceSource() override = default;
    // Starts watching for arrivals and removals; false when the system
    // offers no notifications (the list is then read only at start).
    virtual bool Start() = 0;
    // The USB devices present now; nullopt when they cannot be listed.
    virtual std::optional<QList<TUsbDeviceInfo>> Enumerate() = 0;

signals:
    // A USB device arrived or left.
    void USBArrived();
    void USBRemoved();
};

// The source on libudev: USB devices ("usb" subsystem, "usb_device" type)
// with their idVendor and idProduct; a netlink monitor for their events.
class TUdevUsbSource : public TUsbDeviceSource {
    Q_OBJECT
public:
    explicit TUdevUsbSource(QObject* parent = nullptr);
    ~TUdevUsbSource() override;
    bool Start() override;
    std::optional<QList<TUsbDeviceInfo>> Enumerate() override;

private:
    void MonitorReadable();
    struct TUdev;
    std::unique_ptr<TUdev> m_udev;
    QSocketNotifier* m_notifier = nullptr;
};

// One enumerated device of interest.
struct TUSBWinResrcData {
    bool IsNew = true; // created by the current enumeration, not yet acted on
    qint32 Vid = 0;
    qint32 Pid = 0;
    QString DevicePath;
    bool Seen = false; // found again by the current enumeration
};

class TUsbDetection : public QObject {
    Q_OBJECT
public:
    // Traces and the status line go through `services`.
    TUsbDetection(std::unique_ptr<TUsbDeviceSource> source, TMainServices& services);
    ~TUsbDetection() override;

    // Binds the source's reports, starts it and runs the first enumeration.
    void Init();
    // Compares the present devices with the list and acts on the changes.
    void EnumerateUsbDevices();
    // A maker USB drive is attached.
    bool IsUSBInverterPresent() const;
    const QList<TUSBWinResrcData>& USBResources() const { return m_resources; }

signals:
    // A line for the message log (its owner passes it on).
    void MessageLogLine(const QString& line);
    // What a change leads to (nobody need listen).
    void MakerDriveArrived(); // detect the Modbus addresses
    void MakerDriveRemoved(); // drop the stale handles
    void BridgeChanged();     // scan the serial ports

private:
    void OnArrival();
    void OnRemove();
    void Log(const QString& line);

    std::unique_ptr<TUsbDeviceSource> m_source;
    TMainServices& m_services;
    QList<TUSBWinResrcData> m_resources;
    bool m_started = false;
};
