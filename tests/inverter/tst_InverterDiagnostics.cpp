#include "drivemodel/Interpreter.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"

#include <QLocale>
#include <QTest>

#include <memory>

namespace {

struct RScripts {
    QString ReadAS = {};
    QString WriteAS = {};
    QString WriteUS = {};
    QString ChangeAS = {};
    QString ChangeUS = {};
};

// A parameter added to the inverter and its master view as a load adds it.
TInvParam* Add(TInverter& inv, const QString& ident, qint32 address, const RScripts& s = {}) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.IdfAddress = address;
    d.Size = 2;
    d.ReadAS = s.ReadAS;
    d.WriteAS = s.WriteAS;
    d.WriteUS = s.WriteUS;
    d.ChangeAS = s.ChangeAS;
    d.ChangeUS = s.ChangeUS;
    TInvParam* p = inv.AddOwnedParam(TInvParam::CreateForDescriptor(d, &inv));
    inv.MasterGroup->AddParam(p);
    return p;
}

// The seven list lines of a parameter, each list given as its identifiers.
QStringList ListLines(const QStringList& lists) {
    static const char* headings[] = {
        "[MySelfIncludedInToScripts]: ",
        "[MySelfIncludedInToChangeUSScripts]: ",
        "[MyScriptIncludesFollowingParameters]: ",
        "[MyScriptChangesFollowingParameters]: ",
        "[MyScriptAssignmentsDependOfFollowingParameters]: ",
        "[MyScriptReadASAssignmentsDependOfFollowingParameters]: ",
        "[MyRangeAssignedWithFollowingParams]: ",
    };
    QStringList lines;
    for (int i = 0; i < 7; ++i)
        lines << QLatin1String(headings[i]) + lists.value(i);
    return lines;
}

} // namespace

class tst_InverterDiagnostics : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale::c()); }
    void init();
    void cleanup();

    void dependencyLog();
    void criticalExpressions_data();
    void criticalExpressions();

private:
    // The test's services, which the inverters' context hands them.
    qvtest::TOwnServices m_own;
    TInverterContext m_context{m_own.services};
    QStringList m_log;
    QStringList m_monitor;
    std::unique_ptr<TScriptMonitor> m_scriptMonitor; // the inverters'
};

void tst_InverterDiagnostics::init() {
    m_log.clear();
    m_monitor.clear();
    connect(&m_own.services, &TMainServices::statusLine, this, [](const QString&) {});
    connect(&m_own.services, &TMainServices::logLine, this,
            [this](const QString& t) { m_log << t; });
    m_scriptMonitor = std::make_unique<TScriptMonitor>();
    m_scriptMonitor->SetShown(true);
    connect(m_scriptMonitor.get(), &TScriptMonitor::LineAdded, this,
            [this](const QString& t) { m_monitor << t; });
}

void tst_InverterDiagnostics::cleanup() {
    disconnect(&m_own.services, nullptr, this, nullptr);
}

// Every parameter with a dependency writes its identifier and all seven
// lists; a parameter that a script changes but that stands earlier in the
// master view is reported; a parameter without dependencies writes nothing.
void tst_InverterDiagnostics::dependencyLog() {
    TInverter inv(QStringLiteral("Drive"), false, nullptr, m_context);
    // The master view shows them as D001, A001, B001, C001.
    TInvParam* a = Add(inv, QStringLiteral("A001"), 1);
    TInvParam* b = Add(inv, QStringLiteral("B001"), 2);
    TInvParam* c = Add(inv, QStringLiteral("C001"), 3);
    Add(inv, QStringLiteral("D001"), 4);
    a->EditLinks().MySelfIncludedInToScripts = {b};
    b->EditLinks().MyScriptIncludesFollowingParameters = {a};
    b->EditLinks().MyScriptChangesFollowingParameters = {a, c};
    b->EditLinks().MyRangeAssignedWithFollowingParams = {c, a};
    // Only the list the log does not write.
    c->EditLinks().MyUSAssignedWithFollowingParams = {a};
    m_log.clear();

    inv.LogScriptDependencies();

    QStringList expected;
    expected << QString() << QStringLiteral("A001:") << ListLines({"B001, "});
    QStringList bLines = ListLines({"", "", "A001, ", "A001, C001, ", "", "", "C001, A001, "});
    bLines.insert(3, QStringLiteral("Order Missmatch: B001, A001"));
    expected << QString() << QStringLiteral("B001:") << bLines;
    expected << QString() << QStringLiteral("C001:") << ListLines({});
    QCOMPARE(m_log, expected);
}

void tst_InverterDiagnostics::criticalExpressions_data() {
    QTest::addColumn<bool>("monitorVisible");
    QTest::newRow("monitor shown") << true;
    QTest::newRow("monitor hidden") << false;
}

// Each parameter's scripts run once in the order ReadAS, WriteAS, WriteUS,
// ChangeAS, ChangeUS with the critical check on; nothing is assigned, and
// the check is off again afterwards (the caller shows the monitor first); the
// findings appear only when it was visible as the scripts ran.
void tst_InverterDiagnostics::criticalExpressions() {
    QFETCH(bool, monitorVisible);
    m_scriptMonitor->SetShown(monitorVisible);
    TInverter inv(QStringLiteral("Drive"), false, nullptr, m_context);
    inv.SetScriptMonitor(m_scriptMonitor.get());
    inv.IdfFileName = QStringLiteral("/data/Model_EU.idf");
    TInvParam* a = Add(inv, QStringLiteral("A001"), 1,
                       {.ReadAS = QStringLiteral("A002.us := 5;"),
                        .WriteAS = QStringLiteral("thisparam.ee := 1;"),
                        .WriteUS = QStringLiteral("A002.def := 7;"),
                        .ChangeAS = QStringLiteral("A002.us := 6;"),
                        .ChangeUS = QStringLiteral("A002.hi := 9;")});
    TInvParam* b =
        Add(inv, QStringLiteral("A002"), 2, {.ChangeUS = QStringLiteral("A001.ee := 2;")});
    m_monitor.clear();

    inv.TestCriticalExpressions();

    QStringList expected{QStringLiteral("Critical expressions begin /data/Model_EU.idf---")};
    if (monitorVisible)
        expected << QStringLiteral("Critical field assignment in A001.ReadAS: A002.us:=")
                 << QStringLiteral("Critical field assignment in A001.WriteUS: A002.def:=")
                 << QStringLiteral("Critical field assignment in A001.ChangeAS: A002.us:=")
                 << QStringLiteral("Critical field assignment in A002.ChangeUS: A001.ee:=");
    expected << QStringLiteral("This inverter is now in undefined state, reload it first before "
                               "you continue your work")
             << QStringLiteral("Critical expressions end---") << QString();
    QCOMPARE(m_monitor, expected);
    QVERIFY(!inv.ScriptRunMode.CriticalCheck);
    QVERIFY(!b->UserSetting.Valid);
    QVERIFY(!b->DefaultValue.Valid);
    QVERIFY(!a->EEForWrite.Valid);
}

QTEST_GUILESS_MAIN(tst_InverterDiagnostics)
#include "tst_InverterDiagnostics.moc"
