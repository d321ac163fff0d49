#include "platform/SerialPortMap.h"
#include "common/Settings.h"
#include "support/QvTest.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One pseudo-terminal pair; the slave stands for a serial device.
struct TPty {
    int master = -1;
    QString slave;
    TPty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0)
            slave = QString::fromLocal8Bit(ptsname(master));
    }
    ~TPty() {
        if (master >= 0)
            ::close(master);
    }
};

} // namespace

class tst_SerialPortMap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void comNames_data();
    void comNames();
    void presentDevicesFromSysfs();
    void numbersAreKeptAcrossRuns();
    void assignMovesNumberAndDevice();
    void registerFillsLowestFreeUpTo32();
    void serialCommPortsListsRegisteredPty();
    void reusedPtyNumberIsNotListed();
    void comPortFree_data();
    void comPortFree();
    void mapLivesInTheGivenStore();

private:
    QTemporaryDir m_config;
    // The user's default configuration, as a store of its own.
    TSettings m_store;
    QTemporaryDir m_sys;
    QTemporaryDir m_dev;
};

void tst_SerialPortMap::initTestCase() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_config.path());
    // A made-up kernel tty class: entries with and without a backing device.
    QDir sys(m_sys.path());
    for (const char* dir : {"ttyS0/device", "ttyS1/device", "ttyUSB0/device", "ttyACM3/device",
                            "ttyUSB1", "tty5/device", "ttyUSBx/device"})
        QVERIFY(sys.mkpath(QString::fromLatin1(dir)));
    qvtest::WriteFile(m_sys, QStringLiteral("ttyS0/type"), "0\n");
    qvtest::WriteFile(m_sys, QStringLiteral("ttyS1/type"), "4\n");
    for (const char* dev : {"ttyS1", "ttyUSB0", "ttyACM3"})
        qvtest::WriteFile(m_dev, QString::fromLatin1(dev), QByteArray());
}

void tst_SerialPortMap::init() {
    QSettings s(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
    s.remove(QStringLiteral("SerialPortMap"));
}

void tst_SerialPortMap::comNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("number");
    QTest::newRow("upper") << "COM3" << 3;
    QTest::newRow("lower") << "com12" << 12;
    QTest::newRow("combo text") << "Com 32" << 32;
    QTest::newRow("zero") << "COM0" << 0;
    QTest::newRow("too high") << "COM33" << 0;
    QTest::newRow("device path") << "/dev/ttyS0" << 0;
    QTest::newRow("empty") << "" << 0;
}

void tst_SerialPortMap::comNames() {
    QFETCH(QString, name);
    QFETCH(int, number);
    QCOMPARE(ComNumberFromName(name), number);
    if (number)
        QCOMPARE(ComNumberFromName(ComPortName(number)), number);
}

void tst_SerialPortMap::presentDevicesFromSysfs() {
    TSerialPortMap map(m_store, m_sys.path(), m_dev.path());
    const QDir dev(m_dev.path());
    QCOMPARE(map.PresentDevices(),
             (QStringList{dev.filePath("ttyACM3"), dev.filePath("ttyS1"), dev.filePath("ttyUSB0")}));
}

void tst_SerialPortMap::numbersAreKeptAcrossRuns() {
    const QDir dev(m_dev.path());
    {
        TSerialPortMap map(m_store, m_sys.path(), m_dev.path());
        // An adapter seen before and unplugged now keeps COM1.
        QVERIFY(map.Assign(1, dev.filePath("ttyUSB9")));
        const auto ports = map.Ports();
        QCOMPARE(ports, (QList<std::pair<int, QString>>{{2, dev.filePath("ttyACM3")},
                                                        {3, dev.filePath("ttyS1")},
                                                        {4, dev.filePath("ttyUSB0")}}));
    }
    TSerialPortMap again(m_store, m_sys.path(), m_dev.path());
    QCOMPARE(again.ComNumberOf(dev.filePath("ttyUSB0")), 4);
    QCOMPARE(again.DevicePath(1), dev.filePath("ttyUSB9"));
    QCOMPARE(again.Ports().size(), 3);
}

void tst_SerialPortMap::assignMovesNumberAndDevice() {
    TSerialPortMap map(m_store, m_sys.path(), m_dev.path());
    QVERIFY(map.Assign(3, QStringLiteral("/dev/ttyA")));
    QVERIFY(map.Assign(4, QStringLiteral("/dev/ttyB")));
    QVERIFY(map.Assign(4, QStringLiteral("/dev/ttyA")));
    QCOMPARE(map.DevicePath(3), QString());
    QCOMPARE(map.DevicePath(4), QStringLiteral("/dev/ttyA"));
    QCOMPARE(map.ComNumberOf(QStringLiteral("/dev/ttyB")), 0);
    QVERIFY(!map.Assign(0, QStringLiteral("/dev/ttyC")));
    QVERIFY(!map.Assign(33, QStringLiteral("/dev/ttyC")));
    QVERIFY(!map.Assign(5, QString()));
    map.Remove(4);
    QCOMPARE(map.ComNumberOf(QStringLiteral("/dev/ttyA")), 0);
}

void tst_SerialPortMap::registerFillsLowestFreeUpTo32() {
    TSerialPortMap map(m_store, m_sys.path(), m_dev.path());
    QVERIFY(map.Assign(1, QStringLiteral("/dev/x1")));
    QVERIFY(map.Assign(3, QStringLiteral("/dev/x3")));
    QCOMPARE(map.Register(QStringLiteral("/dev/new")), 2);
    QCOMPARE(map.Register(QStringLiteral("/dev/new")), 2);
    for (int n = 4; n <= 32; ++n)
        QCOMPARE(map.Register(QStringLiteral("/dev/y%1").arg(n)), n);
    QCOMPARE(map.Register(QStringLiteral("/dev/full")), 0);
}

void tst_SerialPortMap::serialCommPortsListsRegisteredPty() {
    TPty pty;
    QVERIFY(!pty.slave.isEmpty());
    TSerialPortMap map(m_store);
    QVERIFY(map.Assign(7, pty.slave));
    QVERIFY(map.Assign(8, QStringLiteral("/dev/no-such-tty")));
    QStringList list{QStringLiteral("stale")};
    GetSerialCommPorts(m_store, list);
    QCOMPARE(list.size() % 2, 0);
    const qsizetype at = list.indexOf(pty.slave);
    QVERIFY(at >= 0 && at % 2 == 0);
    QCOMPARE(list[at + 1], QStringLiteral("COM7"));
    QVERIFY(!list.contains(QStringLiteral("COM8")));
    QVERIFY(!list.contains(QStringLiteral("stale")));
}

// A mapped terminal is closed and its number goes to a new terminal (another
// program's, as far as the map knows): the port is no longer listed, so a
// scan does not open someone else's terminal; mapping it again lists it.
void tst_SerialPortMap::reusedPtyNumberIsNotListed() {
    TSerialPortMap map(m_store);
    QString reusedPath;
    {
        TPty first;
        QVERIFY(!first.slave.isEmpty());
        QVERIFY(map.Assign(9, first.slave));
        reusedPath = first.slave;
        QVERIFY(map.Ports().contains(std::pair<int, QString>(9, reusedPath)));
    }
    // The kernel stamps a node's times with its coarse clock (a few
    // milliseconds a tick): a terminal made again within the same tick would
    // carry the same time, which no program can tell apart. A user's terminal
    // comes back later than that.
    QTest::qWait(30);
    // The kernel gives the lowest free number; other processes may take it
    // first, so a few are opened until the freed one comes back.
    std::vector<std::unique_ptr<TPty>> opened;
    TPty* reused = nullptr;
    for (int i = 0; i < 64 && !reused; ++i) {
        opened.push_back(std::make_unique<TPty>());
        if (opened.back()->slave == reusedPath)
            reused = opened.back().get();
    }
    if (!reused)
        QSKIP("the freed terminal number went to another process");
    QCOMPARE(map.DevicePath(9), reusedPath);
    for (const auto& port : map.Ports())
        QVERIFY2(port.first != 9, qPrintable(port.second));
    QStringList list;
    GetSerialCommPorts(m_store, list);
    QVERIFY(!list.contains(QStringLiteral("COM9")));

    QVERIFY(map.Assign(9, reusedPath));
    QVERIFY(map.Ports().contains(std::pair<int, QString>(9, reusedPath)));
}

void tst_SerialPortMap::comPortFree_data() {
    QTest::addColumn<QString>("holder"); // how another user holds the port
    QTest::addColumn<bool>("free");
    QTest::newRow("idle") << "none" << true;
    QTest::newRow("open, shared") << "open" << true;
    QTest::newRow("exclusive mode") << "exclusive" << false;
    QTest::newRow("exclusive lock") << "flock" << false;
    QTest::newRow("exclusive mode released") << "released" << true;
}

void tst_SerialPortMap::comPortFree() {
    QFETCH(QString, holder);
    QFETCH(bool, free);
    TPty pty;
    QVERIFY(!pty.slave.isEmpty());
    QVERIFY(TSerialPortMap(m_store).Assign(5, pty.slave));

    int fd = -1;
    if (holder != QLatin1String("none")) {
        fd = ::open(pty.slave.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(fd >= 0);
    }
    if (holder == QLatin1String("exclusive") || holder == QLatin1String("released"))
        QCOMPARE(::ioctl(fd, TIOCEXCL), 0);
    if (holder == QLatin1String("released"))
        QCOMPARE(::ioctl(fd, TIOCNXCL), 0);
    if (holder == QLatin1String("flock"))
        QCOMPARE(::flock(fd, LOCK_EX | LOCK_NB), 0);

    QCOMPARE(IsComPortFree(m_store, QStringLiteral("COM5")), free);
    QCOMPARE(IsComPortFree(m_store, pty.slave), free);
    if (fd >= 0)
        ::close(fd);
    QVERIFY(!IsComPortFree(m_store, QStringLiteral("COM6"))); // no device mapped
    QVERIFY(!IsComPortFree(m_store, QStringLiteral("/dev/no-such-tty")));
}

// The map is kept in the store it is given (the session's, with its own
// user file): another store on that file reads it, the user's default
// configuration knows nothing of it, and ports are listed and checked
// through it.
void tst_SerialPortMap::mapLivesInTheGivenStore() {
    TPty pty;
    QVERIFY(!pty.slave.isEmpty());
    const QString file = m_config.filePath(QStringLiteral("session.conf"));
    TSettings session;
    session.SetUserFile(file);
    TSerialPortMap map(session, m_sys.path(), m_dev.path());
    QVERIFY(map.Assign(6, pty.slave));
    QCOMPARE(map.ComNumberOf(pty.slave), 6);

    TSettings sameFile;
    sameFile.SetUserFile(file);
    QCOMPARE(TSerialPortMap(sameFile).DevicePath(6), pty.slave);
    QCOMPARE(MappedSerialDevice(sameFile, 6), pty.slave);
    QCOMPARE(TSerialPortMap(m_store).DevicePath(6), QString());
    QCOMPARE(TSerialPortMap(m_store).ComNumberOf(pty.slave), 0);

    QStringList list;
    GetSerialCommPorts(session, list);
    const qsizetype at = list.indexOf(pty.slave);
    QVERIFY(at >= 0 && at % 2 == 0);
    QCOMPARE(list[at + 1], QStringLiteral("COM6"));
    GetSerialCommPorts(m_store, list);
    QVERIFY(!list.contains(pty.slave));
    QVERIFY(IsComPortFree(session, QStringLiteral("COM6")));
    QVERIFY(!IsComPortFree(m_store, QStringLiteral("COM6")));
}

QTEST_GUILESS_MAIN(tst_SerialPortMap)
#include "tst_SerialPortMap.moc"
