// The session follows the options of its store and applies the confirmed
// settings without any window: the unit texts of its inverters' parameters
// and the data server's quality switches follow their options, each session
// its own; off-line inverters on the default port take a new default port.

#include "support/OperationDrive.h"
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
    QTemporaryDir dir;
    TTroubleReport trouble;
    qvtest::TScriptedPrompt prompt;
    std::unique_ptr<TQvSession> session;

    TScene() {
        qvtest::WriteStampedIdf(dir, QStringLiteral("opt.idf"), qvtest::OperationDefinitionLines());
        prompt.Always(qvtest::EAsk::MessageBox, IDCANCEL);
        session = std::make_unique<TQvSession>(MainServices(), TClock::System(), trouble);
        session->SetIdfFolder(dir.path() + QLatin1Char('/'));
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
        return session->LoadProjectFile(qvtest::WriteFile(dir, QStringLiteral("two.qvp"), ProjectText()));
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
        s.session->SetOPCEnable(false);
        s.session->StartDataServer();
        const auto current = [which, &s] {
            const TOPCServerCollection& servers = *s.session->OPCServers();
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

    // Confirmed with a new default port, the off-line inverter on port 0
    // binds to it; one with a port of its own keeps it. Without the mark,
    // nothing moves.
    void offLineInvertersFollowTheDefaultPort() {
        TScene s;
        QVERIFY(s.Open());
        TInverter* autoPort = s.Inverter(QStringLiteral("Auto"));
        TInverter* fixed = s.Inverter(QStringLiteral("Fixed"));
        QVERIFY(autoPort && fixed);
        QCOMPARE(autoPort->GetComPortNumber(), 3);
        QCOMPARE(fixed->GetComPortNumber(), 26);
        const int fixedDriver = fixed->DriverPort;

        s.SetDefaultPort(7);
        const int before = autoPort->DriverPort;
        s.session->ApplyOptions({/*SerialPortChanged*/ false, /*FilterChanged*/ false});
        QCOMPARE(autoPort->DriverPort, before);

        s.session->ApplyOptions({/*SerialPortChanged*/ true, /*FilterChanged*/ false});
        QCOMPARE(autoPort->DriverPort, 7);
        QCOMPARE(ParamASInt(autoPort->ComPortParam), 0);
        QCOMPARE(fixed->DriverPort, fixedDriver);
        QCOMPARE(fixed->GetComPortNumber(), 26);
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
