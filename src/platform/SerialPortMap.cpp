#include "platform/SerialPortMap.h"

#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

QString ComPortName(int comNumber) { return QStringLiteral("COM%1").arg(comNumber); }

namespace {

const QString kGroup = QStringLiteral("SerialPortMap");

QString keyOf(int n) { return ComPortName(n); }
QString stampKeyOf(int n) { return ComPortName(n) + QStringLiteral("Node"); }

// A pseudo-terminal's number is given to the next program that asks for one
// as soon as its holder closes it: a mapped /dev/pts/N may by now be another
// program's terminal. Such a device is known by its node: the device number
// and the time the node was made (its status-change time, which reading and
// writing leave alone). Empty for any other device and for a missing one.
QString nodeStamp(const QString& device) {
    if (!device.startsWith(QLatin1String("/dev/pts/")))
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(device).constData(), &st) != 0)
        return QStringLiteral("missing");
    return QStringLiteral("%1:%2.%3")
        .arg(quint64(st.st_rdev))
        .arg(qint64(st.st_ctim.tv_sec))
        .arg(qint64(st.st_ctim.tv_nsec));
}

// The map as stored: the device path of each assigned COM number, and for a
// pseudo-terminal the node it was mapped to.
struct TMapStore {
    TSettings& store;
    QString Device(int n) const { return store.StoredValue(kGroup, keyOf(n)).toString(); }
    QString Stamp(int n) const { return store.StoredValue(kGroup, stampKeyOf(n)).toString(); }
    void SetDevice(int n, const QString& device) {
        store.SetStoredValue(kGroup, keyOf(n), device);
        const QString stamp = nodeStamp(device);
        if (stamp.isEmpty())
            store.RemoveStored(kGroup, stampKeyOf(n));
        else
            store.SetStoredValue(kGroup, stampKeyOf(n), stamp);
    }
    void Remove(int n) {
        store.RemoveStored(kGroup, keyOf(n));
        store.RemoveStored(kGroup, stampKeyOf(n));
    }
};

bool validNumber(int n) { return n >= 1 && n <= TSerialPortMap::MaxComNumber; }

} // namespace

int ComNumberFromName(const QString& name) {
    static const QRegularExpression pattern(QStringLiteral("^COM ?([0-9]{1,2})$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = pattern.match(name.trimmed());
    if (!m.hasMatch())
        return 0;
    const int n = m.captured(1).toInt();
    return validNumber(n) ? n : 0;
}

TSerialPortMap::TSerialPortMap(TSettings& store, QString sysfsTtyRoot, QString devRoot)
    : m_store(store), m_sysfsRoot(std::move(sysfsTtyRoot)), m_devRoot(std::move(devRoot)) {}

QStringList TSerialPortMap::PresentDevices() const {
    static const QRegularExpression names(QStringLiteral("^tty(S|USB|ACM)[0-9]+$"));
    QStringList devices;
    const QDir root(m_sysfsRoot);
    for (const QString& entry : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        if (!names.match(entry).hasMatch())
            continue;
        const QString dir = root.filePath(entry);
        if (!QFileInfo::exists(dir + QStringLiteral("/device")))
            continue;
        if (entry.startsWith(QStringLiteral("ttyS"))) {
            QFile type(dir + QStringLiteral("/type"));
            if (type.open(QIODevice::ReadOnly) && type.readAll().trimmed() == "0")
                continue;
        }
        devices << QDir(m_devRoot).filePath(entry);
    }
    std::sort(devices.begin(), devices.end());
    return devices;
}

QString MappedSerialDevice(const TSettings& store, int comNumber) {
    if (!validNumber(comNumber))
        return QString();
    return store.StoredValue(kGroup, keyOf(comNumber)).toString();
}

QString TSerialPortMap::DevicePath(int comNumber) const { return MappedSerialDevice(m_store, comNumber); }

int TSerialPortMap::ComNumberOf(const QString& devicePath) const {
    if (devicePath.isEmpty())
        return 0;
    const QMap<QString, QVariant> map = m_store.StoredGroup(kGroup);
    for (int n = 1; n <= MaxComNumber; ++n)
        if (map.value(keyOf(n)).toString() == devicePath)
            return n;
    return 0;
}

bool TSerialPortMap::Assign(int comNumber, const QString& devicePath) {
    if (!validNumber(comNumber) || devicePath.isEmpty())
        return false;
    TMapStore store{m_store};
    for (int n = 1; n <= MaxComNumber; ++n)
        if (n != comNumber && store.Device(n) == devicePath)
            store.Remove(n);
    store.SetDevice(comNumber, devicePath);
    return true;
}

void TSerialPortMap::Remove(int comNumber) {
    if (!validNumber(comNumber))
        return;
    TMapStore{m_store}.Remove(comNumber);
}

int TSerialPortMap::Register(const QString& devicePath) {
    if (devicePath.isEmpty())
        return 0;
    if (const int known = ComNumberOf(devicePath))
        return known;
    TMapStore store{m_store};
    for (int n = 1; n <= MaxComNumber; ++n)
        if (store.Device(n).isEmpty()) {
            store.SetDevice(n, devicePath);
            return n;
        }
    return 0;
}

QList<std::pair<int, QString>> TSerialPortMap::Ports() {
    for (const QString& device : PresentDevices())
        Register(device);
    QList<std::pair<int, QString>> ports;
    const TMapStore store{m_store};
    for (int n = 1; n <= MaxComNumber; ++n) {
        const QString device = store.Device(n);
        if (device.isEmpty() || !QFileInfo::exists(device))
            continue;
        // A pseudo-terminal that is no longer the one mapped belongs to
        // another program now: it is not listed, so no scan opens it.
        const QString stamp = nodeStamp(device);
        if (!stamp.isEmpty() && stamp != store.Stamp(n))
            continue;
        ports.append({n, device});
    }
    return ports;
}

void GetSerialCommPorts(TSettings& store, QStringList& list) {
    list.clear();
    TSerialPortMap map(store);
    for (const auto& [n, device] : map.Ports())
        list << device << ComPortName(n);
}

bool IsComPortFree(const TSettings& store, const QString& port) {
    return IsSerialDeviceFree(port.startsWith(u'/') ? port : MappedSerialDevice(store, ComNumberFromName(port)));
}

bool IsSerialDeviceFree(const QString& device) {
    if (device.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(device).constData(),
                          O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false; // EBUSY: held in exclusive mode; or missing, or no permission
    bool free = true;
#ifdef TIOCGEXCL
    int exclusive = 0;
    // A privileged process can open a port held in exclusive mode; ask.
    if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive)
        free = false;
#endif
    if (free) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::flock(fd, LOCK_UN);
        else
            free = false;
    }
    ::close(fd);
    return free;
}

QString SerialOpenFailureReason(int error) {
    switch (error) {
    case 0:
    case -1:
        return {};
    case EBUSY:
#if EWOULDBLOCK != EBUSY
    case EWOULDBLOCK:
#endif
        return QStringLiteral("in use by another program");
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return QStringLiteral("the device is not there");
    case EACCES:
    case EPERM:
        return QStringLiteral("no permission to open it");
    default:
        return QString::fromLocal8Bit(std::strerror(error));
    }
}
