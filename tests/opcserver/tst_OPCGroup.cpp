// Groups and items: adding with its error order, validation, removal and
// item counts, the per-item setters, state with rate revision, renaming,
// cloning, the item enumerator and the single data callback.

#include "support/OPCTestFixture.h"

#include "opcserver/OPCItem.h"

#include <QTest>

// Each test and each data row gets a new fixture, one client with its own server object, and one
// group "G" on it. The helpers work on the member "group", so a test that wants to add to another
// group has to swap that pointer first. Expected results come in two layers throughout: one code
// for the call as a whole and one for each item, with S_FALSE telling the client to look at the
// latter.
class tst_OPCGroup : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void addItems_data();
    void addItems();
    void unknownItemsLogOncePerCall();
    void addNothingIsInvalid();
    void itemLimits();
    void validateCreatesNothing();
    void itemCountsFollowItems();
    void itemsOfFreedInverterAreUnbound();
    void perItemSetters_data();
    void perItemSetters();
    void setState_data();
    void setState();
    void getStateReportsActiveAsMinusOne();
    void setName_data();
    void setName();
    void cloneGroup();
    void cloneNamedAfterTickCount();
    void enumerator();
    void callbackIsSingle();

private:
    TOPCGroup* newGroup(const QString& name = QStringLiteral("G"));
    TOPCItemResult add(const QString& id, quint16 type = VT_EMPTY);

    std::unique_ptr<TOPCTestFixture> f;
    // Keeps what the test obtains as a client: server objects, groups and clones are passed
    // through hold(). The raw pointers below are only good while this and the fixture live.
    std::unique_ptr<TClientRefs> client;
    TDA2* server = nullptr;
    TOPCGroup* group = nullptr;
};

// The order matters: the server comes from the fixture, and newGroup() needs both the server and
// the client references.
void tst_OPCGroup::init() {
    f = std::make_unique<TOPCTestFixture>();
    client = std::make_unique<TClientRefs>();
    server = client->hold(f->servers.CreateServer());
    group = newGroup();
}

// The client's references go first, while the fixture whose server collection handed out the
// objects still exists. Swapping the two resets would release them after that collection is gone.
void tst_OPCGroup::cleanup() {
    client.reset();
    f.reset();
}

// Creates an active group with a rate of 500 and the client handle 3; the state tests rely on both
// numbers. The name has to be unused on the server, since a test may already have the group "G"
// from init().
TOPCGroup* tst_OPCGroup::newGroup(const QString& name) {
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
    server->AddGroup(name, true, 500, 3, 0, 0, 0, handle, rate, g);
    return client->hold(g);
}

// Adds one active item with client handle 11 to the current group and returns its result only; the
// error code is dropped. value(0) gives a default result if the list comes back empty, where an
// index would be out of range.
TOPCItemResult tst_OPCGroup::add(const QString& id, quint16 type) {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    TOPCItemDef def{id, {}, true, 11, type};
    group->AddItems({def}, results, errors);
    return results.value(0);
}

// "type" is the variant type the client asks for, with 0 leaving the choice to the server.
// "canonical" is the parameter's own type, 3 for a number and 8 for text, and stays the same
// whatever was requested. "rights" is 1 for reading only and 3 for reading and writing. Refused
// rows expect 0 in both.
void tst_OPCGroup::addItems_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("type");
    QTest::addColumn<HRESULT>("error");
    QTest::addColumn<int>("canonical");
    QTest::addColumn<int>("rights");
    QTest::newRow("no dot") << "Inv1" << 0 << OPC_E_INVALIDITEMID << 0 << 0;
    QTest::newRow("empty") << "" << 0 << OPC_E_INVALIDITEMID << 0 << 0;
    QTest::newRow("unknown parameter") << "Inv1.Z999" << 0 << OPC_E_UNKNOWNITEMID << 0 << 0;
    QTest::newRow("unknown inverter") << "Inv9.A001" << 0 << OPC_E_UNKNOWNITEMID << 0 << 0;
    // Both the id and the type are wrong here, which pins the order of the checks: the item is
    // looked up before its type is examined.
    QTest::newRow("unknown wins over bad type") << "Inv9.A001" << 21 << OPC_E_UNKNOWNITEMID << 0 << 0;
    QTest::newRow("number, canonical") << "Inv1.A001" << 0 << S_OK << 3 << 3;
    // The lower case id has to find the same parameter as "Inv1.A001".
    QTest::newRow("number as double") << "inv1.a001" << 5 << S_OK << 3 << 3;
    QTest::newRow("number as text") << "Inv1.A001" << 8 << S_OK << 3 << 3;
    QTest::newRow("number as byte") << "Inv1.A001" << 17 << S_OK << 3 << 3;
    QTest::newRow("type above 20") << "Inv1.A001" << 21 << OPC_E_BADTYPE << 0 << 0;
    QTest::newRow("number as object") << "Inv1.A001" << 9 << OPC_E_BADTYPE << 0 << 0;
    QTest::newRow("read-only number") << "Inv1.D001" << 0 << S_OK << 3 << 1;
    QTest::newRow("text as text") << "Inv1.NAME" << 8 << S_OK << 8 << 3;
    QTest::newRow("text as integer") << "Inv1.NAME" << 3 << OPC_E_BADTYPE << 0 << 0;
    QTest::newRow("text as truth value") << "Inv1.NAME" << 11 << OPC_E_BADTYPE << 0 << 0;
}

void tst_OPCGroup::addItems() {
    QFETCH(QString, id);
    QFETCH(int, type);
    QFETCH(HRESULT, error);
    QFETCH(int, canonical);
    QFETCH(int, rights);
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // A good item beside the tested one: the call fails only per item.
    const QList<TOPCItemDef> defs{{QStringLiteral("Inv1.A002"), {}, true, 1, VT_EMPTY},
                                  {id, {}, false, 2, quint16(type)}};
    // One refused item turns the call's result into S_FALSE, while the good item beside it is
    // still added.
    QCOMPARE(group->AddItems(defs, results, errors), error == S_OK ? S_OK : S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{S_OK, error}));
    QCOMPARE(results[1].CanonicalType, quint16(canonical));
    QCOMPARE(results[1].AccessRights, quint32(rights));
    // The flag must be down again after the call, also when an item was refused.
    QVERIFY(!group->AddingItems);
    if (error != S_OK) {
        QCOMPARE(results[1].ServerHandle, 0u);
        // Only the good item Inv1.A002 may be in the group; the refused one leaves nothing behind
        // and gets the handle 0.
        QCOMPARE(group->Items.size(), std::size_t(1));
        return;
    }
    TOPCItem* item = group->ItemByHandle(results[1].ServerHandle);
    QVERIFY(item);
    QVERIFY(results[0].ServerHandle != results[1].ServerHandle);
    // The item keeps the id as the client spelled it, so "inv1.a001" stays in lower case.
    QCOMPARE(item->ItemID, id);
    QVERIFY(!item->Active);
    QCOMPARE(item->ClientHandle, 2u);
    // A request for type 0 is stored as the canonical type: a number asked for with 0 ends up with
    // 3, while one asked for as 5 keeps 5.
    QCOMPARE(item->RequestedType, quint16(type == 0 ? canonical : type));
    QCOMPARE(item->Param(), f->param(id));
}

void tst_OPCGroup::unknownItemsLogOncePerCall() {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    const QList<TOPCItemDef> defs{{QStringLiteral("Inv9.A001")}, {QStringLiteral("Inv9.A002")},
                                  {QStringLiteral("Inv1.A001")}};
    QCOMPARE(group->AddItems(defs, results, errors), S_FALSE);
    // Two unknown ids in one call give a single line that names the first of them. The second call
    // logs again, hence two lines at the end.
    QCOMPARE(f->log.filter(QStringLiteral("non-existing")),
             QStringList{QStringLiteral("Client tried to access non-existing location (Inv9.A001...)")});
    group->AddItems(defs, results, errors);
    QCOMPARE(f->log.filter(QStringLiteral("non-existing")).size(), 2);
}

void tst_OPCGroup::addNothingIsInvalid() {
    // The lists start with one entry each, so finding them empty shows that the refused call
    // clears them.
    QList<TOPCItemResult> results{{}};
    QList<HRESULT> errors{S_OK};
    QCOMPARE(group->AddItems({}, results, errors), E_INVALIDARG);
    QVERIFY(results.isEmpty() && errors.isEmpty());
    QCOMPARE(group->RemoveItems({}, errors), E_INVALIDARG);
    QCOMPARE(group->ValidateItems({}, results, errors), E_INVALIDARG);
}

// A client that names too many items in one call is refused as a whole; one
// that holds too many items in all its groups gets no more.
void tst_OPCGroup::itemLimits() {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    const TOPCItemDef def{QStringLiteral("Inv1.A001"), {}, true, 1, VT_EMPTY};
    const QList<TOPCItemDef> tooMany(TOPCGroup::MaxItemsPerCall + 1, def);
    // The limit per call is checked for the call as a whole: no item is added and no list of item
    // errors is filled, unlike the limit per client further down.
    QCOMPARE(group->AddItems(tooMany, results, errors), E_OUTOFMEMORY);
    QVERIFY(group->Items.empty() && errors.isEmpty());
    QCOMPARE(group->ValidateItems(tooMany, results, errors), E_OUTOFMEMORY);

    const QList<TOPCItemDef> full(TOPCGroup::MaxItemsPerCall, def);
    TOPCGroup* second = newGroup(QStringLiteral("G2"));
    qsizetype added = 0;
    // Fills the two groups in turn: with n items per call, "added" is 0, n, 2n and so on, and the
    // remainder by 2n is 0 for the first group and n for the second. Neither group reaches the
    // limit alone, so the count must run over all groups of the client.
    while (added + full.size() <= TOPCGroup::MaxItemsPerClient) {
        QCOMPARE((added % (2 * full.size()) ? second : group)->AddItems(full, results, errors), S_OK);
        added += full.size();
    }
    // Holds only as long as the limit per client is a multiple of the limit per call; otherwise
    // the loop stops short of it.
    QCOMPARE(group->Items.size() + second->Items.size(), std::size_t(TOPCGroup::MaxItemsPerClient));
    // Over the limit per client the call itself goes through with S_FALSE, and each item carries
    // the error.
    QCOMPARE(second->AddItems({def, def}, results, errors), S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{E_OUTOFMEMORY, E_OUTOFMEMORY}));
    QCOMPARE(results[0].ServerHandle, 0u);
    // Another client is not held back by this one.
    TDA2* other = client->hold(f->servers.CreateServer());
    quint32 handle = 0, rate = 0;
    TOPCGroup* g = nullptr;
    other->AddGroup(QStringLiteral("O"), true, 500, 3, 0, 0, 0, handle, rate, g);
    client->hold(g);
    QCOMPARE(g->AddItems({def}, results, errors), S_OK);
    // Removing items makes room again.
    QList<quint32> handles;
    for (const auto& item : second->Items)
        handles << item->Handle;
    // Removes a single item from the second group and adds one to the first, so the room freed in
    // one group can be used by another.
    QCOMPARE(second->RemoveItems(handles.mid(0, 1), errors), S_OK);
    QCOMPARE(group->AddItems({def}, results, errors), S_OK);
}

void tst_OPCGroup::validateCreatesNothing() {
    QList<TOPCItemResult> results;
    QList<HRESULT> errors;
    // Type 21 in the first entry is one that AddItems refuses, and the other two ids are an empty
    // one and an unknown one.
    const QList<TOPCItemDef> defs{{QStringLiteral("Inv1.NAME"), {}, true, 0, 21},
                                  {QStringLiteral("")}, {QStringLiteral("Inv1.Q")}};
    QCOMPARE(group->ValidateItems(defs, results, errors), S_FALSE);
    // The requested type is not examined.
    QCOMPARE(errors, (QList<HRESULT>{S_OK, OPC_E_INVALIDITEMID, OPC_E_UNKNOWNITEMID}));
    QCOMPARE(results[0].CanonicalType, VT_BSTR);
    QCOMPARE(results[0].AccessRights, 3u);
    QCOMPARE(results[0].ServerHandle, 0u);
    QVERIFY(group->Items.empty());
    // OpcInfo counts the items bound to a parameter, so it must still be 0 after a mere
    // validation. The unknown id is not logged either, although AddItems would log it.
    QCOMPARE(f->param(QStringLiteral("Inv1.NAME"))->OpcInfo, 0);
    QVERIFY(f->log.filter(QStringLiteral("non-existing")).isEmpty());
}

void tst_OPCGroup::itemCountsFollowItems() {
    TInvParam* p = f->param(QStringLiteral("Inv1.A001"));
    const quint32 first = add(QStringLiteral("Inv1.A001")).ServerHandle;
    TOPCGroup* second = newGroup(QStringLiteral("H"));
    // add() uses the member "group", so the second group takes its place for one call. The second
    // swap restores it before the removals below.
    std::swap(group, second);
    // Another spelling of the same id counts on the same parameter, which brings it to 2.
    add(QStringLiteral("INV1.a001"));
    std::swap(group, second);
    QCOMPARE(p->OpcInfo, 2);
    QList<HRESULT> errors;
    // The same handle twice: the first removal succeeds, the second no longer finds the item, and
    // 0 is never a valid handle. The count must drop by one only, from 2 to 1.
    QCOMPARE(group->RemoveItems({first, first, 0}, errors), S_FALSE);
    QCOMPARE(errors, (QList<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, OPC_E_INVALIDHANDLE}));
    QCOMPARE(p->OpcInfo, 1);
    // Unbinding for a parameter about to go leaves the item without one.
    f->servers.UnbindParams([p](const TInvParam* q) { return q == p; });
    QCOMPARE(p->OpcInfo, 0);
    QVERIFY(!second->Items.front()->Param());
    // Without a parameter the item still gives a value, the integer 0, instead of an invalid
    // variant.
    QCOMPARE(second->Items.front()->GetValue(), QVariant::fromValue(qint32(0)));
}

// The two items sit on different inverters; only the one on the fixture's "owner" may lose its
// parameter. The item itself stays in the group, and its handle is still listed, but reading
// through it now gives an invalid handle error.
void tst_OPCGroup::itemsOfFreedInverterAreUnbound() {
    add(QStringLiteral("Drv.F001"));
    add(QStringLiteral("Inv1.A001"));
    // Fetched before the unbinding, so that the count can be checked on the parameter itself
    // afterwards.
    TInvParam* p = f->param(QStringLiteral("Drv.F001"));
    f->servers.UnbindInverter(&f->owner);
    QVERIFY(!group->Items[0]->Param());
    QCOMPARE(p->OpcInfo, 0);
    QCOMPARE(group->Items[1]->Param(), f->param(QStringLiteral("Inv1.A001")));
    // A read no longer reaches the freed parameter.
    QList<TOPCItemState> states;
    QList<HRESULT> errors;
    QCOMPARE(group->SyncRead(OPC_DS_CACHE, {group->Items[0]->Handle}, states, errors), S_FALSE);
    QCOMPARE(errors, QList<HRESULT>{OPC_E_INVALIDHANDLE});
}

// The lists line up with the handles used in the test: a number item, the unknown handle 999 and a
// text item. The middle entry is therefore expected to fail without stopping the one after it.
void tst_OPCGroup::perItemSetters_data() {
    QTest::addColumn<int>("setter"); // 0 active, 1 client handles, 2 data types
    QTest::addColumn<QList<quint16>>("types");
    QTest::addColumn<QList<HRESULT>>("errors");
    QTest::addColumn<HRESULT>("result");
    const QList<quint16> none{0, 0, 0};
    QTest::newRow("active") << 0 << none
                            << QList<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, S_OK} << S_FALSE;
    QTest::newRow("client handles") << 1 << none
                                    << QList<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, S_OK} << S_FALSE;
    QTest::newRow("types") << 2 << QList<quint16>{5, 8, 0}
                           << QList<HRESULT>{S_OK, OPC_E_INVALIDHANDLE, S_OK} << S_FALSE;
    // The unknown handle gets OPC_E_BADTYPE here, not OPC_E_INVALIDHANDLE: the type is checked
    // before the handle.
    QTest::newRow("type 21 first") << 2 << QList<quint16>{21, 21, 3}
                                   << QList<HRESULT>{OPC_E_BADTYPE, OPC_E_BADTYPE, S_OK} << S_FALSE;
}

void tst_OPCGroup::perItemSetters() {
    QFETCH(int, setter);
    QFETCH(QList<quint16>, types);
    QFETCH(QList<HRESULT>, errors);
    QFETCH(HRESULT, result);
    const quint32 a = add(QStringLiteral("Inv1.A001")).ServerHandle;
    const quint32 b = add(QStringLiteral("Inv1.NAME"), VT_BSTR).ServerHandle;
    QList<HRESULT> got;
    const QList<quint32> handles{a, 999, b};
    switch (setter) {
    case 0:
        QCOMPARE(group->SetActiveState(handles, false, got), result);
        QVERIFY(!group->ItemByHandle(a)->Active && !group->ItemByHandle(b)->Active);
        break;
    case 1:
        QCOMPARE(group->SetClientHandles(handles, {40, 41, 42}, got), result);
        QCOMPARE(group->ItemByHandle(b)->ClientHandle, 42u);
        // Compared here and not at the end, because the next call writes to the same list; that is
        // also why this case returns instead of breaking.
        QCOMPARE(got, errors);
        // One client handle per server handle, or nothing changes.
        QCOMPARE(group->SetClientHandles(handles, {50}, got), E_INVALIDARG);
        QCOMPARE(group->ItemByHandle(a)->ClientHandle, 40u);
        return;
    default:
        // The last row asks for type 3 on a text item and gets S_OK, where AddItems refuses the
        // same pair with OPC_E_BADTYPE.
        QCOMPARE(group->SetDatatypes(handles, types, got), result);
        // VT_EMPTY stands for the canonical type; no conversion test here.
        QCOMPARE(group->ItemByHandle(b)->RequestedType, types[2] == 0 ? VT_BSTR : types[2]);
        break;
    }
    QCOMPARE(got, errors);
}

// Rates are raised to the next multiple of 25: 1010 becomes 1025, and 0 becomes 25. The result is
// S_OK only if the rate was taken as requested.
void tst_OPCGroup::setState_data() {
    QTest::addColumn<quint32>("requested");
    QTest::addColumn<quint32>("revised");
    QTest::addColumn<HRESULT>("result");
    QTest::newRow("multiple") << 1000u << 1000u << S_OK;
    QTest::newRow("rounded up") << 1010u << 1025u << OPC_S_UNSUPPORTEDRATE;
    QTest::newRow("same as now") << 500u << 500u << S_OK;
    QTest::newRow("zero later") << 0u << 25u << OPC_S_UNSUPPORTEDRATE;
}

void tst_OPCGroup::setState() {
    QFETCH(quint32, requested);
    QFETCH(quint32, revised);
    QFETCH(HRESULT, result);
    // The "same as now" row needs this starting rate, or it would test an ordinary change.
    QCOMPARE(group->UpdateRate, 500u);
    TOPCGroupStateChange change;
    change.UpdateRate = requested;
    change.Active = false;
    change.ClientGroup = 9;
    quint32 out = 0;
    // Rate, active flag and client handle go in one call. The other fields take effect even when
    // the rate is revised and the result is OPC_S_UNSUPPORTEDRATE.
    QCOMPARE(group->SetState(change, &out), result);
    QCOMPARE(out, revised);
    QCOMPARE(group->UpdateRate, revised);
    QVERIFY(!group->Active);
    QCOMPARE(group->ClientHandle, 9u);
    // Fields not given stay; without a rate there is nothing to revise.
    TOPCGroupStateChange bias;
    bias.TimeBias = 120;
    // A null pointer for the revised rate is allowed when no rate is given.
    QCOMPARE(group->SetState(bias, nullptr), S_OK);
    QCOMPARE(group->TimeBias, 120);
    QCOMPARE(group->UpdateRate, revised);
}

void tst_OPCGroup::getStateReportsActiveAsMinusOne() {
    TOPCGroupState state;
    QCOMPARE(group->GetState(state), S_OK);
    // An active group is reported as -1, not 1, so a client that compares with 1 would take it for
    // inactive.
    QCOMPARE(state.Active, -1);
    QCOMPARE(state.Name, QStringLiteral("G"));
    QCOMPARE(state.ServerGroup, group->Handle);
    QCOMPARE(state.ClientGroup, 3u);
    QCOMPARE(state.UpdateRate, 500u);
}

// Renaming a group to the name it already has counts as a duplicate too. After every refusal the
// old name must still be in place.
void tst_OPCGroup::setName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<QString>("after");
    QTest::newRow("new") << "Fans" << S_OK << "Fans";
    QTest::newRow("own name") << "G" << OPC_E_DUPLICATENAME << "G";
    QTest::newRow("other group's") << "Other" << OPC_E_DUPLICATENAME << "G";
    QTest::newRow("empty") << "" << E_INVALIDARG << "G";
}

void tst_OPCGroup::setName() {
    QFETCH(QString, name);
    QFETCH(HRESULT, result);
    QFETCH(QString, after);
    // The second group has to exist for the duplicate row; the name "Other" there refers to it.
    newGroup(QStringLiteral("Other"));
    QCOMPARE(group->SetName(name), result);
    QCOMPARE(group->Name, after);
}

void tst_OPCGroup::cloneGroup() {
    // One item with a requested type of its own and one that falls back to the canonical type, so
    // the loop below compares both kinds.
    add(QStringLiteral("Inv1.A001"), VT_R8);
    add(QStringLiteral("Inv1.NAME"));
    TOPCGroupStateChange change;
    // The bias and the deadband are set to values that a new group would not show by chance, which
    // makes the copying visible.
    change.TimeBias = 30;
    change.PercentDeadband = 2.5f;
    group->SetState(change, nullptr);
    TOPCGroup* clone = nullptr;
    // A clone lives on the same server as its source, so the source's own name is taken. The out
    // pointer stays null on failure.
    QCOMPARE(group->CloneGroup(QStringLiteral("G"), clone), OPC_E_DUPLICATENAME);
    QVERIFY(!clone);
    QCOMPARE(group->CloneGroup(QStringLiteral("Copy"), clone), S_OK);
    client->hold(clone);
    QCOMPARE(clone->Server, server);
    // Settings are copied, but the clone starts idle: inactive, with callbacks off, client handle
    // 0 and inactive items. The client has to switch it on itself.
    QVERIFY(!clone->Active && !clone->CallbacksEnabled);
    QCOMPARE(clone->ClientHandle, 0u);
    QCOMPARE(clone->UpdateRate, 500u);
    QCOMPARE(clone->TimeBias, 30);
    QCOMPARE(clone->Deadband, 2.5f);
    QCOMPARE(clone->Items.size(), std::size_t(2));
    for (std::size_t i = 0; i < 2; ++i) {
        QVERIFY(!clone->Items[i]->Active);
        QCOMPARE(clone->Items[i]->ItemID, group->Items[i]->ItemID);
        QCOMPARE(clone->Items[i]->RequestedType, group->Items[i]->RequestedType);
        QCOMPARE(clone->Items[i]->ClientHandle, group->Items[i]->ClientHandle);
    }
    // The clone's items are bound in their own right: one item in the source and one in the clone
    // make 2.
    QCOMPARE(f->param(QStringLiteral("Inv1.A001"))->OpcInfo, 2);
    // The source is unchanged and the clone is listed.
    QVERIFY(group->Active && group->CallbacksEnabled);
    QVERIFY(group->Items[0]->Active);
    QStringList names;
    QList<TOPCGroup*> groups;
    server->CreateGroupEnumerator(OPC_ENUM_ALL, TEnumKind::Strings, names, groups);
    // "Copy" comes before "G" although it was created later, so the list does not follow the order
    // of creation.
    QCOMPARE(names, (QStringList{QStringLiteral("Copy"), QStringLiteral("G")}));
}

void tst_OPCGroup::cloneNamedAfterTickCount() {
    // The test clock stands still at 4242, which makes the generated names predictable: 4242 for
    // the first clone, and 4243 for the second because the first name is in use.
    f->clock.Set(4242);
    TOPCGroup* a = nullptr;
    TOPCGroup* b = nullptr;
    QCOMPARE(group->CloneGroup({}, a), S_OK);
    client->hold(a);
    QCOMPARE(a->Name, QStringLiteral("4242"));
    // The clock has not moved: the next free number instead of waiting.
    QCOMPARE(group->CloneGroup({}, b), S_OK);
    client->hold(b);
    QCOMPARE(b->Name, QStringLiteral("4243"));
}

void tst_OPCGroup::enumerator() {
    QList<TOPCItem*> items;
    // An empty group is not an error but gives S_FALSE.
    QCOMPARE(group->CreateEnumerator(true, items), S_FALSE);
    add(QStringLiteral("Inv1.A001"));
    // False is refused even though the group now holds an item, and the list stays empty.
    QCOMPARE(group->CreateEnumerator(false, items), E_INVALIDARG);
    QVERIFY(items.isEmpty());
    QCOMPARE(group->CreateEnumerator(true, items), S_OK);
    QCOMPARE(items.size(), 1);
    QCOMPARE(items[0]->ItemID, QStringLiteral("Inv1.A001"));
}

// A group takes one callback at a time. A second one is refused and must not displace the first;
// without one, unadvising reports that there is no connection.
void tst_OPCGroup::callbackIsSingle() {
    auto first = std::make_shared<TOPCDataCallback>();
    QCOMPARE(group->UnadviseCallback(), CONNECT_E_NOCONNECTION);
    QCOMPARE(group->AdviseCallback(first), S_OK);
    QCOMPARE(group->AdviseCallback(std::make_shared<TOPCDataCallback>()), CONNECT_E_ADVISELIMIT);
    QCOMPARE(group->Callback, first);
    QCOMPARE(group->UnadviseCallback(), S_OK);
    QVERIFY(!group->Callback);
    // One line for the whole sequence: neither the refused second callback nor the unadvising adds
    // another that mentions AsyncIO2.
    QCOMPARE(f->log.filter(QStringLiteral("AsyncIO2")),
             QStringList{QStringLiteral("Client established AsyncIO2 callback for group G")});
}

QTEST_GUILESS_MAIN(tst_OPCGroup)
#include "tst_OPCGroup.moc"
