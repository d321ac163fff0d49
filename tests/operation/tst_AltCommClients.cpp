// Alternative communication clients end to end in the scheduler: real
// inverters on one recording driver, each with the keypad's slot registered
// and the slot's one client bound in their context. Who gets the
// turns, what a client that starts nothing does to the tick, which inverter
// of two owns the slot (also after the owner is freed), how a client's
// time-outs escalate, and that the binding belongs to the inverters'
// context. Also the header panel's caption of a bound inverter.

#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "common/MainServices.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/AltCommHooks.h"
#include "inverter/Inverter.h"
#include "inverter/InverterContext.h"
#include "operation/AltClientCaption.h"

#include "support/DriveStandIn.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"
#include "support/TestCommDriverOwner.h"
#include "support/TestCommOwner.h"

#include <QStandardItemModel>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// Records every request as "<inverter> <command>".
class TRecorder : public TSerialCommandSender {
public:
    QStringList Sent;
    void Cmd01WriteBin(TInvCommDriver& d, int, const QByteArray&) override { Record(d, "01"); }
    void Cmd05ReadBin(TInvCommDriver& d, int, int) override { Record(d, "own"); }
    void Cmd09SendKey(TInvCommDriver& d, quint16) override { Record(d, "09"); }
    void Cmd23SendKey(TInvCommDriver& d, quint16) override { Record(d, "23"); }
    void Cmd0FStrEE(TInvCommDriver& d) override { Record(d, "0F"); }
    void Cmd0AReadDisp(TInvCommDriver& d) override { Record(d, "0A"); }
    void Cmd33SendKey(TInvCommDriver& d, quint16) override { Record(d, "key"); }
    void Cmd34ReadLCDTagged(TInvCommDriver& d) override { Record(d, "client"); }

private:
    void Record(TInvCommDriver& d, const char* what) {
        auto* inv = dynamic_cast<TInverter*>(d.CurrentInverter());
        Sent << (inv ? inv->Name() : QStringLiteral("?")) + QLatin1Char(' ') + QLatin1String(what);
        d.SetCycleState(eccStarted, 300, QStringLiteral("Started"));
    }
};

// The keypad slot's client: a display read in each turn, unless it passes.
class TClient : public QObject, public TAltCommHooks {
public:
    explicit TClient(TInverterContext* inverters)
        : m_binding(inverters, eacOperatorPanel, this, TCallGuard(static_cast<QObject*>(this))) {}
    void AltCommTick() override {
        ++Ticks;
        if (!Pass && Driver)
            Driver->Cmd34ReadLCD(0);
    }
    void AltCommReceived(const QByteArray&) override { ++Replies; }
    void AltCommFailed(bool& allow) override {
        ++Failures;
        allow = !Suppress;
    }
    TInvCommDriver* Driver = nullptr;
    bool Pass = false;
    bool Suppress = false;
    int Ticks = 0, Replies = 0, Failures = 0;

private:
    TAltClientBinding m_binding;
};

struct TScene {
    qvtest::TOwnServices own;
    explicit TScene(const QTemporaryDir& dir) : env(owner.Env(own.services)) {
        env->Serial = &recorder;
        env->Clock = &clock;
        owner.registered = [this](const TCommInverter* inv) {
            for (const auto& i : inverters)
                if (i.get() == inv)
                    return true;
            return false;
        };
        m_dir = &dir;
        drivers = std::make_unique<TDriverCollection>(env);
        driver = drivers->AcquireDriver(ecdkSerial, 1);
        client.Driver = driver;
        TCommManagerEnv mEnv;
        mEnv.Drivers = drivers.get();
        managerOwner.inverters = [this] {
            QList<TCommInverter*> list;
            for (const auto& i : inverters)
                list << i.get();
            return list;
        };
        manager = std::make_unique<TCommManager>(env->Services(), std::move(mEnv), &managerOwner,
                                                 clock, false);
        context.commManager = [this] { return manager.get(); };
        context.projectOpen = true;
        prompt.Always(qvtest::EAsk::MsgDefault, [](const qvtest::TAsked&) { return 0; });
        prompt.Always(qvtest::EAsk::MessageBox, [](const qvtest::TAsked&) { return IDOK; });
    }
    ~TScene() {
        for (auto& i : inverters)
            i->BoundCommDriver = nullptr;
        inverters.clear();
    }
    TInverter* Add(const QString& name) {
        auto inv = qvtest::LoadTestInverter(*m_dir, QStringLiteral("KT63"), context, clock, {}, {});
        if (!inv)
            return nullptr;
        inv->NameParam->SetPrimaryASString(name);
        inv->BoundCommDriver = driver;
        inverters.push_back(std::move(inv));
        return inverters.back().get();
    }
    // A read of the inverter's own waits for its turns.
    static void QueueOwnRead(TInverter* inv) {
        TParamCollection* r = inv->NewRecept(false);
        r->Kind = erkScript;
        inv->Params.FindByIdentifier(QStringLiteral("A001"))->QueueRead(r, 0);
    }
    // Ticks; an exchange in flight is answered once its wait runs.
    void Ticks(int n, bool answer = true) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(TCommManager::TimerInterval);
            manager->TimerTick();
            if (!answer || driver->WaitMs() <= 0)
                continue;
            // A client gets its reply; the inverter's own read is only
            // ended, so that it stays pending and goes again in every own
            // turn.
            if (driver->AltClient)
                driver->ReceiveResult(QByteArray(7, '\0'));
            else
                driver->SetCycleState(eccFinishedOK, 0, QStringLiteral("OK"));
        }
    }
    // Ticks until the exchange in flight has timed out.
    void UntilTimeout() {
        for (int i = 0; i < 200 && driver->WaitMs() > 0; ++i) {
            clock.Advance(TCommManager::TimerInterval);
            manager->TimerTick();
        }
    }

    const QTemporaryDir* m_dir = nullptr;
    TTestClock clock{100000};
    TRecorder recorder;
    qvtest::TTestCommDriverOwner owner;
    std::shared_ptr<TCommDriverEnv> env;
    std::unique_ptr<TDriverCollection> drivers;
    TInvCommDriver* driver = nullptr;
    qvtest::TTestCommOwner managerOwner;
    std::unique_ptr<TCommManager> manager;
    qvtest::TTestInverterContext context{own.services}; // the scheduler, a project open
    std::vector<std::unique_ptr<qvtest::TStandInInverter>> inverters;
    qvtest::TScriptedPrompt prompt{own.services};
    TClient client{&context};
};

} // namespace

class TestAltCommClients : public QObject {
    Q_OBJECT
private slots:
    void turns_data();
    void turns();
    void freedOwnerLeavesTheSlot();
    void suppressedTimeoutsUntilTheSixth();
    void bindingsBelongToTheirContext();
    void captions_data();
    void captions();

private:
    QTemporaryDir m_dir;
};

void TestAltCommClients::turns_data() {
    QTest::addColumn<QString>("scene");
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QStringList>("sent");
    QTest::newRow("client alternates with own polling")
        << "one" << 4 << QStringList{"A client", "A own", "A client", "A own"};
    QTest::newRow("passing client hands the tick on")
        << "pass" << 2 << QStringList{"B own", "B own"};
    // B is registered but not the owner: its client turn passes, and A's own
    // turn follows in the same tick.
    QTest::newRow("two inverters, the owner gets the slot")
        << "two" << 4 << QStringList{"A client", "A own", "B own", "A client"};
}

void TestAltCommClients::turns() {
    QFETCH(QString, scene);
    QFETCH(int, ticks);
    QFETCH(QStringList, sent);
    TScene s(m_dir);
    TInverter* a = s.Add(QStringLiteral("A"));
    QVERIFY(a);
    a->AltClients().AcquireAltCommData(eacOperatorPanel, true);
    TInverter* b = nullptr;
    if (scene != QLatin1String("one")) {
        b = s.Add(QStringLiteral("B"));
        QVERIFY(b);
    }
    if (scene == QLatin1String("pass")) {
        s.client.Pass = true;
        TScene::QueueOwnRead(b);
    } else {
        TScene::QueueOwnRead(a);
        if (b)
            TScene::QueueOwnRead(b);
    }
    if (scene == QLatin1String("two"))
        b->AltClients().AcquireAltCommData(eacOperatorPanel, false); // registered, not the owner
    s.Ticks(ticks);
    QCOMPARE(s.recorder.Sent, sent);
    if (b)
        QCOMPARE(s.manager->AltClientInvs.Owner(eacOperatorPanel), static_cast<TCommInverter*>(a));
}

// The owner of the slot is freed: the slot is free, and the other
// inverter's registration gets the turns.
void TestAltCommClients::freedOwnerLeavesTheSlot() {
    TScene s(m_dir);
    TInverter* a = s.Add(QStringLiteral("A"));
    TInverter* b = s.Add(QStringLiteral("B"));
    QVERIFY(a && b);
    b->AltClients().AcquireAltCommData(eacOperatorPanel, false);
    a->AltClients().AcquireAltCommData(eacOperatorPanel, true);
    a->BoundCommDriver = nullptr;
    s.inverters.erase(s.inverters.begin());
    QVERIFY(!s.manager->AltClientInvs.Owner(eacOperatorPanel));
    // B has nothing of its own to read: its client's reads follow each other.
    s.Ticks(2);
    QCOMPARE(s.recorder.Sent, (QStringList{"B client", "B client"}));
}

// A client that keeps the inverter on-line through its time-outs: the
// first five pass without the standard reaction, the sixth takes the
// inverter off-line all the same; a reply in between starts the count anew.
void TestAltCommClients::suppressedTimeoutsUntilTheSixth() {
    TScene s(m_dir);
    TInverter* a = s.Add(QStringLiteral("A"));
    QVERIFY(a);
    a->AltClients().AcquireAltCommData(eacOperatorPanel, true);
    s.client.Suppress = true;
    a->Params.FindByIdentifier(QStringLiteral("A001"))->PendingActions = 0;
    for (int timeout = 1; timeout <= 3; ++timeout) {
        s.Ticks(1, false);
        s.UntilTimeout();
    }
    QCOMPARE(s.driver->TimeoutCount, 3);
    s.Ticks(1); // a reply
    QCOMPARE(s.driver->TimeoutCount, 0);
    QCOMPARE(s.client.Replies, 1);
    for (int timeout = 1; timeout <= 5; ++timeout) {
        s.Ticks(1, false);
        s.UntilTimeout();
        QCOMPARE(s.client.Failures, 3 + timeout);
        QCOMPARE(a->CommErrors().Info.Count, 0);
    }
    s.Ticks(1, false);
    s.UntilTimeout();
    QCOMPARE(s.client.Failures, 8); // not asked the sixth time
    QCOMPARE(a->CommErrors().Info.Count, 1);
}

// Each program's inverters reach only the clients bound in their own
// context; a client unbinds itself as it goes, also after its context has
// gone, a slot without a client window binds nothing, and an inverter
// reaches only the clients of the context it was made with.
void TestAltCommClients::bindingsBelongToTheirContext() {
    qvtest::TOwnServices own;
    TInverterContext first{own.services};
    auto second = std::make_unique<TInverterContext>(own.services);
    TClient a(&first);
    QCOMPARE(first.AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));
    QVERIFY(!second->AltClients().Hooks(eacOperatorPanel));
    {
        TClient b(second.get());
        QCOMPARE(second->AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&b));
        QCOMPARE(first.AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));
    }
    QVERIFY(!second->AltClients().Hooks(eacOperatorPanel));
    QCOMPARE(first.AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));

    auto late = std::make_unique<TClient>(second.get());
    second.reset();
    late.reset();

    TClient none(nullptr);
    QCOMPARE(first.AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));
    QVERIFY(!first.AltClients().Bind(2, &none, TCallGuard(static_cast<QObject*>(&none))));
    QVERIFY(!first.AltClients().Hooks(2));

    TInverterContext third{own.services};
    TInverter mine(QStringLiteral("mine"), false, nullptr, first);
    TInverter stranger(QStringLiteral("stranger"), false, nullptr, third);
    QCOMPARE(mine.Context().AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));
    QVERIFY(!stranger.Context().AltClients().Hooks(eacOperatorPanel));
    QCOMPARE(first.AltClients().Hooks(eacOperatorPanel), static_cast<TAltCommHooks*>(&a));
}

void TestAltCommClients::captions_data() {
    QTest::addColumn<QString>("cls");
    QTest::addColumn<QString>("node"); // empty: no tree node
    QTest::addColumn<QString>("caption");
    QTest::newRow("no tree node") << "KT63" << "" << "[Pump]";
    QTest::newRow("node text is the name") << "KT63" << " Pump " << "[Pump]";
    QTest::newRow("node text of its own") << "KT63" << "Line 1 / Pump" << "[Line 1 / Pump - Pump]";
    QTest::newRow("USB drive with its Modbus address")
        << "MV52" << "Pump" << "[Pump - Modbus address 1]";
}

void TestAltCommClients::captions() {
    QFETCH(QString, cls);
    QFETCH(QString, node);
    QFETCH(QString, caption);
    TTestClock clock{1000};
    qvtest::TOwnInverterContext context;
    auto inv = qvtest::LoadTestInverter(m_dir, cls, context, clock);
    QVERIFY(inv);
    inv->NameParam->SetPrimaryASString(QStringLiteral("Pump"));
    QStandardItemModel model;
    if (!node.isEmpty()) {
        model.appendRow(new QStandardItem(node));
        inv->TreeNode = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, inv.get());
        inv->TreeNode->Node = model.index(0, 0);
    }
    QCOMPARE(BoundInverterCaption(*inv), caption);
}

QTEST_MAIN(TestAltCommClients)
#include "tst_AltCommClients.moc"
