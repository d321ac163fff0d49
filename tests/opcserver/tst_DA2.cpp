// The server object of a client: group naming, rate revision, removal with
// references and purge, status, locales, enumerators, error texts and the
// shutdown request; the call trace each collection keeps.

#include "support/OPCTestFixture.h"

#include "common/Common.h"
#include "opcserver/Logger.h"
#include "opcserver/OPCItem.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <limits>

namespace {

// The fixture with one client holding its server object, and the
// out-values of AddGroup.
struct TOneClient {
    // Members are destroyed in reverse order, so the client's references go before the fixture and
    // the server collection in it. Keep f above client.
    TOPCTestFixture f;
    TClientRefs client;
    // This initializer reads f and client, so it has to stand below both.
    TDA2* server = client.hold(f.servers.CreateServer());
    // Each AddGroup call in a test writes to these same out-values, so after several calls they
    // describe the latest group only.
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
};

} // namespace

// Each slot builds its own fixture or collections, so group counts, handles and log counts start
// from nothing. Qt Test runs a slot that has a _data partner once per row of that table, with a
// new fixture each time.
class tst_DA2 : public QObject {
    Q_OBJECT
private slots:
    void emptyNamesCountUpFromGroupCount();
    void duplicateNameCreatesNothing();
    void updateRateRevision_data();
    void updateRateRevision();
    void deadbandOutsidePercentRefused_data();
    void deadbandOutsidePercentRefused();
    void removeGroup_data();
    void removeGroup();
    void removedGroupLeavesListOnlyWithItsReferences();
    void groupByNameAddsReference();
    void statusCountsUnpurgedGroups();
    void locales_data();
    void locales();
    void groupEnumerator_data();
    void groupEnumerator();
    void errorStrings_data();
    void errorStrings();
    void shutdownReachesEveryClient();
    void shutdownSinkIsSingle();
    void releasedClientLeavesCollection();
    void disconnectServerDropsClient();
    void timerRunsWhileServersExist();
    void callsTraceToTheirCollection();
};

void tst_DA2::emptyNamesCountUpFromGroupCount() {
    TOneClient one;
    // The names bind by position to the members of TOneClient, so they follow its declaration
    // order and have to change with it. They are references: what AddGroup writes to g or handle
    // lands in one.
    auto& [f, client, server, handle, rate, g] = one;
    // Two groups exist after this loop. Counting up from 2 meets Group2 and Group3, both taken,
    // and stops at Group4. A search that began at 1 would give Group1 instead.
    for (const char* name : {"Group2", "Group3"}) {
        QCOMPARE(server->AddGroup(QString::fromLatin1(name), true, 100, 0, 0, 0, 0, handle, rate, g), S_OK);
        client.hold(g);
    }
    QCOMPARE(server->AddGroup({}, true, 100, 0, 0, 0, 0, handle, rate, g), S_OK);
    QCOMPARE(client.hold(g)->Name, QStringLiteral("Group4"));
    // Three groups now: Group3 and Group4 are taken, so Group5.
    QCOMPARE(server->AddGroup({}, true, 100, 0, 0, 0, 0, handle, rate, g), S_OK);
    QCOMPARE(client.hold(g)->Name, QStringLiteral("Group5"));
    // This client never called SetClientName, so the log puts "Client name unknown" where a name
    // would stand, which doubles the word Client.
    QCOMPARE(f.logCount(QStringLiteral("Client Client name unknown created group Group5 at ")), 1);
}

void tst_DA2::duplicateNameCreatesNothing() {
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    QCOMPARE(server->AddGroup(QStringLiteral("Pumps"), true, 0, 0, 0, 0, 0, handle, rate, g), S_OK);
    client.hold(g);
    handle = 77;
    QCOMPARE(server->AddGroup(QStringLiteral("Pumps"), true, 0, 0, 0, 0, 0, handle, rate, g),
             OPC_E_DUPLICATENAME);
    // g still pointed to the first group before the call, so null here shows that a refused
    // AddGroup clears the out-pointer.
    QVERIFY(!g);
    QCOMPARE(server->Groups.size(), 1);
    // Names compare exactly.
    QCOMPARE(server->AddGroup(QStringLiteral("pumps"), true, 0, 0, 0, 0, 0, handle, rate, g), S_OK);
    client.hold(g);
    QCOMPARE(server->Groups.size(), 2);
}

// Rates are revised to multiples of 25, the interval of the collection's timer. 110 lies between
// 100 and 125 and becomes 125. A changed rate is reported by OPC_S_UNSUPPORTEDRATE, an unchanged
// one by S_OK.
void tst_DA2::updateRateRevision_data() {
    QTest::addColumn<quint32>("requested");
    QTest::addColumn<quint32>("revised");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("multiple") << 100u << 100u << S_OK;
    QTest::newRow("rounded up") << 110u << 125u << OPC_S_UNSUPPORTEDRATE;
    QTest::newRow("below one interval") << 10u << 25u << OPC_S_UNSUPPORTEDRATE;
    // Zero is kept as it is, whereas 10, which is also below one interval, is raised to 25.
    QTest::newRow("zero at creation") << 0u << 0u << S_OK;
    QTest::newRow("one interval") << 25u << 25u << S_OK;
    // Rounding 4294967295 up would give 4294967300, which does not fit 32 bits. The result is
    // therefore the multiple below: 171798691 * 25 = 4294967275.
    QTest::newRow("largest") << 0xFFFFFFFFu << 4294967275u << OPC_S_UNSUPPORTEDRATE;
}

void tst_DA2::updateRateRevision() {
    QFETCH(quint32, requested);
    QFETCH(quint32, revised);
    QFETCH(HRESULT, result);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    // A start value that no row expects: in the row for zero, the 0 compared below must have been
    // written by AddGroup.
    rate = 1;
    // The client handle, time bias, deadband and locale all differ, so two of them swapped on
    // their way into the group would show in the comparisons below.
    QCOMPARE(server->AddGroup({}, true, requested, 7, -60, 1.5f, 1031, handle, rate, g), result);
    // A group is expected in each row, since OPC_S_UNSUPPORTEDRATE is a success code: the group
    // exists and runs at the revised rate.
    client.hold(g);
    QCOMPARE(rate, revised);
    QCOMPARE(handle, g->Handle);
    QCOMPARE(g->TimeBias, -60);
    QCOMPARE(g->Deadband, 1.5f);
    QCOMPARE(g->LocaleID, 1031u);
    QCOMPARE(g->ClientHandle, 7u);
}

// Both ends of the range, 0 and 100, are accepted.
void tst_DA2::deadbandOutsidePercentRefused_data() {
    QTest::addColumn<float>("deadband");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("0") << 0.0f << S_OK;
    QTest::newRow("100") << 100.0f << S_OK;
    // NaN compares false with any number, so a check written as "below 0 or above 100" would let
    // it through. This row needs a check that refuses whatever is not inside the range.
    QTest::newRow("NaN") << std::numeric_limits<float>::quiet_NaN() << E_INVALIDARG;
    QTest::newRow("infinity") << std::numeric_limits<float>::infinity() << E_INVALIDARG;
    QTest::newRow("negative") << -0.5f << E_INVALIDARG;
    QTest::newRow("above 100") << 100.5f << E_INVALIDARG;
}

void tst_DA2::deadbandOutsidePercentRefused() {
    QFETCH(float, deadband);
    QFETCH(HRESULT, result);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    // Adding a group with it.
    QCOMPARE(server->AddGroup(QStringLiteral("A"), true, 0, 0, 0, deadband, 0, handle, rate, g), result);
    QCOMPARE(g != nullptr, result == S_OK);
    if (g)
        client.hold(g);
    // A refused deadband leaves no group behind in the server's list.
    QCOMPARE(server->Groups.size(), result == S_OK ? 1 : 0);
    // Changing a group's state to it changes nothing when refused.
    QCOMPARE(server->AddGroup(QStringLiteral("B"), true, 0, 0, 0, 2.0f, 0, handle, rate, g), S_OK);
    client.hold(g);
    TOPCGroupStateChange change;
    // The group was created active. Sending this change together with the deadband shows whether a
    // refused SetState has already applied part of it.
    change.Active = false;
    change.PercentDeadband = deadband;
    QCOMPARE(g->SetState(change, nullptr), result);
    // Active turns false only when the whole change was accepted. With -0.5 the call returns
    // E_INVALIDARG and the group is still active, so the deadband has to be checked before any
    // field is set.
    QCOMPARE(g->Active, result != S_OK);
    if (result != S_OK)
        QCOMPARE(g->Deadband, 2.0f);
}

// A group with more than one reference is kept unless force is set. OPC_S_INUSE is a success code,
// so the caller learns only from the exact value that nothing was removed.
void tst_DA2::removeGroup_data() {
    QTest::addColumn<int>("extraRefs");
    QTest::addColumn<bool>("force");
    QTest::addColumn<int>("handleKind"); // 0 the group's, 1 zero, 2 unknown, 3 another server's
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("one reference") << 0 << false << 0 << S_OK << true;
    QTest::newRow("in use") << 1 << false << 0 << OPC_S_INUSE << false;
    QTest::newRow("in use, forced") << 1 << true << 0 << S_OK << true;
    QTest::newRow("handle 0") << 0 << false << 1 << E_INVALIDARG << false;
    QTest::newRow("unknown handle") << 0 << false << 2 << E_INVALIDARG << false;
    // Force is set here, so the refusal can only come from the handle: a server removes its own
    // groups and no others.
    QTest::newRow("other server's group") << 0 << true << 3 << E_INVALIDARG << false;
}

void tst_DA2::removeGroup() {
    QFETCH(int, extraRefs);
    QFETCH(bool, force);
    QFETCH(int, handleKind);
    QFETCH(HRESULT, result);
    QFETCH(bool, deleted);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    // The second server has a group of the same name, whose handle serves the last row. That group
    // must stay undeleted in each row.
    TDA2* other = client.hold(f.servers.CreateServer());
    quint32 otherHandle = 0;
    TOPCGroup* og = nullptr;
    server->AddGroup(QStringLiteral("G"), true, 0, 0, 0, 0, 0, handle, rate, g);
    client.hold(g);
    other->AddGroup(QStringLiteral("G"), true, 0, 0, 0, 0, 0, otherHandle, rate, og);
    client.hold(og);
    // hold records one more release for the end of the test and AddRef supplies the reference for
    // it, so the two stay balanced. With extraRefs 1 the group has two references when RemoveGroup
    // is called.
    for (int i = 0; i < extraRefs; ++i)
        client.hold(g)->AddRef();
    // Indexed by handleKind, so the order has to match the numbers in the data table.
    const quint32 handles[] = {handle, 0, 0xABCDEF, otherHandle};
    QCOMPARE(server->RemoveGroup(handles[handleKind], force), result);
    QCOMPARE(g->Deleted, deleted);
    QVERIFY(!og->Deleted);
    QCOMPARE(f.logCount(QStringLiteral("Group G deleted at ")), deleted ? 1 : 0);
}

void tst_DA2::removedGroupLeavesListOnlyWithItsReferences() {
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    server->AddGroup(QStringLiteral("G"), true, 0, 0, 0, 0, 0, handle, rate, g);
    // The references are not given to client.hold because the test itself decides when each one is
    // released.
    g->AddRef(); // the client holds two references
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // The item makes the group's lifetime visible from outside: the parameter's OpcInfo is 1 while
    // the item exists and 0 once it is gone.
    QCOMPARE(g->AddItems({{QStringLiteral("Inv1.A001")}}, results, errors), S_OK);
    // Forced removal marks the group as deleted and writes the first log line, but leaves the
    // group in the list.
    QCOMPARE(server->RemoveGroup(handle, true), S_OK);

    f.servers.TimerTick(); // purges nothing: two references remain
    QCOMPARE(server->Groups.size(), 1);
    // One reference is left now, which is what the next tick needs to take the group off the list.
    g->Release();
    f.servers.TimerTick();
    QCOMPARE(server->Groups.size(), 0);
    // One line comes from RemoveGroup and one from the purge, so a removed group that is later
    // purged is logged twice.
    QCOMPARE(f.logCount(QStringLiteral("Group G deleted at ")), 2);
    // Off the list is not yet freed: the client's last reference still keeps the group and its
    // item alive.
    QCOMPARE(f.param(QStringLiteral("Inv1.A001"))->OpcInfo, 1);
    g->Release(); // the last reference frees the group and its item
    QCOMPARE(f.param(QStringLiteral("Inv1.A001"))->OpcInfo, 0);
    // g dangles from here on, so the check goes through the handle.
    QVERIFY(!f.servers.GroupByHandle(handle));
}

void tst_DA2::groupByNameAddsReference() {
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    server->AddGroup(QStringLiteral("G"), true, 0, 0, 0, 0, 0, handle, rate, g);
    client.hold(g);
    TOPCGroup* found = nullptr;
    // An empty name is a bad argument, while a name that matches no group is E_FAIL. The
    // lower-case g below is such a name, as names compare exactly.
    QCOMPARE(server->GetGroupByName({}, found), E_INVALIDARG);
    QCOMPARE(server->GetGroupByName(QStringLiteral("g"), found), E_FAIL);
    QCOMPARE(server->GetGroupByName(QStringLiteral("G"), found), S_OK);
    // GetGroupByName returns the same object with a reference added, which the caller has to give
    // back; hold takes care of that.
    QCOMPARE(client.hold(found), g);
    QCOMPARE(g->RefCount(), 2);
    // The reference from the lookup is the second one, enough to make removal without force answer
    // OPC_S_INUSE.
    QCOMPARE(server->RemoveGroup(handle, false), OPC_S_INUSE);
    // A removed group that was not purged yet is still found.
    QCOMPARE(server->RemoveGroup(handle, true), S_OK);
    QCOMPARE(server->GetGroupByName(QStringLiteral("G"), found), S_OK);
    client.hold(found);
}

void tst_DA2::statusCountsUnpurgedGroups() {
    TOPCTestFixture f;
    // A fixed start time, so that the status can be compared with a known value.
    f.servers.StartTime = QDateTime(QDate(2026, 1, 1), QTime(8, 0));
    TClientRefs client;
    TDA2* server = client.hold(f.servers.CreateServer());
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
    for (int i = 0; i < 2; ++i) {
        server->AddGroup({}, true, 0, 0, 0, 0, 0, handle, rate, g);
        client.hold(g);
    }
    // handle holds the value from the last AddGroup, so the second group is removed. No TimerTick
    // follows, so it is not purged and the status still counts 2.
    server->RemoveGroup(handle, true);
    TOPCServerStatus status;
    QCOMPARE(server->GetStatus(status), S_OK);
    QCOMPARE(status.GroupCount, 2u);
    QCOMPARE(status.BandWidth, 100u);
    QCOMPARE(status.ServerState, 1u);
    QCOMPARE(status.MajorVersion, quint16(1));
    QCOMPARE(status.MinorVersion, quint16(8));
    QCOMPARE(status.BuildNumber, quint16(0));
    QCOMPARE(status.VendorInfo, QStringLiteral("Quorvel OPC Data Access Server"));
    QCOMPARE(status.StartTime, DateTimeToUtcFileTime(f.servers.StartTime));
    // The status takes its time from the fixture's clock, so the comparison can be exact.
    QCOMPARE(status.CurrentTime, DateTimeToUtcFileTime(f.clock.WallTime()));
}

void tst_DA2::locales_data() {
    QTest::addColumn<quint32>("lcid");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<quint32>("after");
    QTest::newRow("system default") << 2048u << S_OK << 2048u;
    QTest::newRow("user default") << 1024u << S_OK << 1024u;
    // A refused locale leaves the former one in place. The 2048 expected here is thus also the
    // locale a new server starts with.
    QTest::newRow("English (US)") << 1033u << E_INVALIDARG << 2048u;
}

void tst_DA2::locales() {
    QFETCH(quint32, lcid);
    QFETCH(HRESULT, result);
    QFETCH(quint32, after);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    QCOMPARE(server->SetLocaleID(lcid), result);
    quint32 now = 0;
    QCOMPARE(server->GetLocaleID(now), S_OK);
    QCOMPARE(now, after);
    QList<quint32> available;
    QCOMPARE(server->QueryAvailableLocaleIDs(available), S_OK);
    QCOMPARE(available, (QList<quint32>{2048, 1024}));
}

void tst_DA2::groupEnumerator_data() {
    QTest::addColumn<quint32>("scope");
    QTest::addColumn<int>("kind");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<QStringList>("names");
    // Groups are listed newest first: created as A, B, C, they come back as C, B, A.
    const QStringList all{QStringLiteral("C"), QStringLiteral("B"), QStringLiteral("A")};
    QTest::newRow("private connections") << 1u << 0 << S_OK << all;
    // The server offers no public groups, yet asking for them is valid: the answer is S_OK with an
    // empty list.
    QTest::newRow("public connections") << 2u << 0 << S_OK << QStringList();
    QTest::newRow("all connections") << 3u << 0 << S_OK << all;
    QTest::newRow("private") << 4u << 0 << S_OK << all;
    QTest::newRow("public") << 5u << 0 << S_OK << QStringList();
    QTest::newRow("all, objects") << 6u << 1 << S_OK << all;
    QTest::newRow("scope 7") << 7u << 0 << E_INVALIDARG << QStringList();
    QTest::newRow("scope 0") << 0u << 1 << E_INVALIDARG << QStringList();
    QTest::newRow("other interface") << 6u << 2 << E_NOINTERFACE << QStringList();
}

void tst_DA2::groupEnumerator() {
    QFETCH(quint32, scope);
    QFETCH(int, kind);
    QFETCH(HRESULT, result);
    QFETCH(QStringList, names);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    for (const char* name : {"A", "B", "C"}) {
        server->AddGroup(QString::fromLatin1(name), true, 0, 0, 0, 0, 0, handle, rate, g);
        client.hold(g);
    }
    QStringList gotNames;
    QList<TOPCGroup*> groups;
    QCOMPARE(server->CreateGroupEnumerator(scope, TEnumKind(kind), gotNames, groups), result);
    // Kind 1 fills the list of group objects, and the other kinds must leave it empty. Reading the
    // names from the objects lets one expected column serve both.
    if (kind == 1) {
        for (TOPCGroup* group : groups)
            gotNames << group->Name;
    } else {
        QVERIFY(groups.isEmpty());
    }
    QCOMPARE(gotNames, names);
}

void tst_DA2::errorStrings_data() {
    QTest::addColumn<HRESULT>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("duplicate name") << OPC_E_DUPLICATENAME << QStringLiteral("Duplicate name not allowed.");
    QTest::newRow("invalid handle") << OPC_E_INVALIDHANDLE << QStringLiteral("The value of the handle is invalid.");
    // System messages lose their final period and line break, while the server's own OPC texts
    // above keep their period.
    QTest::newRow("system text without period")
        << E_INVALIDARG << QStringLiteral("The parameter is incorrect");
    QTest::newRow("system text without line break") << E_FAIL << QStringLiteral("Unspecified error");
    // A code without a text is no failure: the call returns S_OK and an empty string.
    QTest::newRow("unknown") << HRESULT(0x12345678) << QString();
}

void tst_DA2::errorStrings() {
    QFETCH(HRESULT, code);
    QFETCH(QString, text);
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    // Without this start value the row for the unknown code would pass even if GetErrorString
    // wrote nothing.
    QString got = QStringLiteral("x");
    QCOMPARE(server->GetErrorString(code, got), S_OK);
    QCOMPARE(got, text);
    QCOMPARE(server->GetErrorString2(code, got), S_OK);
    QCOMPARE(got, text);
}

namespace {
// Writes each request to a list that belongs to the test, which must exist as long as requests can
// arrive. The entry is made before the throw, so a failing sink still shows that it was reached.
struct RecordingSink : TOPCShutdownSink {
    QStringList* calls;
    QString name;
    bool fail = false;
    RecordingSink(QStringList* c, QString n, bool f) : calls(c), name(std::move(n)), fail(f) {}
    void ShutdownRequest(const QString& reason) override {
        *calls << name + QLatin1Char(':') + reason;
        if (fail)
            throw std::runtime_error("client gone");
    }
};
} // namespace

void tst_DA2::shutdownReachesEveryClient() {
    TOPCTestFixture f;
    TClientRefs client;
    QStringList calls;
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        TDA2* server = client.hold(f.servers.CreateServer());
        // The middle client fails; the first still hears it.
        QCOMPARE(server->AdviseShutdown(std::make_shared<RecordingSink>(&calls, QString::fromLatin1(names[i]), i == 1)), S_OK);
    }
    client.hold(f.servers.CreateServer()); // a client without sink
    // The exception of the second sink must not leave this call, or the first client would never
    // be asked.
    f.servers.SendShutdownRequest(QStringLiteral("Quorvel server is shutting down"));
    // Clients are asked newest first. The one without a sink adds no entry and does not stop the
    // round.
    QCOMPARE(calls, (QStringList{QStringLiteral("third:Quorvel server is shutting down"),
                                 QStringLiteral("second:Quorvel server is shutting down"),
                                 QStringLiteral("first:Quorvel server is shutting down")}));
}

void tst_DA2::shutdownSinkIsSingle() {
    TOneClient one;
    auto& [f, client, server, handle, rate, g] = one;
    QStringList calls;
    QCOMPARE(server->UnadviseShutdown(), CONNECT_E_NOCONNECTION);
    QCOMPARE(server->AdviseShutdown(std::make_shared<RecordingSink>(&calls, QStringLiteral("a"), false)), S_OK);
    // A second sink is refused and does not replace the first: the request below reaches a and not
    // b.
    QCOMPARE(server->AdviseShutdown(std::make_shared<RecordingSink>(&calls, QStringLiteral("b"), false)),
             CONNECT_E_ADVISELIMIT);
    server->SendShutdownRequest(QStringLiteral("bye"));
    QCOMPARE(calls, QStringList{QStringLiteral("a:bye")});
    QCOMPARE(server->UnadviseShutdown(), S_OK);
    server->SendShutdownRequest(QStringLiteral("again"));
    // Still the one entry from before: after UnadviseShutdown a request finds no sink and is
    // dropped.
    QCOMPARE(calls.size(), 1);
}

void tst_DA2::releasedClientLeavesCollection() {
    TOPCTestFixture f;
    f.servers.LogDisconnects = true;
    QSignalSpy gone(&f.servers, &TOPCServerCollection::LastServerGone);
    // The servers are released by hand in this test, because the moment of each release is what it
    // checks.
    TDA2* a = f.servers.CreateServer();
    TDA2* b = f.servers.CreateServer();
    QCOMPARE(f.servers.Servers, (QList<TDA2*>{a, b}));
    a->SetClientName(QStringLiteral("Scada"));
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
    a->AddGroup(QStringLiteral("G"), true, 0, 0, 0, 0, 0, handle, rate, g);
    // This is the last reference to a: the server leaves the collection at once, without a timer
    // tick, and its group g lives on.
    a->Release();
    QCOMPARE(f.servers.Servers, QList<TDA2*>{b});
    QCOMPARE(f.logCount(QStringLiteral("Client identifies itself as Scada")), 1);
    QCOMPARE(f.logCount(QStringLiteral("Client Scada disconnected at ")), 1);
    // The group outlives its server and no longer finds it.
    QVERIFY(!g->Server);
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // Adding items needs the server, so a group that has lost it answers E_FAIL.
    QCOMPARE(g->AddItems({{QStringLiteral("Inv1.A001")}}, results, errors), E_FAIL);
    g->Release();
    // One server, b, is still there. The signal comes only when the last one goes.
    QCOMPARE(gone.count(), 0);
    b->Release();
    QCOMPARE(gone.count(), 1);
}

void tst_DA2::disconnectServerDropsClient() {
    TOPCTestFixture f;
    QList<TDA2*> dropped;
    // The collection only announces the disconnect; the receiver has to release the client's
    // reference. The pointer kept in dropped may dangle afterwards, so it is compared below and
    // not followed.
    QObject::connect(&f.servers, &TOPCServerCollection::ServerDisconnected, [&dropped](TDA2* server) {
        dropped << server;
        server->Release(); // the transport lets go of the client's reference
    });
    TDA2* a = f.servers.CreateServer();
    TDA2* b = f.servers.CreateServer();
    // With two servers the valid indexes are 0 and 1. An index outside them is ignored and drops
    // nobody.
    f.servers.DisconnectServer(5);
    f.servers.DisconnectServer(-1);
    QCOMPARE(f.servers.Servers.size(), 2);
    f.servers.DisconnectServer(0);
    QCOMPARE(dropped, QList<TDA2*>{a});
    QCOMPARE(f.servers.Servers, QList<TDA2*>{b});
    b->Release();
}

void tst_DA2::timerRunsWhileServersExist() {
    TTestClock clock;
    TOPCServerCollection servers(nullptr, clock);
    // The same 25 to which group update rates are rounded, so a group's rate is a whole number of
    // ticks.
    QCOMPARE(servers.Timer->interval(), 25);
    QVERIFY(!servers.Timer->isActive());
    TDA2* a = servers.CreateServer();
    QVERIFY(servers.Timer->isActive());
    // A tick with a server but no groups must not stop the timer.
    servers.TimerTick();
    QVERIFY(servers.Timer->isActive());
    a->Release();
    QVERIFY(!servers.Timer->isActive());
}

// Each collection writes the calls of its own server objects to its own
// trace; a collection without one, or whose trace has ended, writes nothing.
void tst_DA2::callsTraceToTheirCollection() {
    // Declared before the collections and therefore destroyed after them: the directory is deleted
    // only once their loggers are gone.
    QTemporaryDir dir;
    TTestClock clock;
    // Builds a logger that is enabled and has its session started; the collection receives it as a
    // unique_ptr and owns it from then on.
    auto trace = [&](const QString& name) {
        auto log = std::make_unique<TLogger>(dir.filePath(name), clock);
        log->Enabled = true;
        log->StartSession();
        return log;
    };
    // A file that cannot be opened reads as empty, which makes the checks for expected lines fail.
    auto read = [&](const QString& name) {
        QFile file(dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    TOPCServerCollection first(nullptr, clock, trace(QStringLiteral("first.log")));
    TOPCServerCollection second(nullptr, clock, trace(QStringLiteral("second.log")));
    TOPCServerCollection untraced(nullptr, clock);
    QVERIFY(first.Trace() && second.Trace() && !untraced.Trace());
    // Declared after the collections, so the references to their servers are given up before the
    // collections are destroyed.
    TClientRefs client;
    TDA2* a = client.hold(first.CreateServer());
    TDA2* b = client.hold(second.CreateServer());
    TDA2* c = client.hold(untraced.CreateServer());

    QCOMPARE(a->SetLocaleID(12345), E_INVALIDARG);
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
    QCOMPARE(b->AddGroup(QStringLiteral("g"), true, 100, 0, 0, 0, 0, handle, rate, g), S_OK);
    client.hold(g);
    QCOMPARE(c->SetClientName(QStringLiteral("untraced")), S_OK);
    // Ending the trace writes a closing line and lets go of the logger. The servers of the
    // collection keep working, as the call on a below shows, but leave no more lines.
    first.EndTrace();
    QVERIFY(!first.Trace());
    QCOMPARE(a->SetClientName(QStringLiteral("after the end")), S_OK);

    const QString firstLines = read(QStringLiteral("first.log"));
    QVERIFY2(firstLines.contains(QLatin1String("| IOPCCommon::SetLocaleID=E_INVALIDARG\n")), qPrintable(firstLines));
    QVERIFY(firstLines.contains(QLatin1String("| OPC server session ended\n")));
    QVERIFY(!firstLines.contains(QLatin1String("AddGroup")));
    QVERIFY(!firstLines.contains(QLatin1String("SetClientName")));
    // This trace is still open while its file is read, so the check relies on the logger passing
    // lines on to the file without waiting for its end.
    const QString secondLines = read(QStringLiteral("second.log"));
    // A call leaves one line when it begins and another with its result.
    QVERIFY2(secondLines.contains(QLatin1String("| IOPCServer::AddGroup\n")), qPrintable(secondLines));
    QVERIFY(secondLines.contains(QLatin1String("| IOPCServer::AddGroup=S_OK\n")));
    QVERIFY(!secondLines.contains(QLatin1String("SetLocaleID")));
    QVERIFY(!secondLines.contains(QLatin1String("SetClientName")));
    // Ending the first trace must not touch the second one, whose session is still running.
    QVERIFY(!secondLines.contains(QLatin1String("session ended")));
}

// A QCoreApplication is enough here: it lets the timers start without a display. The tests call
// TimerTick themselves and do not wait for the event loop.
QTEST_GUILESS_MAIN(tst_DA2)
#include "tst_DA2.moc"
