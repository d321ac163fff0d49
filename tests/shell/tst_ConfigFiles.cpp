/*
 * Checks that the program's INI-style configuration is read and written as expected. Text goes
 * through TConfigFile::Parse or Read, then through ReadUserConfig, BuiltInUpdateListUrl or
 * ReadDCtrlConfig, and the resulting fields are compared. A second group drives TSettings, which
 * lays a user file over a machine-wide one, and checks which layer wins for an option. A slot
 * ending in _data fills the rows for the slot it is named after, so its column names and types
 * must agree with the QFETCH lines there. Files the tests write live in a QTemporaryDir of the
 * test's own, so the slots share no state.
 */
#include "shell/ConfigFiles.h"

#include "common/Settings.h"

#include "support/QvTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class TestConfigFiles : public QObject {
    Q_OBJECT
private slots:
    // errorLine counts from 1, and 0 stands for a text that parses. The url of a failing row is a
    // mere filler, since parse() compares it only when errorLine is 0.
    void parse_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("errorLine");
        QTest::addColumn<QString>("url"); // [autopdates] url, when it parsed

        QTest::newRow("sections, keys, comments, CR LF")
            << QByteArray("; user file\r\n\r\n[AutoPDates]\r\nURL = http://a/x.xml \r\n# end\r\n") << 0
            << "http://a/x.xml";
        // The three mark bytes stand before the bracket, so they have to be skipped for the first
        // line to count as a section.
        QTest::newRow("UTF-8 mark") << QByteArray("\xEF\xBB\xBF[autopdates]\nurl=u\n") << 0 << "u";
        // A lone E9 byte before the line end is not valid UTF-8; the expected result takes it as
        // the character with that code, U+00E9.
        QTest::newRow("an 8-bit line is taken byte by byte")
            << QByteArray("[autopdates]\nurl=caf\xE9\n") << 0 << QString::fromUtf8("caf\u00e9");
        // Only the first equals sign separates key and value, so the rest of the line, "a=b",
        // stays whole.
        QTest::newRow("value with equals sign") << QByteArray("[autopdates]\nurl=a=b\n") << 0 << "a=b";
        QTest::newRow("a line without '='") << QByteArray("[autopdates]\nurl=x\njunk\n") << 3 << "";
        QTest::newRow("an unclosed section") << QByteArray("\n\n[autopdates\nurl=x\n") << 3 << "";
        QTest::newRow("an empty key") << QByteArray("[a]\n=x\n") << 2 << "";
        QTest::newRow("an empty section name") << QByteArray("[]\n") << 1 << "";
    }
    void parse() {
        QFETCH(QByteArray, text);
        QFETCH(int, errorLine);
        QFETCH(QString, url);
        // Parse works on the bytes it is given; the path matters here only because the error text
        // must name it.
        const TConfigFile file = TConfigFile::Parse(text, QStringLiteral("/c/qvcfg.ini"));
        QCOMPARE(file.ErrorLine(), errorLine);
        QCOMPARE(file.Parsed(), errorLine == 0);
        if (errorLine) {
            QVERIFY(file.ErrorText().contains(QStringLiteral("/c/qvcfg.ini")));
            QVERIFY(file.ErrorText().contains(QStringLiteral("line %1").arg(errorLine)));
            // Nothing of a file that does not parse is used.
            QVERIFY(!file.Contains(QStringLiteral("autopdates"), QStringLiteral("url")));
        } else {
            QVERIFY(file.ErrorText().isEmpty());
            QCOMPARE(file.Value(QStringLiteral("autopdates"), QStringLiteral("url")), url);
        }
    }

    // A missing file counts as parsed, so a caller that has to tell it from an empty file must ask
    // Exists().
    void missingFileIsNoError() {
        const TConfigFile file = TConfigFile::Read(QStringLiteral("/nonexistent/qvcfg.ini"));
        QVERIFY(!file.Exists());
        QVERIFY(file.Parsed());
    }

    void userConfig_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("fromFile");
        QTest::addColumn<bool>("proxy");
        QTest::addColumn<QString>("proxyValue");
        // An entry with no value counts as not given: the fallback stays and UrlFromFile is false,
        // although the key is in the file.
        QTest::newRow("empty url keeps the built-in one")
            << QByteArray("[autopdates]\nurl=\n") << "builtin" << false << false << "";
        // The switch is accepted in capitals, and the blanks around the proxy value are trimmed.
        QTest::newRow("url and proxy") << QByteArray("[autopdates]\nurl=http://h/l.xml\nmanual_proxy_server_enabled=TRUE\n"
                                                     "manual_proxy_server_value=  proxy:3128  \n")
                                       << "http://h/l.xml" << true << true << "proxy:3128";
        // "yes" is not taken as true, and it is no error either: the proxy simply stays off.
        QTest::newRow("proxy switch that is no Boolean")
            << QByteArray("[autopdates]\nmanual_proxy_server_enabled=yes\n") << "builtin" << false << false << "";
        QTest::newRow("other sections are ignored")
            << QByteArray("[other]\nurl=http://x\n") << "builtin" << false << false << "";
    }
    void userConfig() {
        QFETCH(QByteArray, text);
        QFETCH(QString, url);
        QFETCH(bool, fromFile);
        QFETCH(bool, proxy);
        QFETCH(QString, proxyValue);
        const TUserConfig c = ReadUserConfig(TConfigFile::Parse(text, QStringLiteral("qvcfg.ini")), QStringLiteral("builtin"));
        QCOMPARE(c.UpdateListURL, url);
        QCOMPARE(c.UrlFromFile, fromFile);
        QCOMPARE(c.ManualProxyEnabled, proxy);
        QCOMPARE(c.ManualProxyValue, proxyValue);
    }

    // The program names no update list of its own: only the machine-wide
    // file's [autopdates] url gives one.
    void updateListOnlyWhenConfigured_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QString>("url");
        QTest::newRow("no machine-wide file") << QByteArray() << "";
        QTest::newRow("other sections only") << QByteArray("[settings]\ncbShowTrayIcon=false\n") << "";
        QTest::newRow("the list named") << QByteArray("[autopdates]\nurl= https://h/list.xml \n")
                                        << "https://h/list.xml";
    }
    void updateListOnlyWhenConfigured() {
        QFETCH(QByteArray, machine);
        QFETCH(QString, url);
        const TConfigFile file = TConfigFile::Parse(machine, QStringLiteral("quorvel.ini"));
        QCOMPARE(BuiltInUpdateListUrl(file), url);
        // An empty user file must hand the machine-wide result through unchanged, including the
        // empty one of the first two rows.
        QCOMPARE(ReadUserConfig(TConfigFile{}, BuiltInUpdateListUrl(file)).UpdateListURL, url);
    }

    // The file with the password digest: private to the user, written
    // atomically, and read back as written.
    void distantControlFileIsPrivateAndAtomic() {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("qvcommoncfg.ini"));
        // An older file that group and others may read is put in place first, so the test shows
        // that writing narrows the permissions instead of keeping those of the file it replaces.
        QFile old(name);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("[dctrl]\nusrname=old\n");
        old.close();
        QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

        const TDCtrlConfig written{QStringLiteral("Service_1"), QStringLiteral("aZ09_xYq"), QStringLiteral("Station7")};
        QString error;
        QVERIFY2(WriteDCtrlConfig(name, written, &error), qPrintable(error));
        // On Unix, Qt also reports the current user's rights as ReadUser and WriteUser. They are
        // masked out so that the comparison covers owner, group and others alone.
        QCOMPARE(QFileInfo(name).permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
        // The bytes are compared, not the parsed values: this fixes the order of the keys and the
        // CR LF line ends, and shows that nothing of the old content remains.
        QCOMPARE(qvtest::ReadBytes(name),
                 QByteArray("[dctrl]\r\nusrname=Service_1\r\npwdhash=aZ09_xYq\r\nstname=Station7\r\n"));
        const TDCtrlConfig read = ReadDCtrlConfig(TConfigFile::Read(name));
        QCOMPARE(read.UserName, written.UserName);
        QCOMPARE(read.PasswordHashStored, written.PasswordHashStored);
        QCOMPARE(read.StationName, written.StationName);
        // Only the file itself is left: no temporary file beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("qvcommoncfg.ini")});
    }

    void failedWriteLeavesTheFile() {
        QTemporaryDir dir;
        // The parent folder does not exist, so the write has to fail, report why, and leave no
        // file behind.
        const QString name = dir.filePath(QStringLiteral("missing-folder/qvcommoncfg.ini"));
        QString error;
        QVERIFY(!WriteDCtrlConfig(name, {}, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!QFileInfo::exists(name));
    }

    void machineOptions_data() {
        QTest::addColumn<QByteArray>("machine");
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<bool>("trayIcon");
        QTest::addColumn<bool>("logEvents");
        QTest::addColumn<bool>("opcEnable");
        QTest::newRow("defaults") << QByteArray() << QVariantMap{} << true << false << false;
        QTest::newRow("machine-wide values")
            << QByteArray("[settings]\ncbShowTrayIcon=false\ncbLogEvents=1\nOPCEnable=true\n") << QVariantMap{}
            << false << true << true;
        // The user layer wins over the machine-wide false for the tray icon, and it also supplies
        // cbLogEvents, which the machine file does not mention.
        QTest::newRow("the user's choice overrides")
            << QByteArray("[settings]\ncbShowTrayIcon=false\n")
            << QVariantMap{{"MachineSettings/cbShowTrayIcon", true}, {"MachineSettings/cbLogEvents", true}} << true
            << true << false;
        QTest::newRow("OPCEnable only from the machine-wide file")
            << QByteArray("[settings]\n") << QVariantMap{{"MachineSettings/OPCEnable", true}} << true << false
            << false;
    }
    void machineOptions() {
        QFETCH(QByteArray, machine);
        QFETCH(QVariantMap, user);
        QFETCH(bool, trayIcon);
        QFETCH(bool, logEvents);
        QFETCH(bool, opcEnable);
        QTemporaryDir dir;
        {
            // The inner block ends the life of this QSettings, which writes its values out before
            // TSettings opens the same file.
            QSettings stored(dir.filePath(QStringLiteral("user.conf")), QSettings::IniFormat);
            for (auto it = user.cbegin(); it != user.cend(); ++it)
                stored.setValue(it.key(), it.value());
        }
        const QString machineFile = qvtest::WriteFile(dir, QStringLiteral("quorvel.ini"), machine);
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        store.SetMachineFile(machineFile);
        QCOMPARE(store.Flag(TOptionKey::ShowTrayIcon), trayIcon);
        QCOMPARE(store.Flag(TOptionKey::LogEvents), logEvents);
        QCOMPARE(store.Flag(TOptionKey::OPCEnable), opcEnable);
    }

    void machineOptionsRoundTrip() {
        QTemporaryDir dir;
        TSettings store;
        store.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        const QString filter = QStringLiteral("/f/default.ppf");
        store.SetOption(TOptionKey::ShowTrayIcon, false);
        store.SetOption(TOptionKey::EnableBad, false);
        store.SetOption(TOptionKey::QualityIndependentSyncRead, true);
        store.SetOption(TOptionKey::SerialLogging, true);
        store.SetOption(TOptionKey::DefaultFilterFile, filter);
        store.SetOption(TOptionKey::OPCEnable, true); // the machine's alone: not set
        QVERIFY(store.UserLayerWritable());
        const QString machineFile = qvtest::WriteFile(dir, QStringLiteral("m.ini"), "[settings]\ncbShowTrayIcon=true\n");
        // A second store on the same user file, opened while the first still lives, so what
        // SetOption stored must be visible without the first being destroyed.
        TSettings again;
        again.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        again.SetMachineFile(machineFile);
        // The machine file says true here, so false can only come from the user's stored choice.
        QCOMPARE(again.Flag(TOptionKey::ShowTrayIcon), false);
        QCOMPARE(again.Flag(TOptionKey::EnableBad), false);
        // This option was not set above, so it shows the default, true.
        QCOMPARE(again.Flag(TOptionKey::EnableUncertain), true);
        QCOMPARE(again.Flag(TOptionKey::QualityIndependentSyncRead), true);
        QCOMPARE(again.Flag(TOptionKey::OPCEnable), false);
        QCOMPARE(again.Text(TOptionKey::DefaultFilterFile), filter);
        // The names and forms existing configurations hold.
        const QSettings stored(dir.filePath(QStringLiteral("user.conf")), QSettings::IniFormat);
        QCOMPARE(stored.value(QStringLiteral("MachineSettings/cbDoSerialSpy")).toString(), QStringLiteral("true"));
        QCOMPARE(stored.value(QStringLiteral("MachineSettings/cbShowTrayIcon")).toString(), QStringLiteral("false"));
        QCOMPARE(stored.value(QStringLiteral("MachineSettings/edbInvDefPFilter")).toString(), filter);
        QVERIFY(!stored.contains(QStringLiteral("MachineSettings/OPCEnable")));
    }

    void shippedMachineFileParses() {
        const TConfigFile file = TConfigFile::Read(MachineConfigFileName(TDataFolders{}));
        // Asked before Parsed(), because a missing file would pass that check as well.
        QVERIFY(file.Exists());
        QVERIFY2(file.Parsed(), qPrintable(file.ErrorText()));
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestConfigFiles)
#include "tst_ConfigFiles.moc"
