// The session's on-line workflow without a drive: an off-line wait over the
// project's two inverters goes through the controls a window handed in and
// ends with its result (a cancel from the control bar's store question, or
// one left from an earlier wait); a control-bar command runs only when the
// inverter's bar enables it; Parameter-Store starts nothing without a target
// or a project. The runs against a drive are in tst_QvSession.

#include "support/OwnContexts.h"
#include "support/OperationDrive.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"

#include "common/MainServices.h"
#include "common/TroubleReport.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "shell/OnLineWorkflow.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>
#include <optional>

namespace {

// A headless session with a new project of two inverters (a and b) on the
// default port, where no device stands, and the off-line controls of a window: they
// record what they are asked to take off-line and either settle it at once
// or do what the test says.
struct TScene final : TOffLineControls {
    qvtest::TOwnServices own;
    QTemporaryDir dir;
    TTroubleReport trouble;
    std::unique_ptr<TQvSession> session;
    TInverter* a = nullptr;
    TInverter* b = nullptr;
    QList<TInverter*> asked;
    std::function<void(TInverter*)> goOffLine; // none: the drive is off-line at once
    QObject listener;

    TScene() {
        QStringList definition = qvtest::OperationDefinitionLines();
        definition.removeIf([](const QString& l) { return l.startsWith(QLatin1String("default=")); });
        const QString idf = qvtest::WriteStampedIdf(dir, QStringLiteral("pump.idf"), definition);
        QObject::connect(&own.services, &TMainServices::statusLine, &listener, [](const QString&) {});
        session = std::make_unique<TQvSession>(own.services, TClock::System(), trouble);
        session->Config().SetIdfFolder(dir.path() + QLatin1Char('/'));
        session->StartHeadless();
        session->Projects().NewProject();
        a = session->Projects().AddInverterFromIdf(idf);
        b = session->Projects().AddInverterFromIdf(idf);
        session->OnLine().SetOffLineControls(this);
    }
    ~TScene() override {
        session->OnLine().SetOffLineControls(nullptr);
        session.reset();
    }
    bool Ready() const { return a && b && session->Operation().ControlBar(a) && session->Operation().ControlBar(b); }
    // As if the drive had reached the mode.
    static void Reach(TInverter* inv, quint8 mode) { inv->SetOnLineMode(mode, mode); }

    bool OffLineButtonDown(TInverter* inv) const override { return inv->ReqOnLineMode() == eolmOffLine; }
    void GoOffLine(TInverter* inv) override {
        asked << inv;
        if (goOffLine)
            goOffLine(inv);
        else
            Reach(inv, eolmOffLine);
    }
    bool StoreQuestionVisible() const override { return false; }
};

} // namespace

Q_DECLARE_METATYPE(EOffLineWait)

class tst_OnLineWorkflow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }

    // The wait asks the window's controls for every on-line inverter it
    // covers and ends with its result; a cancel left from an earlier wait
    // does not end the next one.
    void offLineWaitOverTwoInverters_data() {
        QTest::addColumn<bool>("onlyB");
        QTest::addColumn<bool>("storeQuestionAborts");
        QTest::addColumn<bool>("cancelledBefore");
        QTest::addColumn<QStringList>("expectedAsked");
        QTest::addColumn<EOffLineWait>("expected");
        QTest::addColumn<bool>("aStaysOnLine");
        const QStringList both{QStringLiteral("A"), QStringLiteral("B")};
        QTest::newRow("both go off-line") << false << false << false << both << EOffLineWait::Done << false;
        QTest::newRow("only the one named") << true << false << false << QStringList{QStringLiteral("B")}
                                            << EOffLineWait::Done << true;
        QTest::newRow("the store question is cancelled")
            << false << true << false << both << EOffLineWait::Cancelled << true;
        QTest::newRow("a cancel of an earlier wait") << false << false << true << both << EOffLineWait::Done << false;
    }
    void offLineWaitOverTwoInverters() {
        QFETCH(bool, onlyB);
        QFETCH(bool, storeQuestionAborts);
        QFETCH(bool, cancelledBefore);
        QFETCH(QStringList, expectedAsked);
        QFETCH(EOffLineWait, expected);
        QFETCH(bool, aStaysOnLine);
        TScene s;
        QVERIFY(s.Ready());
        TOnLineWorkflow& onLine = s.session->OnLine();
        for (TInverter* inv : {s.a, s.b})
            TScene::Reach(inv, eolmOnLine);
        if (storeQuestionAborts)
            s.goOffLine = [&s](TInverter*) { emit s.session->Operation().OffLineWaitAborted(); };
        onLine.SetOffLineCancelled(cancelledBefore);

        std::optional<EOffLineWait> result;
        onLine.WaitUntilAllInvertersAreOffLine(onlyB ? QList<TInverter*>{s.b} : QList<TInverter*>{},
                                               [&result](EOffLineWait r) { result = r; });
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, expected);
        QStringList asked;
        for (TInverter* inv : s.asked)
            asked << (inv == s.a ? QStringLiteral("A") : inv == s.b ? QStringLiteral("B") : QStringLiteral("?"));
        QCOMPARE(asked, expectedAsked);
        QCOMPARE(onLine.OffLineCancelled(), expected == EOffLineWait::Cancelled);
        QCOMPARE(s.a->OnLineModeValue(), quint8(aStaysOnLine ? eolmOnLine : eolmOffLine));
        for (TInverter* inv : {s.a, s.b})
            TScene::Reach(inv, eolmOffLine);
    }

    // Without a project there is nothing to wait for: done at once, nothing
    // asked.
    void offLineWaitWithoutProject() {
        TScene s;
        QVERIFY(s.Ready());
        s.session->Projects().FreeProject();
        std::optional<EOffLineWait> result;
        s.session->OnLine().WaitUntilAllInvertersAreOffLine({}, [&result](EOffLineWait r) { result = r; });
        QCOMPARE(result, std::optional<EOffLineWait>(EOffLineWait::Done));
        QVERIFY(s.asked.isEmpty());
    }

    // A command runs only when the inverter's bar enables it (Off-line
    // always does); it is refused for an inverter outside the session and a
    // command the bar does not have.
    void commandAsTheBarEnablesIt_data() {
        QTest::addColumn<QString>("inverter");
        QTest::addColumn<bool>("goingOnLine");
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("runs");
        QTest::newRow("run while off-line") << "A" << false << int(ecbRunFw) << false;
        QTest::newRow("read while going on-line") << "A" << true << int(ecbRead) << false;
        QTest::newRow("write while going on-line") << "A" << true << int(ecbWrite) << false;
        QTest::newRow("off-line while going on-line") << "A" << true << int(ecbOffLine) << true;
        QTest::newRow("a command the bar does not have") << "A" << false << int(ecbCount) << false;
        QTest::newRow("inverter outside the session") << "other" << false << int(ecbOffLine) << false;
        QTest::newRow("no inverter") << "" << false << int(ecbOffLine) << false;
    }
    void commandAsTheBarEnablesIt() {
        QFETCH(QString, inverter);
        QFETCH(bool, goingOnLine);
        QFETCH(int, command);
        QFETCH(bool, runs);
        TScene s;
        QVERIFY(s.Ready());
        TOnLineWorkflow& onLine = s.session->OnLine();
        TInverterCollection others;
        qvtest::TOwnInverterContext otherContext;
        TInverter* other = others.Add(std::make_unique<TInverter>(QStringLiteral("other"), false, nullptr, otherContext));
        TInverter* inv = inverter == QLatin1String("A") ? s.a : inverter == QLatin1String("other") ? other : nullptr;
        if (goingOnLine)
            s.a->RequestOnLineMode(eolmOnLine);
        QCOMPARE(onLine.IsIdle(s.a), !goingOnLine);
        const quint8 requestedBefore = s.a->ReqOnLineMode();

        QCOMPARE(onLine.Command(inv, Enum_CBCommand(command)), runs);
        // A refused command leaves the drive's mode as it was asked for.
        if (runs)
            QCOMPARE(s.a->ReqOnLineMode(), quint8(eolmOffLine));
        else
            QCOMPARE(s.a->ReqOnLineMode(), requestedBefore);
        QVERIFY(!onLine.IsIdle(other));
        QVERIFY(!onLine.IsIdle(nullptr));
        TScene::Reach(s.a, eolmOffLine);
    }

    // Parameter-Store starts nothing without a target or without a project;
    // the result of the last run stays as it was.
    void parameterStoreNeedsTargetAndProject_data() {
        QTest::addColumn<bool>("target");
        QTest::addColumn<bool>("project");
        QTest::newRow("no target") << false << true;
        QTest::newRow("no project") << true << false;
    }
    void parameterStoreNeedsTargetAndProject() {
        QFETCH(bool, target);
        QFETCH(bool, project);
        TScene s;
        QVERIFY(s.Ready());
        TOnLineWorkflow& onLine = s.session->OnLine();
        QSignalSpy ended(&onLine, &TOnLineWorkflow::parameterStoreEnded);
        TPStoreOptions options;
        options.Folder = s.dir.path() + QLatin1Char('/');
        options.Prefix = QStringLiteral("2026_12_18_08_00_00_");
        options.Target = target ? s.a : nullptr;
        if (!project)
            s.session->Projects().FreeProject();
        QVERIFY(!onLine.ParameterStore(options));
        QCoreApplication::processEvents();
        QCOMPARE(ended.count(), 0);
        QVERIFY(onLine.ParameterStoreResult().Folder.isEmpty());
        QVERIFY(onLine.ParameterStoreResult().Reports.isEmpty());
    }
};

QTEST_MAIN(tst_OnLineWorkflow)
#include "tst_OnLineWorkflow.moc"
