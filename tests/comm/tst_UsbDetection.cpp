/*
 * Checks how USB detection turns changes in the list of attached devices into signals. TRig puts a
 * fake source under a TUsbDetection and records each signal as a word in actions. The fake changes
 * its list and then emits an argument-free signal, so the detection has to enumerate again and
 * compare to learn what changed. Cases check the actions from Init, clear them, make one change
 * and check again. The last case uses the system's real device monitor instead.
 */
#include "comm/UsbDetection.h"

#include "common/MainServices.h"
#include "support/QvTest.h"

#include <QTest>

namespace {

// Devices the test plugs in and out; each change reports like the system.
class TFakeUsbSource : public TUsbDeviceSource {
public:
    explicit TFakeUsbSource(QList<TUsbDeviceInfo> devices, bool listable = true)
        : Devices(std::move(devices)), Listable(listable) {}
    bool Start() override { return true; }
    std::optional<QList<TUsbDeviceInfo>> Enumerate() override {
        // No value means that the list could not be read, which is different from an empty list,
        // where no device is attached.
        if (!Listable)
            return std::nullopt;
        return Devices;
    }
    void Arrive(const TUsbDeviceInfo& device) {
        // The list changes before the signal goes out, because a slot called directly by emit
        // enumerates at once and would otherwise still see the old list.
        Devices.append(device);
        emit USBArrived();
    }
    void Leave(const QString& path) {
        for (qsizetype i = 0; i < Devices.size(); ++i)
            if (Devices[i].DevicePath == path) {
                // Only the first entry with this path goes. The loop ends right after it, since
                // removing an entry shifts the indexes of those behind it.
                Devices.removeAt(i);
                break;
            }
        emit USBRemoved();
    }
    QList<TUsbDeviceInfo> Devices;
    bool Listable;
};

// Each device has its own path, by which Leave finds it. The two drives share a vendor and differ
// in product; OtherMakerProduct has that vendor too, so a match on the vendor alone would wrongly
// take it for a drive.
const TUsbDeviceInfo DriveA{QStringLiteral("/sys/devices/usb1/1-1"), TUsbIds::MakerVendorId, TUsbIds::MakerProductId1};
const TUsbDeviceInfo DriveB{QStringLiteral("/sys/devices/usb1/1-2"), TUsbIds::MakerVendorId, TUsbIds::MakerProductId2};
const TUsbDeviceInfo Bridge{QStringLiteral("/sys/devices/usb2/2-1"), TUsbIds::BridgeVendorId, TUsbIds::BridgeProductId};
const TUsbDeviceInfo Mouse{QStringLiteral("/sys/devices/usb2/2-2"), 0x046D, 0xC077};
const TUsbDeviceInfo OtherMakerProduct{QStringLiteral("/sys/devices/usb2/2-3"), TUsbIds::MakerVendorId, 0x0001};

// A detection over a fake source, counting what it asks for.
struct TRig {
    TTestClock clock{1000};
    TMainServices services{clock};
    // Not owned: the detection takes over the source, so this pointer is good only as long as
    // detection lives.
    TFakeUsbSource* source = nullptr;
    std::unique_ptr<TUsbDetection> detection;
    QStringList actions; // "detect", "clear", "scan"
    QStringList status;
    QStringList messageLog;
    // Declared last and so destroyed first, which cuts the connections before the lists they write
    // to are gone.
    QObject listener; // the status line is recorded while the rig lives

    explicit TRig(QList<TUsbDeviceInfo> present, bool listable = true) {
        QObject::connect(&services, &TMainServices::statusLine, &listener, [this](const QString& t) { status << t; });
        auto fake = std::make_unique<TFakeUsbSource>(std::move(present), listable);
        source = fake.get();
        detection = std::make_unique<TUsbDetection>(std::move(fake), services);
        QObject::connect(detection.get(), &TUsbDetection::MakerDriveArrived, &listener, [this] { actions << "detect"; });
        QObject::connect(detection.get(), &TUsbDetection::MakerDriveRemoved, &listener, [this] { actions << "clear"; });
        QObject::connect(detection.get(), &TUsbDetection::BridgeChanged, &listener, [this] { actions << "scan"; });
        QObject::connect(detection.get(), &TUsbDetection::MessageLogLine, &listener,
                         [this](const QString& l) { messageLog << l; });
        // Called after all connections are made, so that the actions for devices already attached
        // are recorded too.
        detection->Init();
    }
};

} // namespace

// Lets the test table carry lists of this type. It has to stand outside any namespace and before
// the first addColumn or QFETCH that uses the type.
Q_DECLARE_METATYPE(TUsbDeviceInfo)

class TestUsbDetection : public QObject {
    Q_OBJECT
private slots:
    void changes_data() {
        QTest::addColumn<QList<TUsbDeviceInfo>>("atStart");
        QTest::addColumn<QString>("change"); // "+path" plugs a device in, "-path" out
        QTest::addColumn<QStringList>("startActions");
        QTest::addColumn<QStringList>("changeActions");
        QTest::addColumn<bool>("present");
        QTest::addColumn<int>("entries");

        QTest::newRow("drive attached at start") << QList<TUsbDeviceInfo>{DriveA} << QString() << QStringList{"detect"}
                                                 << QStringList{} << true << 1;
        QTest::newRow("drive plugged in") << QList<TUsbDeviceInfo>{} << "+A" << QStringList{}
                                          << QStringList{"detect"} << true << 1;
        // Removing one drive gives "clear" even though another is still attached;
        // IsUSBInverterPresent stays true because of DriveB.
        QTest::newRow("one of two drives removed")
            << QList<TUsbDeviceInfo>{DriveA, DriveB} << "-A" << QStringList{"detect", "detect"}
            << QStringList{"clear"} << true << 1;
        QTest::newRow("last drive removed") << QList<TUsbDeviceInfo>{DriveA} << "-A" << QStringList{"detect"}
                                            << QStringList{"clear"} << false << 0;
        // A bridge gets an entry in the resource list but does not count as an inverter, so
        // entries is 1 while present is false.
        QTest::newRow("bridge plugged in") << QList<TUsbDeviceInfo>{} << "+Bridge" << QStringList{}
                                           << QStringList{"scan"} << false << 1;
        QTest::newRow("bridge removed") << QList<TUsbDeviceInfo>{Bridge} << "-Bridge" << QStringList{"scan"}
                                        << QStringList{"scan"} << false << 0;
        QTest::newRow("a device of no interest") << QList<TUsbDeviceInfo>{DriveA} << "+Mouse" << QStringList{"detect"}
                                                 << QStringList{} << true << 1;
        QTest::newRow("the maker's other products") << QList<TUsbDeviceInfo>{} << "+Other" << QStringList{}
                                                    << QStringList{} << false << 0;
        // Entries are not merged by path: both count, and each gives its own "detect".
        QTest::newRow("two interfaces with one path")
            << QList<TUsbDeviceInfo>{DriveA, DriveA} << QString() << QStringList{"detect", "detect"} << QStringList{}
            << true << 2;
    }
    void changes() {
        QFETCH(QList<TUsbDeviceInfo>, atStart);
        QFETCH(QString, change);
        QFETCH(QStringList, startActions);
        QFETCH(QStringList, changeActions);
        QFETCH(bool, present);
        QFETCH(int, entries);
        TRig rig(atStart);
        QCOMPARE(rig.actions, startActions);
        rig.actions.clear();
        const QHash<QString, TUsbDeviceInfo> devices{
            {"A", DriveA}, {"B", DriveB}, {"Bridge", Bridge}, {"Mouse", Mouse}, {"Other", OtherMakerProduct}};
        if (change.startsWith('+'))
            rig.source->Arrive(devices.value(change.mid(1)));
        else if (change.startsWith('-'))
            rig.source->Leave(devices.value(change.mid(1)).DevicePath);
        QCOMPARE(rig.actions, changeActions);
        QCOMPARE(rig.detection->IsUSBInverterPresent(), present);
        QCOMPARE(rig.detection->USBResources().size(), qsizetype(entries));
        // The disconnect message must show exactly in the rows whose change gives "clear", and in
        // no other.
        QCOMPARE(rig.status.contains(QStringLiteral("USB Inverter disconnected")), changeActions.contains("clear"));
        for (const TUSBWinResrcData& entry : rig.detection->USBResources())
            QVERIFY(!entry.IsNew);
    }

    // A second enumeration without change acts on nothing.
    void repeatedEnumerationActsOnce() {
        TRig rig({DriveA, Bridge});
        rig.actions.clear();
        // The list is read again twice, once by a direct call and once through the signal, with
        // the devices unchanged.
        rig.detection->EnumerateUsbDevices();
        emit rig.source->USBArrived();
        QVERIFY(rig.actions.isEmpty());
    }

    void listThatCannotBeReadIsReported() {
        TRig rig({DriveA}, false);
        QCOMPARE(rig.messageLog.size(), 1);
        QVERIFY(rig.messageLog.first().contains(QStringLiteral("autodetection of USB inverter will be limited")));
        QVERIFY(rig.actions.isEmpty());
        QVERIFY(!rig.detection->IsUSBInverterPresent());
    }

    // The system's own monitor comes up, and the system's list can be read.
    void realMonitorStarts() {
        TUdevUsbSource source;
        QVERIFY(source.Start());
        const auto devices = source.Enumerate();
        QVERIFY(devices.has_value());
        // The number of devices is left open, since the machine running the test may have none;
        // only the form of each entry is checked.
        for (const TUsbDeviceInfo& device : *devices) {
            QVERIFY(device.DevicePath.startsWith(QStringLiteral("/sys/")));
            QVERIFY(device.Vid >= 0 && device.Vid <= 0xFFFF);
        }
    }
};

QTEST_GUILESS_MAIN(TestUsbDetection)
#include "tst_UsbDetection.moc"
