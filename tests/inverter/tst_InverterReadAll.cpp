#include "comm/InvCommDriver.h"
#include "common/Clock.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/ProgressLayers.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestInverterContext.h"

#include <QTest>

namespace {

// An inverter on a USB driver whose parameter values the test delivers as
// the driver would, with what the user sees recorded and the dialogs
// answered from a script.
struct TFixture {
    qvtest::TOwnServices own;
    qvtest::TScriptedPrompt prompt{own.services};
    TTestClock clock{1000};
    std::shared_ptr<TCommDriverEnv> env = std::make_shared<TCommDriverEnv>(own.services);
    std::unique_ptr<TInvCommDriver> driver;
    qvtest::TTestInverterContext inverters{own.services}; // what the inverter asks
    std::unique_ptr<TInverter> inv;
    QStringList status;
    QStringList boxes;   // message boxes: text
    QStringList dialogs; // shared message dialog: layout + ": " + text
    qvtest::TRecordingInverterHost host;
    QStringList& requests = host.requests;
    QStringList log;
    QList<int> answers; // dialog and box answers in order
    TInvParam* label = nullptr;
    QObject recorder; // records the status line and the log while the fixture lives

    TFixture() {
        env->Clock = &clock;
        driver = std::make_unique<TInvCommDriver>(ecdkUsb, 0, env);
        inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, inverters, clock);
        inv->BoundCommDriver = driver.get();
        inv->RequestOnLineMode(eolmOnLine);
        QObject::connect(&own.services, &TMainServices::statusLine, &recorder,
                         [this](const QString& text) { status << text; });
        QObject::connect(&own.services, &TMainServices::logLine, &recorder,
                         [this](const QString& text) { log << text; });
        // The read confirmation is counted with the boxes: an OK/Cancel box.
        const auto box = [this](const qvtest::TAsked& q) {
            boxes << q.Text;
            return answers.isEmpty() ? DefaultBoxAnswer(q.Kind == qvtest::EAsk::ConfirmRead
                                                            ? MB_OKCANCEL
                                                            : q.Flags)
                                     : answers.takeFirst();
        };
        prompt.Always(qvtest::EAsk::MessageBox, box);
        prompt.Always(qvtest::EAsk::ConfirmRead, box);
        prompt.Always(qvtest::EAsk::MsgDefault, [this](const qvtest::TAsked& q) {
            dialogs << QString::number(q.Flags) + QStringLiteral(": ") + q.Text;
            return answers.isEmpty() ? 0 : answers.takeFirst();
        });
        // What the inverter asks of the window that shows it.
        inv->SetHost(&host);
    }
    ~TFixture() {
        qvtest::RunDeferredCalls(own.services);
        QObject::disconnect(&own.services, nullptr, &recorder, nullptr);
        own.services.ResetPrompt(&prompt);
        own.services.Progress().EndLayer(own.services.Progress().ReadAllLayer);
    }

    TInvParam* Add(const QString& ident, qint32 address, bool property = false,
                   const AR_ValStringArray& menu = {}) {
        RInvParamDescriptor d;
        d.Ident = ident;
        d.Name = ident + QStringLiteral(" name");
        d.IdfAddress = address;
        d.Size = 2;
        d.InverterProperty = property;
        d.ValueStrings = menu;
        d.DisplayKind = menu.isEmpty() ? edkSimpleValue : edkMenuOnly;
        d.IdfDefault = RInverterValue::Of(10);
        d.IdfRangeLow = RInverterValue::Of(0);
        d.IdfRangeHigh = RInverterValue::Of(1000);
        TInvParam* p = inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv.get()));
        p->Address = address;
        inv->MasterGroup->AddParam(p);
        return p;
    }
    // The label with two models, the second continuing the first.
    void AddLabel() {
        AR_ValStringArray menu;
        ValStringAdd(menu, 1, QStringLiteral("KT52-A"));
        ValStringAdd(menu, 2, QStringLiteral("KT52-AX"));
        menu[1].Continued = true;
        ValStringAdd(menu, 3, QStringLiteral("KT52-B"));
        label = Add(QStringLiteral("IDENT_Label"), 0x40, true, menu);
        inv->Roles.Label = label;
    }
    void Receive(TInvParam* p, qint32 value) {
        clock.Advance(1);
        p->SetEELastRead(value, true, false, ecaReadBlock);
    }
    // Delivers a value for every parameter of the read-all batch.
    void ServeReadAll(qint32 value = 7) {
        TParamCollection* r = inv->FindReceptOfKind(erkReadAllAS);
        QVERIFY(r);
        for (TInvParam* p : r->Params)
            Receive(p, value);
        qvtest::RunDeferredCalls(own.services);
    }
};

} // namespace

class tst_InverterReadAll : public QObject {
    Q_OBJECT

private slots:
    // The read-all batch holds every readable parameter and its progress
    // layer is titled after the reason for the read.
    void startRead_data() {
        QTest::addColumn<int>("origin");
        QTest::addColumn<QString>("title");
        QTest::addColumn<bool>("readingStatus");
        QTest::newRow("user") << int(eecReadAll_UserClick) << "Reading parameters" << false;
        QTest::newRow("before write")
            << int(eecReadAll_BeforeWrite) << "Preparing Write to Inverter" << true;
        QTest::newRow("after write")
            << int(eecReadAll_AfterWritingDone) << "Verifying Write to Inverter" << true;
        QTest::newRow("on-line reached")
            << int(eecReadAll_AfterReachingOnline) << "Switching to On-line mode" << false;
    }
    void startRead() {
        QFETCH(int, origin);
        QFETCH(QString, title);
        QFETCH(bool, readingStatus);
        TFixture f;
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* property = f.Add(QStringLiteral("INV_PROP"), 0x11, true);
        f.inv->Reader().ReadAllActualSettings(NewFlow(Enum_ExecFlowCode(origin)));
        TParamCollection* r = f.inv->FindReceptOfKind(erkReadAllAS);
        QVERIFY(r);
        QVERIFY(r->IndexOf(a) >= 0);
        QCOMPARE(r->IndexOf(property), -1);
        QVERIFY(FlowContains(r->ReceptFlow.get(), eecReadAllReceptStart));
        QCOMPARE(int(GetFlowOrigin(r->ReceptFlow.get())), origin);
        TProgressLayers& layers = f.own.services.Progress();
        const TPrgrsLayer* layer = layers.FindLayer(layers.ReadAllLayer);
        QVERIFY(layer);
        QCOMPARE(layer->Max, r->Count());
        QVERIFY2(layer->Title.startsWith(title), qPrintable(layer->Title));
        QCOMPARE(f.status.contains(QStringLiteral("Reading actual settings...")), readingStatus);
    }

    // What the end of the read does, by the reason for the read.
    void completion_data() {
        QTest::addColumn<int>("origin");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("expectedStatus");
        QTest::addColumn<QStringList>("expectedRequests");
        QTest::addColumn<int>("errorBoxes");
        QTest::newRow("user click") << int(eecReadAll_UserClick) << true
                                    << QStringList{"Reading actual settings successful",
                                                   "Values copied Actual setting -> User setting",
                                                   "Reading from inverter finished successfully"}
                                    << QStringList{"RefreshCompare"} << 0;
        QTest::newRow("after writing: quiet")
            << int(eecReadAll_AfterWritingDone) << true << QStringList{} << QStringList{} << 0;
        QTest::newRow("going on-line")
            << int(eecReadAll_ForGoingToOnline) << true
            << QStringList{"Reading actual settings successful"} << QStringList{} << 0;
        QTest::newRow("failed") << int(eecReadAll_UserClick) << false
                                << QStringList{"Reading actual settings failed"} << QStringList{}
                                << 1;
    }
    void completion() {
        QFETCH(int, origin);
        QFETCH(bool, ok);
        QFETCH(QStringList, expectedStatus);
        QFETCH(QStringList, expectedRequests);
        QFETCH(int, errorBoxes);
        TFixture f;
        f.Add(QStringLiteral("A001"), 0x10);
        f.inv->Reader().ReadAllActualSettings(NewFlow(Enum_ExecFlowCode(origin)));
        f.status.clear();
        if (ok)
            f.ServeReadAll();
        else
            f.inv->CancelAllRecepts(nullptr);
        qvtest::RunDeferredCalls(f.own.services);
        QVERIFY(f.inv->Recepts.empty());
        QCOMPARE(f.own.services.Progress().ReadAllLayer, quint32(0));
        f.status.removeIf([](const QString& s) { return s.startsWith(QStringLiteral("Reading parameters")); });
        QCOMPARE(f.status, expectedStatus);
        QCOMPARE(f.requests, expectedRequests);
        QCOMPARE(f.boxes.size(), errorBoxes);
    }

    // The steps the operation that started the read handed over run after
    // the read's own requests, once it has ended well: the write always,
    // the synchronisation for Direct mode only after the read on the way to
    // Direct mode while Direct mode is still requested. A step that does not
    // run stays handed over; one that ran is gone.
    void followUps_data() {
        QTest::addColumn<int>("origin");
        QTest::addColumn<int>("requested");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("directKept");
        QTest::addColumn<bool>("writeKept");
        QTest::newRow("going to Direct")
            << int(eecReadAll_ForGoingToDirect) << int(eolmDirect) << true
            << QStringList{"direct sync", "write"} << false << false;
        QTest::newRow("Direct no longer requested")
            << int(eecReadAll_ForGoingToDirect) << int(eolmOnLine) << true << QStringList{"write"}
            << true << false;
        QTest::newRow("another read") << int(eecReadAll_UserClick) << int(eolmDirect) << true
                                      << QStringList{"RefreshCompare", "write"} << true << false;
        QTest::newRow("failed")
            << int(eecReadAll_ForGoingToDirect) << int(eolmDirect) << false << QStringList{} << true
            << true;
    }
    void followUps() {
        QFETCH(int, origin);
        QFETCH(int, requested);
        QFETCH(bool, ok);
        QFETCH(QStringList, expected);
        QFETCH(bool, directKept);
        QFETCH(bool, writeKept);
        TFixture f;
        f.Add(QStringLiteral("A001"), 0x10);
        f.inv->RequestOnLineMode(quint8(requested));
        f.inv->Reader().DirectFollowUp = [&f] { f.requests << QStringLiteral("direct sync"); };
        f.inv->Reader().WriteAfterRead = [&f] { f.requests << QStringLiteral("write"); };
        f.inv->Reader().ReadAllActualSettings(NewFlow(Enum_ExecFlowCode(origin)));
        if (ok)
            f.ServeReadAll();
        else
            f.inv->CancelAllRecepts(nullptr);
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(f.requests, expected);
        QCOMPARE(bool(f.inv->Reader().DirectFollowUp), directKept);
        QCOMPARE(bool(f.inv->Reader().WriteAfterRead), writeKept);
    }

    // The read overwrites edited values, so the user is asked first unless
    // the read follows an initialisation; a pending drive password does not
    // skip the question.
    void confirmation_data() {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("passwordPending");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("started");
        QTest::newRow("nothing edited") << false << int(eecReadAll_UserClick) << false << 0
                                        << false << true;
        QTest::newRow("edited, OK") << true << int(eecReadAll_UserClick) << false << IDOK << true
                                    << true;
        QTest::newRow("edited, Cancel") << true << int(eecReadAll_UserClick) << false << IDCANCEL
                                        << true << false;
        QTest::newRow("edited, password pending")
            << true << int(eecReadAll_UserClick) << true << IDCANCEL << true << false;
        QTest::newRow("after initialisation")
            << true << int(eecReadAll_AfterParamInitWith_US_Overwrite) << false << 0 << false
            << true;
    }
    void confirmation() {
        QFETCH(bool, edited);
        QFETCH(int, reason);
        QFETCH(bool, passwordPending);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, started);
        TFixture f;
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        // A user setting equal to its default does not count as edited.
        a->UserSetting = RInverterValue::Of(edited ? 11 : 10);
        f.inv->Batch.PasswordNeeded = passwordPending;
        f.answers = {answer};
        QCOMPARE(f.inv->Reader().ConfirmAndReadAllActualSettings(Enum_ExecFlowCode(reason)), started);
        QCOMPARE(f.boxes.size(), asked ? 1 : 0);
        if (asked)
            QVERIFY(f.boxes[0].startsWith(QStringLiteral("Changes in User settings will be lost "
                                                         "on Inverter \"Drive")));
        QCOMPARE(f.inv->HasReceptOfKind(erkReadAllAS), started);
        if (started) {
            f.ServeReadAll();
            // Both reasons copy the values read to the user settings.
            QCOMPARE(f.requests, (QStringList{"FocusInverter", "RefreshCompare"}));
        }
    }

    // Writeable, visible parameters without a value from the drive leave the
    // actual settings incomplete, each named in the session log.
    void actualSettingsComplete() {
        TFixture f;
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        TInvParam* b = f.Add(QStringLiteral("A002"), 0x11);
        TInvParam* readOnly = f.Add(QStringLiteral("D001"), 0x12);
        readOnly->EditDesc().AccessType = readOnly->CurAccessType = eatReadonly;
        TInvParam* hidden = f.Add(QStringLiteral("A003"), 0x13);
        hidden->EditDesc().Visible = false;
        a->SetPrimaryAS(1);
        f.inv->Reader().CheckASComplete(true);
        QVERIFY(!f.inv->Reader().ASComplete);
        QCOMPARE(f.log, QStringList{"Actual setting empty in: A002"});
        b->SetPrimaryAS(2);
        f.inv->Reader().CheckASComplete(true);
        QVERIFY(f.inv->Reader().ASComplete);
    }

    // A definition's label is an inverter property: the master view holds it
    // without a row and the read-all does not read it. A user's read of a
    // drive that answers every parameter still ends with the copy to the
    // user settings.
    void labelPropertyDoesNotBlockTheCopy() {
        TFixture f;
        f.Add(QStringLiteral("A001"), 0x10);
        AR_ValStringArray menu;
        ValStringAdd(menu, 1, QStringLiteral("KT52-A"));
        RInvParamDescriptor d;
        d.Ident = QStringLiteral("IDENT_Label");
        d.Name = QStringLiteral("Model");
        d.IdfAddress = 0x40;
        d.Size = 2;
        d.InverterProperty = true;
        d.DisplayKind = edkMenuOnly;
        d.ValueStrings = menu;
        TInvParam* label = f.inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, f.inv.get()));
        label->Address = 0x40;
        f.inv->MasterGroup->AddParam(label, false); // as the definition load adds it
        f.inv->PropertyGroup->AddParam(label);
        f.inv->Roles.Label = label;

        f.inv->Reader().ReadAllActualSettings(NewFlow(eecReadAll_UserClick));
        QVERIFY(!f.inv->FindReceptOfKind(erkReadAllAS)->Params.contains(label));
        f.ServeReadAll(42);
        QVERIFY(f.inv->Reader().ASComplete);
        QVERIFY2(f.status.contains(QStringLiteral("Values copied Actual setting -> User setting")),
                 qPrintable(f.status.join(QLatin1Char('|'))));
        QVERIFY(f.status.filter(QStringLiteral("column is empty")).isEmpty());
        QCOMPARE(f.inv->Params.FindByIdentifier(QStringLiteral("A001"))->UserSetting.Value, 42);
        QVERIFY(f.log.filter(QStringLiteral("IDENT_Label")).isEmpty());
    }

    // The identity of the connected drive: slot 0 holds the project's value,
    // slot 1 what the identification read from the drive.
    void identity_data() {
        QTest::addColumn<int>("projectLabel"); // -1: not set
        QTest::addColumn<int>("driveLabel");   // -1: could not be read
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("layout"); // -1: no dialog
        QTest::addColumn<bool>("offLine");
        QTest::newRow("same label") << 1 << 1 << 0 << true << 0 << -1 << false;
        QTest::newRow("label continuing the project's") << 1 << 2 << 0 << true << 0 << -1 << false;
        QTest::newRow("project label not set") << -1 << 3 << 0 << true << 0 << -1 << false;
        QTest::newRow("other label, adapt project")
            << 1 << 3 << 1 << false << 1 << int(emdAdaptProject) << false;
        QTest::newRow("other label, cancelled")
            << 1 << 3 << 0 << false << 0 << int(emdAdaptProject) << true;
        QTest::newRow("label not read")
            << 1 << -1 << 1 << false << 0 << int(emdInvPcCancel) << true;
    }
    void identity() {
        QFETCH(int, projectLabel);
        QFETCH(int, driveLabel);
        QFETCH(int, answer);
        QFETCH(bool, result);
        QFETCH(int, choice);
        QFETCH(int, layout);
        QFETCH(bool, offLine);
        TFixture f;
        f.AddLabel();
        f.label->ActualSetting[0] = projectLabel < 0 ? RInverterValue() : RInverterValue::Of(projectLabel);
        f.label->ActualSetting[1] = driveLabel < 0 ? RInverterValue() : RInverterValue::Of(driveLabel);
        f.answers = {answer};
        int gotChoice = -1;
        TInvParam* mismatch = nullptr;
        QCOMPARE(f.inv->Reader().VerifyConnectedIdentity(true, gotChoice, mismatch), result);
        QCOMPARE(gotChoice, choice);
        QCOMPARE(mismatch, result ? nullptr : f.label);
        QCOMPARE(f.dialogs.size(), layout < 0 ? 0 : 1);
        if (layout >= 0)
            QVERIFY2(f.dialogs[0].startsWith(QString::number(layout) +
                                             QStringLiteral(": Connected Inverter not matching to "
                                                            "selected\r\n\r\nProject setting: ")),
                     qPrintable(f.dialogs[0]));
        QCOMPARE(f.inv->ReqOnLineMode(), quint8(offLine ? 3 : eolmOnLine));
    }

    // The identification read: the label and the variation parameters, with
    // the rotation monitor and the status word when the drive has one; an
    // inverter without a label, or with a label not yet set, is told why not
    // (the unset label selected in the tree).
    void compatibilityCheckRead_data() {
        QTest::addColumn<int>("label"); // 0: none, 1: not set, 2: set
        QTest::addColumn<bool>("monitor");
        QTest::addColumn<QStringList>("read");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("selected");
        QTest::newRow("no label") << 0 << false << QStringList{}
                                  << "Identify failed, command not supported"
                                  << "Identify failed, command not supported" << "";
        QTest::newRow("label not set") << 1 << false << QStringList{} << ""
                                       << "Please define or identify inverter first"
                                       << "IDENT_Label";
        QTest::newRow("label set") << 2 << false << QStringList{"IDENT_Label", "def_power"}
                                   << "Compatibility check..." << "" << "";
        QTest::newRow("label set, rotation monitor")
            << 2 << true << QStringList{"IDENT_Label", "def_power", "D003", "INV_STATUS1"}
            << "Compatibility check..." << "" << "";
    }
    void compatibilityCheckRead() {
        QFETCH(int, label);
        QFETCH(bool, monitor);
        QFETCH(QStringList, read);
        QFETCH(QString, status);
        QFETCH(QString, box);
        QFETCH(QString, selected);
        TFixture f;
        if (label > 0)
            f.AddLabel();
        if (label == 2)
            f.label->SetPrimaryAS(1);
        TInvParam* power = f.Add(QStringLiteral("def_power"), 0x41, true);
        f.inv->VariationParams << power;
        if (monitor) {
            f.Add(QStringLiteral("D003"), 0x60);
            f.inv->Roles.InvStatus1 = f.Add(QStringLiteral("INV_STATUS1"), 0x61);
        }
        const QStringList& selections = f.host.selections;
        TParamCollection* r = f.inv->NewRecept(false);
        r->Kind = erkScript;
        f.inv->Reader().AddCompatibilityCheckToRecept(r);
        // Without a driver the batch is finished and freed by the deferred
        // completion check, so what it holds is read before that runs.
        QStringList idents;
        for (const TInvParam* p : r->Params)
            idents << p->Desc().Ident;
        qvtest::RunDeferredCalls(f.own.services);
        QCOMPARE(idents, read);
        QCOMPARE(f.status.isEmpty() ? QString() : f.status.last(), status);
        QCOMPARE(f.boxes, box.isEmpty() ? QStringList{} : QStringList{box});
        QCOMPARE(selections, selected.isEmpty() ? QStringList{} : QStringList{selected});
    }

    // The dialog of a mismatch offers what can be adapted: the project to the
    // label and to some options, project or drive to the operating mode and to
    // the one mode parameter the definition load bound.
    void identityDialogKind_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<QString>("ident");
        QTest::addColumn<bool>("ask");
        QTest::addColumn<int>("layout");
        QTest::newRow("without ask") << int(eicMV52) << "IDENT_Label" << false
                                     << int(emdInvPcCancel);
        QTest::newRow("label") << int(eicMV52) << "IDENT_Label" << true << int(emdAdaptProject);
        QTest::newRow("class 31 option") << int(eicKT_Q9) << "def_Option2" << true
                                         << int(emdAdaptProject);
        QTest::newRow("option on class 26") << int(eicMV52) << "def_Option2" << true
                                            << int(emdInvPcCancel);
        QTest::newRow("class 26 operating mode")
            << int(eicMV52) << "def_operating_mode" << true << int(emdAdaptProjectOrInverter);
        QTest::newRow("operating mode on class 29")
            << int(eicKT85D) << "def_operating_mode" << true << int(emdInvPcCancel);
        QTest::newRow("class 29 mode parameter")
            << int(eicKT85D) << "IDENT_B049" << true << int(emdAdaptProjectOrInverter);
        QTest::newRow("second mode name beside the bound one")
            << int(eicMV52) << "def_mode" << true << int(emdInvPcCancel);
        QTest::newRow("mode parameter on class 2")
            << int(eicKT41) << "IDENT_B049" << true << int(emdInvPcCancel);
        QTest::newRow("other parameter") << int(eicKT_Q9) << "def_power" << true
                                         << int(emdInvPcCancel);
    }
    void identityDialogKind() {
        QFETCH(int, invClass);
        QFETCH(QString, ident);
        QFETCH(bool, ask);
        QFETCH(int, layout);
        TFixture f;
        f.inv->SetInvClass(Enum_InvClass(invClass));
        f.AddLabel();
        for (const char* name : {"def_Option2", "def_operating_mode", "IDENT_B049", "def_mode",
                                 "def_power"})
            f.Add(QLatin1String(name), -1, true);
        f.inv->BindRoles();
        TInvParam* param = f.inv->Params.FindByIdentifier(ident);
        QVERIFY(param);
        QCOMPARE(int(f.inv->Reader().IdentityDialogKind(ask, param)), layout);
    }

    // A variation parameter that differs names itself; without the ask flag
    // no adapt choice is offered.
    void variationMismatch() {
        TFixture f;
        f.AddLabel();
        f.label->ActualSetting[0] = f.label->ActualSetting[1] = RInverterValue::Of(1);
        TInvParam* power = f.Add(QStringLiteral("def_power"), 0x41, true);
        f.inv->VariationParams << power;
        power->ActualSetting[0] = RInverterValue::Of(4);
        power->ActualSetting[1] = RInverterValue::Of(5);
        int choice = -1;
        TInvParam* mismatch = nullptr;
        QVERIFY(!f.inv->Reader().VerifyConnectedIdentity(false, choice, mismatch));
        QCOMPARE(mismatch, power);
        QCOMPARE(f.dialogs.size(), 1);
        QVERIFY2(f.dialogs[0].startsWith(QString::number(emdInvPcCancel) +
                                         QStringLiteral(": \"def_power name\" of connected "
                                                        "Inverter not matching")),
                 qPrintable(f.dialogs[0]));
    }

    // On a class that allows it, another firmware version works in
    // compatibility mode: reported once per version, and the match again
    // reported when the expected version is back.
    void versionCompatibility() {
        TFixture f;
        f.inv->SetInvClass(eicKT_Q9);
        f.AddLabel();
        f.label->ActualSetting[0] = f.label->ActualSetting[1] = RInverterValue::Of(1);
        TInvParam* version = f.Add(QStringLiteral("def_version"), 0x42, true);
        f.inv->VariationParams << version;
        f.inv->Roles.DefVersion = version;
        version->ActualSetting[0] = RInverterValue::Of(2);
        auto verify = [&](qint32 connected) {
            version->ActualSetting[1] = RInverterValue::Of(connected);
            int choice = 0;
            TInvParam* mismatch = nullptr;
            return f.inv->Reader().VerifyConnectedIdentity(true, choice, mismatch);
        };
        QVERIFY(verify(3));
        QCOMPARE(f.inv->Reader().ConnectedVersion, 3);
        QCOMPARE(f.status.filter(QStringLiteral("working in compatibility mode")).size(), 1);
        QVERIFY(verify(3));
        QCOMPARE(f.status.filter(QStringLiteral("working in compatibility mode")).size(), 1);
        QVERIFY(verify(2));
        QCOMPARE(f.status.last(), QStringLiteral("Connected Inverter is of expected version"));
        QVERIFY(f.dialogs.isEmpty());
    }

    // The drive's check value against the loaded class: fixed pairs by
    // family or class, else the definition's default for some classes.
    void checkTypeMatches_data() {
        QTest::addColumn<int>("invClass");
        QTest::addColumn<int>("value");      // -1: not read
        QTest::addColumn<int>("idfDefault");
        QTest::addColumn<bool>("registered");
        QTest::addColumn<bool>("matches");
        QTest::newRow("family 2 pair") << int(eicKT41) << 30 << 0 << true << true;
        QTest::newRow("family 2, other value") << int(eicKT41) << 31 << 31 << true << false;
        QTest::newRow("class 26 second value") << int(eicMV52) << 768 << 0 << true << true;
        QTest::newRow("class 26 other value") << int(eicMV52) << 80 << 80 << true << false;
        QTest::newRow("class 31 default") << int(eicKT_Q9) << 500 << 500 << true << true;
        QTest::newRow("class 31 default 0") << int(eicKT_Q9) << 0 << 0 << true << false;
        QTest::newRow("class 24 not the default") << int(eicZ52) << 7 << 8 << true << false;
        QTest::newRow("not read") << int(eicKT41) << -1 << 0 << true << false;
        QTest::newRow("not in the collection") << int(eicKT41) << 30 << 0 << false << false;
    }
    void checkTypeMatches() {
        QFETCH(int, invClass);
        QFETCH(int, value);
        QFETCH(int, idfDefault);
        QFETCH(bool, registered);
        QFETCH(bool, matches);
        TFixture f;
        f.inv->SetInvClass(Enum_InvClass(invClass));
        TInvParam* check = f.Add(QStringLiteral("IDENT_CheckType"), 0x50);
        check->EditDesc().IdfDefault = RInverterValue::Of(idfDefault);
        f.inv->Roles.CheckType = check;
        if (value >= 0)
            check->SetPrimaryAS(value);
        f.inverters.inverterRegistered = [registered](const TInverter*) {
            return registered;
        };
        QCOMPARE(f.inv->Reader().CheckTypeMatches(), matches);
    }

    // Version addresses are switched on for the connected version and back
    // off for another; version rules restrict parameters, limits and menus.
    void versionAddressesAndRules() {
        TFixture f;
        TInvParam* version = f.Add(QStringLiteral("def_version"), 0x42, true);
        f.inv->Roles.DefVersion = version;
        AR_ValStringArray menu;
        ValStringAdd(menu, 0, QStringLiteral("off"));
        ValStringAdd(menu, 1, QStringLiteral("on"));
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10, false, menu);
        TIntervalListV three;
        QVERIFY(three.Parse(QStringLiteral("[3]")));
        a->EditDesc().AddressOnVersions = TInvversionCase{0x210, three};
        a->EditDesc().RangeHighOnVersion = TInvversionCase{500, three};
        a->EditDesc().ValueStringDeactivatedOnVersions << TInvversionCase{1, three};
        TInvParam* b = f.Add(QStringLiteral("A002"), 0x11);
        TIntervalListV oneTwo;
        QVERIFY(oneTwo.Parse(QStringLiteral("[1..2]")));
        b->AvailableOnVersions = oneTwo;

        f.inv->Reader().ConnectedVersion = 3;
        f.inv->Reader().ApplyVersionAddresses();
        QCOMPARE(a->Address, 0x210);
        QCOMPARE(a->OrgAddress, 0x10);
        f.inv->Reader().ConnectedVersion = 2;
        f.inv->Reader().ApplyVersionAddresses();
        QCOMPARE(a->Address, 0x10);
        QVERIFY(!a->OrgAddressReplaced);

        version->SetPrimaryAS(3);
        f.inv->Reader().ApplyVersionRules();
        QCOMPARE(b->CurAccessType, quint8(eatNotSupportedByInvVariation));
        QCOMPARE(a->RangeHigh.Value, 500);
        QCOMPARE(a->Address, 0x210);
        QVERIFY(a->IsValueDeactivated(1));
        QVERIFY(!a->IsValueDeactivated(0));
    }

    // Reset to defaults: user settings take the defaults, the inverter's
    // properties keep their values, which become their defaults.
    void setAllToDefault() {
        TFixture f;
        f.AddLabel();
        f.label->SetPrimaryAS(2);
        TInvParam* a = f.Add(QStringLiteral("A001"), 0x10);
        a->UserSetting = RInverterValue::Of(99);
        a->RangeHigh = RInverterValue::Of(5);
        TInvParam* property = f.Add(QStringLiteral("INV_PROP"), 0x11, true);
        property->SetPrimaryAS(42);
        f.inv->Reader().SetAllToDefault(false, NewFlow(eecUserSetsDefaults));
        QCOMPARE(a->UserSetting.Value, 10);
        QVERIFY(!a->UserSetting.Changed);
        QCOMPARE(a->OldUserSetting.Value, 10);
        QCOMPARE(a->RangeHigh.Value, 1000);
        QCOMPARE(property->DefaultValue.Value, 42);
        QCOMPARE(property->GetPrimaryAS().Value, 42);
        QCOMPARE(f.label->GetPrimaryAS().Value, 2);
        QCOMPARE(f.status.last(), QStringLiteral("All settings set to default"));
    }
};

QTEST_GUILESS_MAIN(tst_InverterReadAll)
#include "tst_InverterReadAll.moc"
