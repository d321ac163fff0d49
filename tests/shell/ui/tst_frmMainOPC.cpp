// qv-test: dbus
// The running program's data server on the session bus, end to end: a client
// (qv-dataclient) browses the open project's inverters and parameters, reads
// and watches live values of an inverter on the pty drive, writes by
// identifier through to the drive's memory and is refused a read-only
// parameter; the items and the browse position of an inverter that goes
// away let go of it.

#include "support/DriveRig.h"
#include "shell/DataServer.h"
#include "support/ui/MainScene.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "opcserver/DA2.h"
#include "opcserver/OPCGroup.h"
#include "opcserver/OPCItem.h"
#include "opcserver/OPCServerCollection.h"
#include "project/QVProject.h"
#include "shell/ui/frmMain.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int ComNumber = 14;
// A name with dots: identifiers split at their last ".".
const QString DriveName = QStringLiteral("Line.2.Pump");

const QList<qvtest::RTestDriveParam> DriveParams{
    {QStringLiteral("A001"), 10}, {QStringLiteral("A002"), 5}, {QStringLiteral("D001"), 7, true}};

// The shown main window with a project whose inverter talks to the pty
// drive, beside an auxiliary inverter (a detection probe) that is no part
// of the project.
struct TServerScene : qvtest::TDriveRig, qvtest::TMainScene {
    TInverter* inv = nullptr;

    bool Start() {
        WriteTestDrive(QStringLiteral("pump.idf"), QStringLiteral("pump.txt"), DriveParams);
        if (!StartDrive(ComNumber))
            return false;
        if (!Show())
            return false;
        form->Session().Projects().SetProjectUnannounced(
            std::make_unique<TQVProject>(*form->Session().Inverters(), form->Session().Services()));
        auto made = std::make_unique<TInverter>(DriveName, false, nullptr, form->Session().InverterContext());
        if (!made->LoadIdf(idf))
            return false;
        BindToPort(*made, ComNumber);
        inv = form->Session().Inverters()->Add(std::move(made));
        form->Session().Inverters()->Add(
            std::make_unique<TInverter>(QStringLiteral("Probe"), true, nullptr, form->Session().InverterContext()));
        return inv->BoundCommDriver != nullptr;
    }
    TInvParam* Param(const QString& ident) const { return inv->Params.FindByIdentifier(ident); }
    // What the drive holds now, read through the inverter.
    bool ReadBack() {
        for (const auto& p : DriveParams)
            Param(p.Ident)->QueueRead(nullptr, 0);
        return QTest::qWaitFor([this] { return inv->Recepts.empty(); }, 20000);
    }
};

// Runs the client while the window serves it.
int RunClient(const QStringList& args, QString& out) {
    return qvtest::RunTool(QStringLiteral("qv-dataclient"), args, out);
}

} // namespace

class tst_frmMainOPC : public QObject {
    Q_OBJECT

private slots:
    void init() { qvtest::ResetMainWindowState(); }

    void clientBrowsesReadsAndWritesTheProjectsInverter() {
        TServerScene scene;
        QVERIFY(scene.Start());
        QString out;

        // The project's inverter and its parameters in the views' order
        // (the drive's, then those the inverter makes for itself); the probe
        // is not listed.
        QCOMPARE(RunClient({QStringLiteral("browse")}, out), 0);
        QVERIFY2(out.startsWith(QLatin1String("Line.2.Pump: D001, A001, A002")), qPrintable(out));
        QCOMPARE(out.count(QLatin1Char('\n')), 1);

        // Reads give the drive's values once the drive answered.
        QVERIFY(scene.ReadBack());
        QCOMPARE(RunClient({QStringLiteral("read"), QStringLiteral("line.2.PUMP.a002"),
                            QStringLiteral(" Line.2.Pump.D001")},
                           out),
                 0);
        QVERIFY2(out.contains(QLatin1String("line.2.PUMP.a002: 5 (quality 192)")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String(" Line.2.Pump.D001: 7 (quality 192)")), qPrintable(out));

        // A write by identifier, in any case, reaches the drive; a read-only
        // parameter's write is refused and an unknown item is none.
        QCOMPARE(RunClient({QStringLiteral("write"), QStringLiteral("LINE.2.pump.A001"), QStringLiteral("50")}, out), 0);
        QVERIFY2(out.contains(QLatin1String("LINE.2.pump.A001: S_OK")), qPrintable(out));
        QCOMPARE(RunClient({QStringLiteral("write"), QStringLiteral("Line.2.Pump.D001"), QStringLiteral("9"),
                            QStringLiteral("--"), QStringLiteral("write"), QStringLiteral("Line.2.Pump.A009"),
                            QStringLiteral("1"), QStringLiteral("--"), QStringLiteral("write"),
                            QStringLiteral("Line.2.A001"), QStringLiteral("1"), QStringLiteral("--"),
                            QStringLiteral("write"), QStringLiteral("Probe.A001"), QStringLiteral("1")},
                           out),
                 2);
        QVERIFY2(out.contains(QLatin1String("Line.2.Pump.D001: OPC_E_BADRIGHTS")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Line.2.Pump.A009: OPC_E_UNKNOWNITEMID")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Line.2.A001: OPC_E_UNKNOWNITEMID")), qPrintable(out));
        QVERIFY2(out.contains(QLatin1String("Probe.A001: OPC_E_UNKNOWNITEMID")), qPrintable(out));
        QTRY_VERIFY_WITH_TIMEOUT(scene.inv->Recepts.empty(), 20000);
        QVERIFY(scene.ReadBack());
        QCOMPARE(scene.Param(QStringLiteral("A001"))->EELastRead.Value, 50);
        QCOMPARE(scene.Param(QStringLiteral("D001"))->EELastRead.Value, 7);
        QCOMPARE(scene.Param(QStringLiteral("A002"))->EELastRead.Value, 5);

        // Watching shows the values the drive gives.
        QCOMPARE(RunClient({QStringLiteral("--rate"), QStringLiteral("100"), QStringLiteral("watch"),
                            QStringLiteral("2"), QStringLiteral("Line.2.Pump.A001")},
                           out),
                 0);
        QVERIFY2(out.contains(QLatin1String("Line.2.Pump.A001: 50 (quality 192)")), qPrintable(out));
    }

    // An inverter taken out of the project: the items bound to it let go of
    // its parameters, its identifiers resolve no more, and a browse position
    // inside it finds nothing.
    void itemsOfARemovedInverterLetGo() {
        TServerScene scene;
        QVERIFY(scene.Start());
        TOPCServerCollection& servers = *scene.form->Session().DataServer().Servers();
        TDA2* server = servers.CreateServer();
        quint32 serverGroup = 0, rate = 0;
        TOPCGroup* group = nullptr;
        QCOMPARE(server->AddGroup(QStringLiteral("g"), true, 1000, 1, std::nullopt, 0.0f, 0, serverGroup, rate, group),
                 S_OK);
        QList<TOPCItemResult> results;
        QList<HRESULT> errors;
        QCOMPARE(group->AddItems({TOPCItemDef(QStringLiteral("line.2.pump.a001"))}, results, errors), S_OK);
        QCOMPARE(group->Items.front()->Param(), scene.Param(QStringLiteral("A001")));
        QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_DOWN, QStringLiteral("LINE.2.PUMP")), S_OK);
        QString itemId;
        QCOMPARE(server->GetItemID(QStringLiteral("A002"), itemId), S_OK);
        QCOMPARE(itemId, QStringLiteral("Line.2.Pump.A002"));

        scene.form->Session().Inverters()->RemoveAndFree(scene.inv);
        scene.inv = nullptr;
        QVERIFY(!group->Items.front()->Param());
        QList<TOPCItemState> states;
        QCOMPARE(group->SyncRead(OPC_DS_DEVICE, {results.first().ServerHandle}, states, errors), S_FALSE);
        QCOMPARE(group->ValidateItems({TOPCItemDef(QStringLiteral("Line.2.Pump.A001"))}, results, errors), S_FALSE);
        QCOMPARE(errors.first(), OPC_E_UNKNOWNITEMID);
        QStringList names;
        QCOMPARE(server->BrowseOPCItemIDs(OPC_LEAF, {}, 0, 0, names), E_FAIL);
        QCOMPARE(server->GetItemID(QStringLiteral("A002"), itemId), E_FAIL);
        QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_UP, {}), S_OK);
        QCOMPARE(server->BrowseOPCItemIDs(OPC_BRANCH, {}, 0, 0, names), S_OK);
        QVERIFY(names.isEmpty());
        group->Release();
        server->Release();
    }
};

QTEST_MAIN(tst_frmMainOPC)
#include "tst_frmMainOPC.moc"
