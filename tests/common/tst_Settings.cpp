#include "common/Settings.h"
#include "common/StartupGlobals.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

QVariant Array(std::initializer_list<qint32> values) {
    return QVariant::fromValue(TSettingArray(values));
}

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString ConfigFile() const { return m_dir.path() + "/Veltrona/Quorvel.conf"; }

    QVariant Stored(const QString& name) const {
        QSettings s(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        return s.value("Settings/" + name);
    }
    void Store(const QString& name, const QVariant& v) const {
        QSettings s(QStringLiteral("Veltrona"), QStringLiteral("Quorvel"));
        s.setValue("Settings/" + name, v);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
    }
    void init() { QFile::remove(ConfigFile()); }
    void cleanup() { ServiceInstanceMode = false; }

    // The stored form of integer arrays: big-endian 32-bit elements.
    void arrayBytes_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QVariant>("loaded"); // invalid: the default stays
        QTest::newRow("three elements")
            << QByteArray::fromHex("00000003000000040000004A") << Array({3, 4, 74});
        QTest::newRow("negative and large")
            << QByteArray::fromHex("FFFFFFFE7FFFFFFF") << Array({-2, 0x7FFFFFFF});
        QTest::newRow("6 bytes ignored") << QByteArray::fromHex("000000010000") << QVariant();
        QTest::newRow("empty gives the default") << QByteArray() << QVariant();
        QTest::newRow("250 elements")
            << QByteArray(1000, '\1') << QVariant::fromValue(TSettingArray(250, 0x01010101));
        QTest::newRow("above 1000 bytes ignored") << QByteArray(1004, '\0') << QVariant();
    }
    void arrayBytes() {
        QFETCH(QByteArray, bytes);
        QFETCH(QVariant, loaded);
        const QVariant def = Array({9});
        Store("SettID242", bytes);
        TSettings settings;
        settings.AddId(242, def);
        settings.Load();
        QCOMPARE(settings.GetValue(242), loaded.isValid() ? loaded : def);
        if (loaded.isValid()) {
            // Written back in the same form.
            QVERIFY(settings.SaveIdValues());
            QCOMPARE(Stored("SettID242").toByteArray(), bytes);
        }
    }

    void arraySaveForm() {
        TSettings settings;
        settings.AddId(242, Array({}));
        settings.Load();
        settings.SetValue(242, Array({3, 4, 74}));
        QCOMPARE(Stored("SettID242").toByteArray(),
                 QByteArray::fromHex("00000003000000040000004A"));
    }

    // Each kind written with SaveIdValues loads back the same; a Boolean comes
    // back as an integer.
    void roundTrip_data() {
        QTest::addColumn<QVariant>("def");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QVariant>("loaded");
        QTest::newRow("integer") << QVariant(5) << QVariant(-123456) << QVariant(-123456);
        QTest::newRow("boolean true") << QVariant(false) << QVariant(true) << QVariant(1);
        QTest::newRow("boolean false") << QVariant(true) << QVariant(false) << QVariant(0);
        QTest::newRow("text") << QVariant("x") << QVariant("Motor, 2 poles = \"ok\"")
                              << QVariant("Motor, 2 poles = \"ok\"");
        QTest::newRow("empty text") << QVariant("x") << QVariant("") << QVariant("");
        QTest::newRow("array") << Array({1}) << Array({0, 100, 15, 100})
                               << Array({0, 100, 15, 100});
    }
    void roundTrip() {
        QFETCH(QVariant, def);
        QFETCH(QVariant, value);
        QFETCH(QVariant, loaded);
        {
            TSettings settings;
            settings.AddId(222, def);
            settings.Load();
            settings.SetValue(222, value);
            QVERIFY(settings.SaveIdValues());
        }
        TSettings again;
        again.AddId(222, def);
        QCOMPARE(again.GetValue(222), QVariant(0)); // nothing until loaded
        again.Load();
        QCOMPARE(again.GetValue(222), loaded);
        QCOMPARE(again.GetValue(222).metaType(), loaded.metaType());
    }

    // A stored value that cannot be read as the default's kind leaves the
    // entry at its default; the other entries are still read.
    void badStoredValue_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QVariant>("def");
        QTest::newRow("text under an integer") << QByteArray("SettID10=12a") << QVariant(7);
        QTest::newRow("bytes under an integer")
            << QByteArray("SettID10=@ByteArray(\\0\\0\\0\\x1)") << QVariant(7);
        QTest::newRow("words under a Boolean") << QByteArray("SettID10=yes") << QVariant(true);
        QTest::newRow("bytes under a text")
            << QByteArray("SettID10=@ByteArray(abc)") << QVariant("def");
        QTest::newRow("list under a text") << QByteArray("SettID10=a, b") << QVariant("def");
        QTest::newRow("text under an array") << QByteArray("SettID10=00000001") << Array({1, 2});
        QTest::newRow("integer beyond 32 bits") << QByteArray("SettID10=4294967296") << QVariant(7);
    }
    void badStoredValue() {
        QFETCH(QByteArray, line);
        QFETCH(QVariant, def);
        QVERIFY(QDir().mkpath(m_dir.path() + "/Veltrona"));
        QFile f(ConfigFile());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Settings]\n" + line + "\nSettID11=42\n");
        f.close();
        TSettings settings;
        settings.AddId(10, def);
        settings.AddId(11, 0);
        settings.Load();
        QCOMPARE(settings.GetValue(10), def);
        QCOMPARE(settings.GetValue(11), QVariant(42));
    }

    void missingStoreGivesDefaults() {
        TSettings settings;
        settings.AddId(1, 3);
        settings.AddId(2, "text");
        settings.Load();
        QCOMPARE(settings.GetValue(1), QVariant(3));
        QCOMPARE(settings.GetValue(2), QVariant("text"));
        QCOMPARE(settings.GetValue(99), QVariant(0));
        QCOMPARE(settings.GetDefault(99), QVariant(0));
        // Load puts every value back to its default before reading.
        ServiceInstanceMode = true; // keep the store empty
        settings.SetValue(1, 8);
        settings.Load();
        QCOMPARE(settings.GetValue(1), QVariant(3));
    }

    // An id registered twice: GetValue answers the first, SetValue sets both.
    void duplicateId() {
        Store("SettID50", 9);
        TSettings settings;
        settings.AddId(50, 1);
        settings.AddId(50, "two");
        settings.Load();
        QCOMPARE(settings.GetValue(50), QVariant(9));
        QCOMPARE(settings.Entries()[1].Value,
                 QVariant("two")); // a text entry does not read an integer
        QCOMPARE(settings.GetDefault(50), QVariant(1));
        settings.SetValue(50, 4);
        QCOMPARE(settings.Entries()[0].Value, QVariant(4));
        QCOMPARE(settings.Entries()[1].Value, QVariant(4));
    }

    // A changed value reaches the store at once, without a save; the service
    // instance keeps the stored options as they are.
    void setValuePersistsAtOnce_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("normal instance") << false;
        QTest::newRow("service instance") << true;
    }
    void setValuePersistsAtOnce() {
        QFETCH(bool, service);
        ServiceInstanceMode = service;
        {
            TSettings settings;
            settings.AddId(612, 0);
            settings.AddId(613, "a");
            settings.Load();
            settings.SetValue(612, 77);
            settings.SetValue(613, "b");
            settings.SetValue(999, 1); // no such entry: nothing
            // On disk while the store is still open.
            QFile f(ConfigFile());
            const QByteArray disk = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            QCOMPARE(disk.contains("SettID612=77"), !service);
        }
        QCOMPARE(Stored("SettID612"), service ? QVariant() : QVariant("77"));
        QCOMPARE(Stored("SettID613"), service ? QVariant() : QVariant("b"));
        QCOMPARE(Stored("SettID999"), QVariant());
    }

    // A control entry is stored under its control's name, as an array when
    // its control shows a column list.
    void controlEntriesByName() {
        TSettings settings;
        const int edit = settings.AddControl(QStringLiteral("edTimeout"), 100);
        const int list = settings.AddControl(QStringLiteral("lvColumns"), QVariant(), true);
        settings.AddId(7, 1);
        settings.Load();
        QCOMPARE(settings.Entries()[edit].Value, QVariant(100));
        settings.SetEntryValue(edit, 300);
        settings.SetEntryValue(list, Array({0, 15}));
        settings.SetEntryValue(99, 1); // out of range: nothing
        QVERIFY(settings.SaveControlValues());
        QCOMPARE(Stored("edTimeout"), QVariant("300"));
        QCOMPARE(Stored("lvColumns").toByteArray(), QByteArray::fromHex("000000000000000F"));
        QCOMPARE(Stored("SettID7"), QVariant());
        TSettings again;
        again.AddControl(QStringLiteral("lvColumns"), QVariant(), true);
        again.Load();
        QCOMPARE(again.Entries()[0].Value, Array({0, 15}));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_Settings.moc"
