#pragma once

// Serial ports by their "COM n" numbers. The machine's serial devices
// (/dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM* that the kernel backs with a
// device) get a port number from 1 to 32 on first sight, and the map of
// numbers to device paths is kept in the settings store it is given (group
// "SerialPortMap" of the user's configuration), so a project keeps the port
// numbers it was made with.
//
// The store's group records may be read and written from the port-scanning
// thread: each access opens the user's configuration on its own.

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

class TSettings;

class TSerialPortMap {
public:
    static constexpr int MaxComNumber = 32;

    // sysfsTtyRoot and devRoot are the kernel's tty class folder and the
    // device folder; tests point them at a made-up tree.
    explicit TSerialPortMap(TSettings& store, QString sysfsTtyRoot = QStringLiteral("/sys/class/tty"),
                            QString devRoot = QStringLiteral("/dev"));

    // Device paths of the serial devices present, sorted by name. A ttyS
    // entry counts only when its port type is known (not "0"): the kernel
    // lists ttyS entries for absent standard ports too.
    QStringList PresentDevices() const;

    // The device mapped to port comNumber; empty when none.
    QString DevicePath(int comNumber) const;
    // The port number of a device; 0 when it has none.
    int ComNumberOf(const QString& devicePath) const;
    // Maps comNumber (1..32) to devicePath, taking the number from any device
    // that had it and the device from any number it had. False outside 1..32
    // or for an empty path.
    bool Assign(int comNumber, const QString& devicePath);
    void Remove(int comNumber);
    // The device's number; a device without one gets the lowest free number.
    // 0 when all 32 are taken.
    int Register(const QString& devicePath);

    // The ports that can be used now, by number: every present device (given
    // a number when it has none) and every mapped device file that exists. A
    // mapped pseudo-terminal (/dev/pts/N) counts only while it is the very
    // terminal that was mapped: its number, once freed, goes to whichever
    // program opens a terminal next.
    QList<std::pair<int, QString>> Ports();

private:
    TSettings& m_store;
    QString m_sysfsRoot;
    QString m_devRoot;
};

// The device the store maps to port comNumber; empty when none.
QString MappedSerialDevice(const TSettings& store, int comNumber);

// "COM3" for 3.
QString ComPortName(int comNumber);
// 3 for "COM3", "com3", "Com 3" or "COM 3"; 0 for anything else or a number
// outside 1..32.
int ComNumberFromName(const QString& name);

// Clears list and fills it with two lines per usable port: the device path
// and the port name ("COM3"), in port order.
void GetSerialCommPorts(TSettings& store, QStringList& list);

// Why a port did not open, from the system's error number: in use, gone or
// no permission; empty for 0 and -1 (no system error, e.g. a refusal of the
// open guard).
QString SerialOpenFailureReason(int error);

// Whether the port can be opened now: port is a port name ("COM3", mapped
// by the store) or a device path. False for a port without device, one that
// cannot be opened, one another program holds in exclusive mode or under an
// exclusive lock.
bool IsComPortFree(const TSettings& store, const QString& port);
// The same for a device path.
bool IsSerialDeviceFree(const QString& devicePath);
