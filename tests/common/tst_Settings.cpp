#include "common/Settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

QVariant Array(std::initializer_list<qint32> values) {
    return QVariant::fromValue(TSettingArray(values));
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        return {};
    return f.fileName();
}

// The keys a spy on changed(key) saw, in order.
QList<TOptionKey> Keys(const QSignalSpy& spy) {
    QList<TOptionKey> keys;
    for (const QList<QVariant>& args : spy)
        keys << args.at(0).value<TOptionKey>();
    return keys;
}

// Tells a file rewritten (the store writes a new file in its place) from one
// left as it was.
QPair<quint64, qint64> FileIdentity(const QString& fileName) {
    struct stat st {};
    if (::stat(QFile::encodeName(fileName).constData(), &st) != 0)
        return {0, 0};
    return {quint64(st.st_ino), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// The ways of writing a value tried on a stored file.
enum class TWriteStep { None, Save, SetValue, DirectOption, EntryOption, Group, Layouts };

} // namespace

Q_DECLARE_METATYPE(TWriteStep)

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

    // A typed option reads the user's configuration as existing
    // configurations hold it, else the machine-wide file, else its default.
    void optionLayers_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QByteArray>("user");    // the user's configuration file
        QTest::addColumn<QByteArray>("machine"); // the machine-wide file; empty: none
        QTest::addColumn<QVariant>("value");
        const int lines = int(TOptionKey::ShowGridLines);
        QTest::newRow("default") << lines << QByteArray() << QByteArray() << QVariant(true);
        QTest::newRow("machine-wide") << lines << QByteArray()
                                      << QByteArray("[settings]\ncbShowGridLines=false\n") << QVariant(false);
        QTest::newRow("machine-wide names without case")
            << lines << QByteArray() << QByteArray("[SETTINGS]\nCBSHOWGRIDLINES=0\n") << QVariant(false);
        QTest::newRow("the user's choice over the machine's")
            << lines << QByteArray("[MachineSettings]\ncbShowGridLines=true\n")
            << QByteArray("[settings]\ncbShowGridLines=false\n") << QVariant(true);
        QTest::newRow("an unreadable choice gives way")
            << lines << QByteArray("[MachineSettings]\ncbShowGridLines=maybe\n")
            << QByteArray("[settings]\ncbShowGridLines=false\n") << QVariant(false);
        QTest::newRow("a machine-wide file that does not parse gives nothing")
            << int(TOptionKey::ForcedOnChange) << QByteArray()
            << QByteArray("[settings]\ncbForcedOnChange=true\nno line\n") << QVariant(false);
        QTest::newRow("OPCEnable is the machine's alone")
            << int(TOptionKey::OPCEnable) << QByteArray("[MachineSettings]\nOPCEnable=true\n")
            << QByteArray("[settings]\n") << QVariant(false);
        QTest::newRow("OPCEnable machine-wide") << int(TOptionKey::OPCEnable) << QByteArray()
                                                << QByteArray("[settings]\nOPCEnable=true\n") << QVariant(true);
        QTest::newRow("the dialog's switch, stored as a number")
            << int(TOptionKey::ShowUnits) << QByteArray("[Settings]\ncbShowUnits=0\n") << QByteArray()
            << QVariant(false);
        QTest::newRow("a port") << int(TOptionKey::DriverServicePort)
                                << QByteArray("[Settings]\nDriverServicePort=5021\n") << QByteArray() << QVariant(5021);
        QTest::newRow("a port that is no number")
            << int(TOptionKey::DriverServicePort) << QByteArray("[Settings]\nDriverServicePort=abc\n") << QByteArray()
            << QVariant(0);
        QTest::newRow("a text") << int(TOptionKey::PrivInvDumpFolder)
                                << QByteArray("[PrivInv]\nDumpFolder=/d/dumps/\n") << QByteArray()
                                << QVariant(QStringLiteral("/d/dumps/"));
        // The window places as existing configurations hold them.
        QTest::newRow("the window's width") << int(TOptionKey::MainWidth) << QByteArray("[Positions]\nfrmW=812\n")
                                            << QByteArray() << QVariant(812);
        QTest::newRow("the monitor's pane") << int(TOptionKey::ParamMonitorPaneWidth)
                                            << QByteArray("[Positions]\nMonHistW=240\n") << QByteArray()
                                            << QVariant(240);
        QTest::newRow("not the first start") << int(TOptionKey::FirstStart)
                                             << QByteArray("[Positions]\nFirstStart=false\n") << QByteArray()
                                             << QVariant(false);
        QTest::newRow("the first start") << int(TOptionKey::FirstStart) << QByteArray() << QByteArray()
                                         << QVariant(true);
        // A layout per model class; a class without one reads empty.
        QStringList layouts(32);
        layouts[0] = QStringLiteral("A001;A004;");
        layouts[31] = QStringLiteral("B200;");
        QTest::newRow("the monitor layouts")
            << int(TOptionKey::ParamMonitorLayouts)
            << QByteArray("[Positions]\nPMDefLayout0=\"A001;A004;\"\nPMDefLayout31=\"B200;\"\n"
                          "PMDefLayout32=\"C1;\"\nOLMDefLayout1=\"X;\"\n")
            << QByteArray() << QVariant(layouts);
        QTest::newRow("no monitor line layouts") << int(TOptionKey::MonitorLineLayouts) << QByteArray()
                                                 << QByteArray() << QVariant(QStringList(32));
    }
    void optionLayers() {
        QFETCH(int, key);
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, machine);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(WriteFile(dir, QStringLiteral("user.conf"), user));
        if (!machine.isEmpty())
            store.SetMachineFile(WriteFile(dir, QStringLiteral("quorvel.ini"), machine));
        QCOMPARE(store.Option(TOptionKey(key)), value);
    }

    // SetOption writes the names and forms existing configurations hold;
    // another store on the same file reads them back.
    void optionsStoredForm() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings store;
        store.SetUserFile(file);
        store.SetOption(TOptionKey::ShowUnits, false);
        store.SetOption(TOptionKey::EnableBad, false);
        store.SetOption(TOptionKey::DriverServicePort, 5021);
        store.SetOption(TOptionKey::ToolbarState, QByteArray("\x00\x01state", 7));
        store.SetOption(TOptionKey::OPCEnable, true); // machine-wide only: not set
        const QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Settings/cbShowUnits")).toString(), QStringLiteral("0"));
        QCOMPARE(stored.value(QStringLiteral("MachineSettings/cbEnableBAD")).toString(), QStringLiteral("false"));
        QCOMPARE(stored.value(QStringLiteral("Settings/DriverServicePort")).toString(), QStringLiteral("5021"));
        QCOMPARE(stored.value(QStringLiteral("Tbx/State")).toByteArray(), QByteArray("\x00\x01state", 7));
        QVERIFY(!stored.contains(QStringLiteral("MachineSettings/OPCEnable")));
        TSettings again;
        again.SetUserFile(file);
        QCOMPARE(again.Flag(TOptionKey::ShowUnits), false);
        QCOMPARE(again.Flag(TOptionKey::EnableBad), false);
        QCOMPARE(again.Flag(TOptionKey::OPCEnable), false);
        QCOMPARE(again.Option(TOptionKey::ToolbarState).toByteArray(), QByteArray("\x00\x01state", 7));
    }

    // The places and layouts are written under the names and in the forms
    // existing configurations hold; a layout list is written whole (a short
    // one padded with empty classes) and announced once.
    void positionsStoredForm() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings store;
        store.SetUserFile(file);
        QSignalSpy spy(&store, &TSettings::changed);
        store.SetOption(TOptionKey::MainLeft, -20);
        store.SetOption(TOptionKey::MainState, 2);
        store.SetOption(TOptionKey::FirstStart, false);
        store.SetOption(TOptionKey::ParamMonitorTop, 75);
        store.SetOption(TOptionKey::MonitorLineLayouts, QStringList{QString(), QStringLiteral("A001;")});
        QCOMPARE(Keys(spy), (QList<TOptionKey>{TOptionKey::MainLeft, TOptionKey::MainState, TOptionKey::FirstStart,
                                               TOptionKey::ParamMonitorTop, TOptionKey::MonitorLineLayouts}));
        // The same list again tells nothing.
        store.SetOption(TOptionKey::MonitorLineLayouts, QStringList{QString(), QStringLiteral("A001;")});
        QCOMPARE(spy.size(), 5);
        const QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Positions/frmL")).toString(), QStringLiteral("-20"));
        QCOMPARE(stored.value(QStringLiteral("Positions/frmState")).toString(), QStringLiteral("2"));
        QCOMPARE(stored.value(QStringLiteral("Positions/FirstStart")).toString(), QStringLiteral("false"));
        QCOMPARE(stored.value(QStringLiteral("Positions/MonT")).toString(), QStringLiteral("75"));
        QCOMPARE(stored.value(QStringLiteral("Positions/OLMDefLayout1")).toString(), QStringLiteral("A001;"));
        for (int c : {0, 2, 31}) {
            const QString name = QStringLiteral("Positions/OLMDefLayout%1").arg(c);
            QVERIFY2(stored.contains(name), qPrintable(name));
            QCOMPARE(stored.value(name).toString(), QString());
        }
        QVERIFY(!stored.contains(QStringLiteral("Positions/OLMDefLayout32")));
        QVERIFY(!stored.contains(QStringLiteral("Positions/PMDefLayout0")));
        QVERIFY(store.IsStored(TOptionKey::MonitorLineLayouts));
        QVERIFY(!store.IsStored(TOptionKey::ParamMonitorLayouts));
    }

    // Given the model names, the layouts are stored under them; those an
    // older configuration holds under the class numbers are taken over once
    // (a layout already under its name wins) and the numbered entries go.
    void layoutsByModelName() {
        QTemporaryDir dir;
        const QString file =
            WriteFile(dir, QStringLiteral("user.conf"),
                      "[Positions]\nPMDefLayout1=\"A001;\"\nPMDefLayout2=\"old;\"\nPMDefLayoutKT41=\"B001;\"\n"
                      "OLMDefLayout31=\"D01;\"\n");
        QStringList names;
        for (int c = 0; c < 32; ++c)
            names << (c == 1 ? QStringLiteral("R41") : c == 2 ? QStringLiteral("KT41") : QStringLiteral("M%1").arg(c));
        TSettings store;
        store.SetUserFile(file);
        store.SetIndexNames(names);
        QStringList expected(32);
        expected[1] = QStringLiteral("A001;");
        expected[2] = QStringLiteral("B001;");
        QCOMPARE(store.Texts(TOptionKey::ParamMonitorLayouts), expected);
        QCOMPARE(store.Texts(TOptionKey::MonitorLineLayouts).value(31), QStringLiteral("D01;"));
        {
            const QSettings stored(file, QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("Positions/PMDefLayoutR41")).toString(), QStringLiteral("A001;"));
            QCOMPARE(stored.value(QStringLiteral("Positions/OLMDefLayoutM31")).toString(), QStringLiteral("D01;"));
            for (const char* gone : {"Positions/PMDefLayout1", "Positions/PMDefLayout2", "Positions/OLMDefLayout31"})
                QVERIFY2(!stored.contains(QLatin1String(gone)), gone);
        }
        // Set again, under the names only.
        expected[3] = QStringLiteral("C001;");
        store.SetOption(TOptionKey::ParamMonitorLayouts, expected);
        TSettings next;
        next.SetUserFile(file);
        next.SetIndexNames(names);
        QCOMPARE(next.Texts(TOptionKey::ParamMonitorLayouts), expected);
        const QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Positions/PMDefLayoutM3")).toString(), QStringLiteral("C001;"));
        QVERIFY(!stored.contains(QStringLiteral("Positions/PMDefLayout3")));
    }

    // A stored place reads as a number when it is one; missing or unreadable
    // it is not there (the window keeps its design size).
    void storedPlace_data() {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QVariant>("value"); // invalid: none
        QTest::newRow("a number") << QByteArray("[Positions]\nMonW=640\n") << QVariant(640);
        QTest::newRow("a negative number") << QByteArray("[Positions]\nMonW=-8\n") << QVariant(-8);
        QTest::newRow("missing") << QByteArray("[Positions]\nMonH=640\n") << QVariant();
        QTest::newRow("not a number") << QByteArray("[Positions]\nMonW=wide\n") << QVariant();
    }
    void storedPlace() {
        QFETCH(QByteArray, user);
        QFETCH(QVariant, value);
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(WriteFile(dir, QStringLiteral("user.conf"), user));
        const std::optional<QVariant> stored = store.StoredOption(TOptionKey::ParamMonitorWidth);
        QCOMPARE(stored.has_value(), value.isValid());
        if (stored)
            QCOMPARE(*stored, value);
    }

    // A session value is what the option reads while the store lives, not
    // what it stores; the next set stores its value and ends it.
    void sessionValueIsNotStored() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings store;
        store.SetUserFile(file);
        store.SetOption(TOptionKey::SerialLogging, true);
        QSignalSpy spy(&store, &TSettings::changed);
        store.SetSessionValue(TOptionKey::SerialLogging, false);
        QCOMPARE(store.Flag(TOptionKey::SerialLogging), false);
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::SerialLogging});
        store.SetSessionValue(TOptionKey::SerialLogging, false);
        QCOMPARE(spy.size(), 1);
        {
            const QSettings stored(file, QSettings::IniFormat);
            QCOMPARE(stored.value(QStringLiteral("MachineSettings/cbDoSerialSpy")).toString(), QStringLiteral("true"));
        }
        // Set to what it reads: stored, nothing to tell.
        store.SetOption(TOptionKey::SerialLogging, false);
        QCOMPARE(spy.size(), 1);
        const QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("MachineSettings/cbDoSerialSpy")).toString(), QStringLiteral("false"));
        // Ended: a set is read back.
        store.SetOption(TOptionKey::SerialLogging, true);
        QCOMPARE(store.Flag(TOptionKey::SerialLogging), true);
        QCOMPARE(spy.size(), 2);
    }

    // changed(key) comes once for each option whose value changes, whatever
    // changed it: a set, the machine-wide file, the dialog's entry; never for
    // a value that stays.
    void changedFollowsTheValue() {
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        store.AddNamed(QStringLiteral("cbShowUnits"), true);
        QSignalSpy spy(&store, &TSettings::changed);

        store.SetOption(TOptionKey::ShowGridLines, false);
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::ShowGridLines});
        store.SetOption(TOptionKey::ShowGridLines, false);
        QCOMPARE(spy.size(), 1);

        // The user's choice hides the machine's grid lines; the rest shows.
        spy.clear();
        store.SetMachineFile(WriteFile(dir, QStringLiteral("quorvel.ini"),
                                       "[settings]\ncbShowGridLines=true\ncbForcedOnChange=true\n"));
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::ForcedOnChange});

        // The dialog's entry, loaded, then changed in memory before a save.
        spy.clear();
        store.Load();
        QCOMPARE(spy.size(), 0);
        store.SetByName(QStringLiteral("cbShowUnits"), 0);
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::ShowUnits});
        QCOMPARE(store.Flag(TOptionKey::ShowUnits), false);
        store.SetByName(QStringLiteral("cbShowUnits"), 0);
        QCOMPARE(spy.size(), 1);

        // A second store on the same file writes; this one says nothing.
        spy.clear();
        TSettings other;
        other.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        other.SetOption(TOptionKey::LogEvents, true);
        QCOMPARE(spy.size(), 0);
        QCOMPARE(store.Flag(TOptionKey::LogEvents), true);
    }

    // Every stored setting is read and set by its key: an entry not
    // registered reads what is stored, else its default, and a set writes
    // it at once (clamped to its range); registered and loaded, an id entry
    // is written at once, a control entry with the next save.
    void entriesByKey() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        {
            QSettings stored(file, QSettings::IniFormat);
            stored.setValue(QStringLiteral("Settings/SettID222"), QStringLiteral("English.lng"));
            stored.setValue(QStringLiteral("Settings/cbStartupAction"), 7); // outside 0..2
        }
        TSettings store;
        store.SetUserFile(file);
        QSignalSpy spy(&store, &TSettings::changed);
        QCOMPARE(store.Text(TOptionKey::LanguageFile), QStringLiteral("English.lng"));
        QCOMPARE(store.Int(TOptionKey::StartupAction), 1);
        QCOMPARE(store.Option(TOptionKey::ShowUnits), QVariant(true));
        QCOMPARE(store.Array(TOptionKey::CheckedColumns), (TSettingArray{3, 4, 74}));
        QVERIFY(!store.IsRegistered(TOptionKey::ShowUnits));
        QVERIFY(store.IsRegistered(TOptionKey::ShowGridLines));

        store.SetOption(TOptionKey::FrequencyStep, 60);
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::FrequencyStep});
        QCOMPARE(store.Int(TOptionKey::FrequencyStep), 50);
        QCOMPARE(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Settings/SettID223")).toInt(), 50);
        QVERIFY(store.IsStored(TOptionKey::FrequencyStep));
        QVERIFY(!store.IsStored(TOptionKey::TreeWidth));

        // Registered and loaded: the same values, nothing announced.
        spy.clear();
        store.RegisterOptions();
        store.Load();
        QCOMPARE(spy.size(), 0);
        QCOMPARE(store.Text(TOptionKey::LanguageFile), QStringLiteral("English.lng"));
        QVERIFY(store.RefusedByLoad().contains(QStringLiteral("cbStartupAction")));

        // An id entry, by key or by id, is written at once and announced.
        store.SetOption(TOptionKey::TreeWidth, 250);
        store.SetValue(215, 0);
        QCOMPARE(Keys(spy), (QList<TOptionKey>{TOptionKey::TreeWidth, TOptionKey::LegendShown}));
        QCOMPARE(store.Option(TOptionKey::LegendShown), QVariant(false));
        TSettings other;
        other.SetUserFile(file);
        QCOMPARE(other.Int(TOptionKey::TreeWidth), 250);
        QCOMPARE(other.Flag(TOptionKey::LegendShown), false);

        // A control entry waits for the save.
        spy.clear();
        store.SetOption(TOptionKey::UseJP, true);
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::UseJP});
        QCOMPARE(other.Flag(TOptionKey::UseJP), false);
        QVERIFY(store.SaveControlValues());
        QCOMPARE(other.Flag(TOptionKey::UseJP), true);

        // A load that finds other values announces each of them.
        spy.clear();
        other.SetOption(TOptionKey::MonitorHeight, 200);
        QCOMPARE(spy.size(), 0);
        store.Load();
        QCOMPARE(Keys(spy), QList<TOptionKey>{TOptionKey::MonitorHeight});
        QCOMPARE(store.Int(TOptionKey::MonitorHeight), 200);
    }

    // A service instance keeps what it sets to itself.
    void serviceInstanceKeepsOptionsInMemory() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings store;
        store.SetSessionOnly(true);
        store.SetUserFile(file);
        QSignalSpy spy(&store, &TSettings::changed);
        store.SetOption(TOptionKey::ShowTrayIcon, false);
        QCOMPARE(store.Flag(TOptionKey::ShowTrayIcon), false);
        QCOMPARE(spy.size(), 1);
        TSettings other;
        other.SetUserFile(file);
        QCOMPARE(other.Flag(TOptionKey::ShowTrayIcon), true);
        QVERIFY(!QFile::exists(file));
    }

    // Records by group: a group replaced whole leaves nothing of the old one.
    void recordGroups() {
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        store.SetStoredValues(QStringLiteral("MRU"), {{"MRU0", "/a"}, {"MRU1", "/b"}, {"MRU2", "/c"}});
        store.SetStoredValue(QStringLiteral("Positions"), QStringLiteral("frmW"), 800);
        store.SetStoredValues(QStringLiteral("MRU"), {{"MRU0", "/z"}}, true);
        QCOMPARE(store.StoredGroup(QStringLiteral("MRU")), (QMap<QString, QVariant>{{"MRU0", "/z"}}));
        QVERIFY(store.ContainsStored(QStringLiteral("Positions"), QStringLiteral("frmW")));
        QCOMPARE(store.StoredValue(QStringLiteral("Positions"), QStringLiteral("frmW")).toInt(), 800);
        store.RemoveStored(QStringLiteral("Positions"), QStringLiteral("frmW"));
        QVERIFY(!store.ContainsStored(QStringLiteral("Positions"), QStringLiteral("frmW")));
        QCOMPARE(store.StoredValue(QStringLiteral("MRU"), QStringLiteral("MRU0")).toString(), QStringLiteral("/z"));
    }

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
        settings.SetSessionOnly(true); // keep the store empty
        settings.SetValue(1, 8);
        settings.Load();
        QCOMPARE(settings.GetValue(1), QVariant(3));
    }

    // A start (and a save) of the store clears the copies a save killed
    // before it could put them in place left beside its file.
    void startClearsKilledSaveCopies() {
        TSettings settings;
        settings.AddId(1, 3);
        QVERIFY(QDir().mkpath(m_dir.path() + "/Veltrona"));
        const QString leftover = ConfigFile() + ".KqWpZe";
        QVERIFY(WriteFile(m_dir, "Veltrona/Quorvel.conf.KqWpZe", "[Settings]\n") == leftover);
        QVERIFY(WriteFile(m_dir, "Veltrona/Quorvel.conf.backup", "[Settings]\n") != QString());
        settings.Load();
        QVERIFY(!QFileInfo::exists(leftover));
        QVERIFY(QFileInfo::exists(ConfigFile() + ".backup"));
        QVERIFY(WriteFile(m_dir, "Veltrona/Quorvel.conf.MnBvCx", "[Settings]\n") != QString());
        QVERIFY(settings.Save(true, true));
        QVERIFY(!QFileInfo::exists(ConfigFile() + ".MnBvCx"));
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

    // A changed value reaches the store without a save, all the values set
    // in one turn of the event loop in one write when the turn ends; the
    // service instance keeps the stored options as they are.
    void setValuePersistsAtOnce_data() {
        QTest::addColumn<bool>("service");
        QTest::newRow("normal instance") << false;
        QTest::newRow("service instance") << true;
    }
    void setValuePersistsAtOnce() {
        QFETCH(bool, service);
        {
            TSettings settings;
            settings.SetSessionOnly(service);
            settings.AddId(612, 0);
            settings.AddId(613, "a");
            settings.Load();
            settings.SetValue(612, 77);
            settings.SetValue(613, "b");
            settings.SetValue(999, 1); // no such entry: nothing
            auto disk = [this] {
                QFile f(ConfigFile());
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            };
            // Not yet written while the turn goes on...
            QVERIFY(!disk().contains("SettID612"));
            // ...on disk when it ends, while the store is still open.
            QCoreApplication::processEvents();
            QCOMPARE(disk().contains("SettID612=77"), !service);
            QCOMPARE(disk().contains("SettID613=b"), !service);
            // A value set last, with no turn ending, is written when the
            // store goes.
            settings.SetValue(612, 78);
        }
        QCOMPARE(Stored("SettID612"), service ? QVariant() : QVariant("78"));
        QCOMPARE(Stored("SettID613"), service ? QVariant() : QVariant("b"));
        QCOMPARE(Stored("SettID999"), QVariant());
    }

    // Writing what the file holds already leaves the file as it is (a write
    // has the whole file rewritten and synced to disk), also where the file
    // holds a number or a Boolean as text; a value that differs is written.
    void sameValuesLeaveTheFile_data() {
        QTest::addColumn<TWriteStep>("step");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("load only") << TWriteStep::None << QVariant() << false;
        QTest::newRow("save of the loaded entries") << TWriteStep::Save << QVariant(300) << false;
        QTest::newRow("save of a changed entry") << TWriteStep::Save << QVariant(301) << true;
        QTest::newRow("id entry set to its value") << TWriteStep::SetValue << QVariant(77) << false;
        QTest::newRow("id entry set to another") << TWriteStep::SetValue << QVariant(78) << true;
        QTest::newRow("direct option, same") << TWriteStep::DirectOption << QVariant(5021) << false;
        QTest::newRow("direct option, other") << TWriteStep::DirectOption << QVariant(5022) << true;
        QTest::newRow("entry option, same") << TWriteStep::EntryOption << QVariant(false) << false;
        QTest::newRow("entry option, other") << TWriteStep::EntryOption << QVariant(true) << true;
        QTest::newRow("group, same") << TWriteStep::Group << QVariant(QStringList{"/a", "/b"}) << false;
        QTest::newRow("group, one less") << TWriteStep::Group << QVariant(QStringList{"/a"}) << true;
        QTest::newRow("group, one other") << TWriteStep::Group << QVariant(QStringList{"/a", "/c"}) << true;
        QTest::newRow("layouts, same") << TWriteStep::Layouts << QVariant(QStringList{"", "A001;"}) << false;
        QTest::newRow("layouts, other") << TWriteStep::Layouts << QVariant(QStringList{"", "A002;"}) << true;
    }
    void sameValuesLeaveTheFile() {
        QFETCH(TWriteStep, step);
        QFETCH(QVariant, value);
        QFETCH(bool, rewritten);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        const auto mru = [](const QStringList& paths) {
            QMap<QString, QVariant> values;
            for (qsizetype i = 0; i < paths.size(); ++i)
                values.insert(QStringLiteral("MRU%1").arg(i), paths[i]);
            return values;
        };
        int edit = 0;
        const auto open = [&](TSettings& store) {
            store.SetUserFile(file);
            store.AddId(612, 0);
            edit = store.AddControl(QStringLiteral("edTimeout"), 100);
            store.Load();
        };
        {
            TSettings first;
            open(first);
            first.SetValue(612, 77);
            first.SetEntryValue(edit, 300);
            QVERIFY(first.Save(true, true));
            first.SetOption(TOptionKey::DriverServicePort, 5021);
            first.SetOption(TOptionKey::ShowUnits, false);
            first.SetStoredValues(QStringLiteral("MRU"), mru({"/a", "/b"}), true);
            first.SetOption(TOptionKey::MonitorLineLayouts, QStringList{QString(), QStringLiteral("A001;")});
        }
        const auto before = FileIdentity(file);
        QVERIFY(before.first != 0);
        {
            TSettings store;
            open(store);
            switch (step) {
            case TWriteStep::None:
                break;
            case TWriteStep::Save:
                store.SetEntryValue(edit, value);
                QVERIFY(store.Save(true, true));
                break;
            case TWriteStep::SetValue:
                store.SetValue(612, value);
                break;
            case TWriteStep::DirectOption:
                store.SetOption(TOptionKey::DriverServicePort, value);
                break;
            case TWriteStep::EntryOption:
                store.SetOption(TOptionKey::ShowUnits, value);
                break;
            case TWriteStep::Group:
                store.SetStoredValues(QStringLiteral("MRU"), mru(value.toStringList()), true);
                break;
            case TWriteStep::Layouts:
                store.SetOption(TOptionKey::MonitorLineLayouts, value);
                break;
            }
            QCoreApplication::processEvents();
            // Written when the turn ends, not only when the store goes.
            QCOMPARE(FileIdentity(file) != before, rewritten);
        }
        QCOMPARE(FileIdentity(file) != before, rewritten);
        TSettings again;
        open(again);
        QCOMPARE(again.GetValue(612), QVariant(step == TWriteStep::SetValue ? value : QVariant(77)));
        QCOMPARE(again.Entries()[edit].Value, QVariant(step == TWriteStep::Save ? value : QVariant(300)));
        QCOMPARE(again.Int(TOptionKey::DriverServicePort), step == TWriteStep::DirectOption ? value.toInt() : 5021);
        QCOMPARE(again.Flag(TOptionKey::ShowUnits), step == TWriteStep::EntryOption && value.toBool());
        QCOMPARE(again.StoredGroup(QStringLiteral("MRU")),
                 mru(step == TWriteStep::Group ? value.toStringList() : QStringList{"/a", "/b"}));
        QCOMPARE(again.Texts(TOptionKey::MonitorLineLayouts).value(1),
                 step == TWriteStep::Layouts ? value.toStringList().value(1) : QStringLiteral("A001;"));
    }

    // What another program wrote since the store read the file does not
    // pass for the store's value: setting the value the store read writes it.
    void valueChangedByAnotherProgramIsWritten() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("user.conf"));
        TSettings store;
        store.SetUserFile(file);
        store.SetOption(TOptionKey::DriverServicePort, 5021);
        QVERIFY(store.Flush());
        // Written as another program writes it (a QSettings of this process
        // would share the store's copy of the file).
        QVERIFY(WriteFile(dir, QStringLiteral("user.conf"), "[Settings]\nDriverServicePort=60000\n") == file);
        store.SetOption(TOptionKey::DriverServicePort, 5021);
        QCoreApplication::processEvents();
        const QSettings stored(file, QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("Settings/DriverServicePort")).toString(), QStringLiteral("5021"));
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
