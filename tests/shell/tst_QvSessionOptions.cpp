// The session follows the options of its store and applies the confirmed
// settings without any window: the unit texts of its inverters' parameters
// and the data server's quality switches follow their options, each session
// its own; off-line inverters on the default port take a new default port,
// the serial log follows its setting.

#include "support/OperationDrive.h"
#include "shell/DataServer.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "opcserver/OPCServerCollection.h"
#include "project/ProductionLine.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Two drives of one line: "Auto" on the default port (0), "Fixed" on port 26.
QByteArray ProjectText() {
    QByteArray text = "[General]\r\nFileversion=313\r\nVersion=1\r\n\r\n"
                      "[ProductionLine]\r\nProduction line name=Line A\r\nComment=\r\n\r\n";
    for (const auto& [name, port] : {std::pair{"Auto", 0}, std::pair{"Fixed", 26}})
        text += QByteArray("[Inverter]\r\nTvNodeState=1\r\nIDF=opt.idf\r\nInverter name=") + name +
                "\r\nIDENT_Label=3\r\nCom port=" + QByteArray::number(port) + "\r\n\r\n";
    return text;
}

struct TScene {
    // The scene's own services: what its session switches on them goes
    // with the scene.
    TMainServices services;
    QTemporaryDir dir;
    TTroubleReport trouble;
    qvtest::TScriptedPrompt prompt{services};
    std::unique_ptr<TQvSession> session;

    TScene() {
        qvtest::WriteStampedIdf(dir, QStringLiteral("opt.idf"), qvtest::OperationDefinitionLines());
        prompt.Always(qvtest::EAsk::MessageBox, IDCANCEL);
        session = std::make_unique<TQvSession>(services, TClock::System(), trouble);
        session->Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session->StartHeadless();
        session->Settings()->SetUserFile(dir.filePath(QStringLiteral("user.conf")));
        session->Settings()->RegisterOptions();
        session->Settings()->Load();
        SetDefaultPort(3);
    }
    // The settings' default serial port (the dialog keeps its list index).
    void SetDefaultPort(int port) { session->Settings()->SetOption(TOptionKey::SerialPort, port - 1); }
    ~TScene() { session.reset(); }
    // The project with the two drives opened.
    bool Open() {
        return session->Projects().LoadProjectFile(qvtest::WriteFile(dir, QStringLiteral("two.qvp"), ProjectText()));
    }
    TInverter* Inverter(const QString& name) const {
        if (session->Project())
            for (TInverter* inv : session->Project()->InvertersInTreeOrder())
                if (inv->Name() == name)
                    return inv;
        return nullptr;
    }
};

} // namespace

class tst_QvSessionOptions : public QObject {
    Q_OBJECT

private slots:
    // Each switch the core keeps starts with its option's value and follows
    // it whoever sets it.
    void switchesFollowTheirOptions_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("which"); // 0 units, 1 BAD quality, 2 UNCERTAIN quality
        QTest::newRow("units") << int(TOptionKey::ShowUnits) << 0;
        QTest::newRow("BAD quality") << int(TOptionKey::EnableBad) << 1;
        QTest::newRow("UNCERTAIN quality") << int(TOptionKey::EnableUncertain) << 2;
    }
    void switchesFollowTheirOptions() {
        QFETCH(int, key);
        QFETCH(int, which);
        TScene s;
        // The data server without its bus: the quality switches are its own.
        s.session->DataServer().SetOPCEnable(false);
        s.session->DataServer().Start();
        const auto current = [which, &s] {
            const TOPCServerCollection& servers = *s.session->DataServer().Servers();
            return which == 0   ? s.session->InverterContext().ParamSwitches().ShowUnits
                   : which == 1 ? servers.OptBadQualityWithoutValue
                                : servers.OptUncertainQualityWithoutValue;
        };
        TSettings& settings = *s.session->Settings();
        const TOptionKey option = TOptionKey(key);
        QCOMPARE(current(), settings.Flag(option));
        for (bool on : {false, true, false}) {
            settings.SetOption(option, on);
            QCOMPARE(current(), on);
        }
    }

    // A new default port stored: the off-line inverter on port 0 binds to
    // it; one with a port of its own keeps it. The same port stored again
    // moves nothing.
    void offLineInvertersFollowTheDefaultPort() {
        TScene s;
        QVERIFY(s.Open());
        TInverter* autoPort = s.Inverter(QStringLiteral("Auto"));
        TInverter* fixed = s.Inverter(QStringLiteral("Fixed"));
        QVERIFY(autoPort && fixed);
        QCOMPARE(autoPort->GetComPortNumber(), 3);
        QCOMPARE(fixed->GetComPortNumber(), 26);
        const int fixedDriver = fixed->DriverPort;

        const int before = autoPort->DriverPort;
        s.SetDefaultPort(3); // as it was: nothing changes
        QCOMPARE(autoPort->DriverPort, before);

        s.SetDefaultPort(7);
        QCOMPARE(autoPort->DriverPort, 7);
        QCOMPARE(ParamASInt(autoPort->ComPortParam), 0);
        QCOMPARE(fixed->DriverPort, fixedDriver);
        QCOMPARE(fixed->GetComPortNumber(), 26);
    }

    // The serial log follows its option whoever stores it; the session's
    // own switch (the command line's, a script's) is what the option reads
    // while the session runs, and is not stored.
    void serialLoggingFollowsItsOption() {
        TScene s;
        TSettings& settings = *s.session->Settings();
        QSignalSpy told(&s.session->Config(), &TSessionConfig::serialLoggingChanged);
        settings.SetOption(TOptionKey::SerialLogging, true);
        QVERIFY(s.session->Config().SerialLogging());
        QCOMPARE(told.size(), 1);
        s.session->Config().SetSerialLogging(false);
        QCOMPARE(settings.Flag(TOptionKey::SerialLogging), false);
        TSettings other;
        other.SetUserFile(settings.UserFileName());
        QCOMPARE(other.Flag(TOptionKey::SerialLogging), true);
        settings.SetOption(TOptionKey::SerialLogging, true);
        QVERIFY(s.session->Config().SerialLogging());
        QCOMPARE(told.size(), 3);
    }

    // The texts of a parameter of the session's inverter, and of a template
    // of that inverter, carry the unit as the session's store says at the
    // time; a second session with its own store keeps its own switch.
    void unitTextsFollowTheirSession_data() {
        QTest::addColumn<bool>("first");  // the first session's option
        QTest::addColumn<bool>("second"); // the second session's option
        QTest::newRow("both shown") << true << true;
        QTest::newRow("first hidden") << false << true;
        QTest::newRow("second hidden") << true << false;
        QTest::newRow("both hidden") << false << false;
    }
    void unitTextsFollowTheirSession() {
        QFETCH(bool, first);
        QFETCH(bool, second);
        TScene a, b;
        QVERIFY(a.Open());
        QVERIFY(b.Open());
        const auto a061 = [](TScene& s) {
            TInverter* inv = s.Inverter(QStringLiteral("Fixed"));
            TInvParam* p = inv ? inv->Params.FindByIdentifier(QStringLiteral("A061")) : nullptr;
            if (p)
                p->UnitText = QStringLiteral("Hz");
            return p;
        };
        TInvParam* pa = a061(a);
        TInvParam* pb = a061(b);
        QVERIFY(pa && pb);
        auto templ = TTemplate::Create(nullptr, a.Inverter(QStringLiteral("Fixed")));
        const TTemplateData* row = templ->AddTemplateRow(pa);
        QVERIFY(row);
        const auto range = [](bool shown) { return shown ? QStringLiteral("0...1000Hz") : QStringLiteral("0...1000"); };
        const auto texts = [&] {
            return QStringList{pa->GetColumnText(ehiRange), templ->GetColumnText(ehiRange, *row),
                               pb->GetColumnText(ehiRange)};
        };
        // Both start with the option's default: units shown.
        QCOMPARE(texts(), (QStringList{range(true), range(true), range(true)}));

        a.session->Settings()->SetOption(TOptionKey::ShowUnits, first);
        b.session->Settings()->SetOption(TOptionKey::ShowUnits, second);
        QCOMPARE(texts(), (QStringList{range(first), range(first), range(second)}));
        a.session->Settings()->SetOption(TOptionKey::ShowUnits, !first);
        QCOMPARE(texts(), (QStringList{range(!first), range(!first), range(second)}));
    }
};

QTEST_GUILESS_MAIN(tst_QvSessionOptions)
#include "tst_QvSessionOptions.moc"
