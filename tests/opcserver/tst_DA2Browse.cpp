// The address space of a server object, the properties of items and the
// enumerator rules.

#include "support/OPCTestFixture.h"

#include "opcserver/OPCEnumerator.h"

#include <QTest>

// Browses a server object's address space, queries item properties and steps an enumerator,
// comparing result codes and returned lists with fixed expectations. Before each test or data row
// init() builds a fresh fixture with two inverters and an open project, so a browse position moved
// by one row does not reach the next. The tests call the server object directly and change what it
// sees through the fixture, for example by closing the project or removing an inverter. Only the
// enumerator test works without the server object.
class tst_DA2Browse : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void changePosition_data();
    void changePosition();
    void browseLists_data();
    void browseLists();
    void goneInverterIsNotKept();
    void itemIdOfChosenInverter();
    void availableProperties();
    void itemProperties();
    void lookupAndUnknownItems();
    void enumeratorRules();

private:
    // Declared before client, so that it also outlives it when the members are destroyed.
    std::unique_ptr<TOPCTestFixture> f;
    std::unique_ptr<TClientRefs> client;
    // Not owned here: client holds the reference, so the pointer is valid only between init() and
    // cleanup().
    TDA2* server = nullptr;
};

void tst_DA2Browse::init() {
    f = std::make_unique<TOPCTestFixture>();
    client = std::make_unique<TClientRefs>();
    server = client->hold(f->servers.CreateServer());
    // The second name contains dots itself, so an item id cannot be split at its first dot.
    f->inverters = {QStringLiteral("Inv1"), QStringLiteral("Line.2.Pump")};
    f->paramsOf = {{QStringLiteral("Inv1"), {QStringLiteral("A001"), QStringLiteral("A002")}},
                   {QStringLiteral("Line.2.Pump"), {QStringLiteral("F001")}}};
    f->projectOpen = true;
}

// The references go first, because they belong to objects of the fixture's server collection.
void tst_DA2Browse::cleanup() {
    client.reset();
    f.reset();
}

// A row lists successive moves: directions and names are read by the same index and must be
// equally long. The level is the one after the last move, so a refused move has to leave it alone:
// "down twice" stays at 1.
void tst_DA2Browse::changePosition_data() {
    QTest::addColumn<QList<quint32>>("directions");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<HRESULT>>("results");
    QTest::addColumn<int>("level");
    QTest::newRow("down ignoring case") << QList<quint32>{2} << QStringList{"INV1"} << QList<HRESULT>{S_OK} << 1;
    QTest::newRow("down twice") << QList<quint32>{2, 2} << QStringList{"Inv1", "Inv1"}
                                << QList<HRESULT>{S_OK, E_FAIL} << 1;
    QTest::newRow("unknown inverter") << QList<quint32>{2} << QStringList{"Inv9"} << QList<HRESULT>{E_FAIL} << 0;
    QTest::newRow("up at the root") << QList<quint32>{1} << QStringList{""} << QList<HRESULT>{E_FAIL} << 0;
    QTest::newRow("down and up") << QList<quint32>{2, 1} << QStringList{"line.2.pump", ""}
                                 << QList<HRESULT>{S_OK, S_OK} << 0;
    QTest::newRow("to") << QList<quint32>{3} << QStringList{"Inv1"} << QList<HRESULT>{E_FAIL} << 0;
}

void tst_DA2Browse::changePosition() {
    QFETCH(QList<quint32>, directions);
    QFETCH(QStringList, names);
    QFETCH(QList<HRESULT>, results);
    QFETCH(int, level);
    QList<HRESULT> got;
    for (qsizetype i = 0; i < directions.size(); ++i)
        got << server->ChangeBrowsePosition(directions[i], names[i]);
    QCOMPARE(got, results);
    QCOMPARE(server->Browse.Level, level);
}

// Filters 1, 2 and 3 are branches, leaves and flat. A position with nothing to list still succeeds
// with an empty list, and so does a closed project.
void tst_DA2Browse::browseLists_data() {
    QTest::addColumn<bool>("down");
    QTest::addColumn<quint32>("filter");
    QTest::addColumn<bool>("project");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("branches at the root") << false << 1u << true << QStringList{"Inv1", "Line.2.Pump"};
    QTest::newRow("leaves at the root") << false << 2u << true << QStringList();
    QTest::newRow("flat") << false << 3u << true << QStringList();
    QTest::newRow("leaves of an inverter") << true << 2u << true << QStringList{"A001", "A002"};
    QTest::newRow("branches of an inverter") << true << 1u << true << QStringList();
    QTest::newRow("no project") << false << 1u << false << QStringList();
}

void tst_DA2Browse::browseLists() {
    QFETCH(bool, down);
    QFETCH(quint32, filter);
    QFETCH(bool, project);
    QFETCH(QStringList, names);
    if (down)
        QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_DOWN, QStringLiteral("inv1")), S_OK);
    // Set after the move down, so that the move itself still finds an open project.
    f->projectOpen = project;
    // The old entry shows that the call replaces the list instead of appending to it.
    QStringList got{QStringLiteral("old")};
    QCOMPARE(server->BrowseOPCItemIDs(filter, QStringLiteral("*"), 0, 0, got), S_OK);
    QCOMPARE(got, names);
    QStringList paths;
    QCOMPARE(server->BrowseAccessPaths(QStringLiteral("Inv1.A001"), paths), E_NOTIMPL);
}

// A chosen inverter is looked up again on each call: once it has left the list, both calls fail
// and leave their output empty, although paramsOf still has its entry.
void tst_DA2Browse::goneInverterIsNotKept() {
    QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_DOWN, QStringLiteral("Inv1")), S_OK);
    f->inverters.removeFirst();
    QStringList names;
    QCOMPARE(server->BrowseOPCItemIDs(OPC_LEAF, {}, 0, 0, names), E_FAIL);
    QVERIFY(names.isEmpty());
    QString id;
    QCOMPARE(server->GetItemID(QStringLiteral("A001"), id), E_FAIL);
    QVERIFY(id.isEmpty());
}

void tst_DA2Browse::itemIdOfChosenInverter() {
    QString id;
    QCOMPARE(server->GetItemID(QStringLiteral("A001"), id), E_FAIL); // none chosen yet
    QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_DOWN, QStringLiteral("LINE.2.PUMP")), S_OK);
    QCOMPARE(server->ChangeBrowsePosition(OPC_BROWSE_UP, {}), S_OK);
    // Kept after moving up; the leaf name is taken as given.
    QCOMPARE(server->GetItemID(QStringLiteral("whatever"), id), S_OK);
    // The id has the spelling of the inverter list, not the capitals the client sent.
    QCOMPARE(id, QStringLiteral("Line.2.Pump.whatever"));
}

// An empty id is an invalid argument, while an unknown parameter of a known inverter is an invalid
// item id. NAME is accepted although init() does not list it in paramsOf.
void tst_DA2Browse::availableProperties() {
    QList<TOPCItemProperty> props;
    QCOMPARE(server->QueryAvailableProperties({}, props), E_INVALIDARG);
    QCOMPARE(server->QueryAvailableProperties(QStringLiteral("Inv1.Z"), props), OPC_E_INVALIDITEMID);
    QCOMPARE(server->QueryAvailableProperties(QStringLiteral("Inv1.NAME"), props), S_OK);
    QStringList lines;
    // Joins id, description and type into one text per property, so a mismatch shows all three.
    // Type 8 is a string, which the value and its copy share.
    for (const TOPCItemProperty& p : props)
        lines << QStringLiteral("%1 %2 %3").arg(p.ID).arg(p.Description).arg(p.Type);
    QCOMPARE(lines, (QStringList{"1 Item Canonical DataType 2", "2 Item Value 8", "5 Item Access Rights 3",
                                 "101 Item comment/description 8", "5000 Item value copy 8"}));
}

// One bad property id does not fail the call: it still returns S_OK, and only the entry of that id
// carries an error.
void tst_DA2Browse::itemProperties() {
    TInvParam* p = f->param(QStringLiteral("Drv.D001"));
    p->SetPrimaryAS(33);
    p->EditDesc().Description = QStringLiteral("Output frequency");
    QList<QVariant> values;
    QList<HRESULT> errors;
    QCOMPARE(server->GetItemProperties(QStringLiteral("drv.d001"), {1, 2, 9, 5, 101, 3, 6, 5000, 5001}, values, errors),
             S_OK);
    // Values keep the order of the requested ids. The third id, 9, is unknown, so its place is
    // filled with 0 and the later values do not shift; 192 is the OPC quality "good".
    QCOMPARE(values, (QList<QVariant>{QVariant(3), QVariant(33), QVariant(0), QVariant(1),
                                      QVariant(QStringLiteral("Output frequency")), QVariant(192), QVariant(0),
                                      QVariant(33), QVariant(0)}));
    QCOMPARE(errors, (QList<HRESULT>{S_OK, S_OK, OPC_E_INVALID_PID, S_OK, S_OK, S_OK, S_OK, S_OK, S_OK}));
    QCOMPARE(server->GetItemProperties(QStringLiteral("nodot"), {1}, values, errors), OPC_E_INVALIDITEMID);
}

// The lookup succeeds for each property but names no item id for it. Both lists have one entry per
// requested property.
void tst_DA2Browse::lookupAndUnknownItems() {
    QStringList ids;
    QList<HRESULT> errors;
    QCOMPARE(server->LookupItemIDs(QStringLiteral("Inv1.A001"), {1, 2}, ids, errors), S_OK);
    QCOMPARE(ids, (QStringList{QString(), QString()}));
    QCOMPARE(errors, (QList<HRESULT>{S_OK, S_OK}));
    QCOMPARE(server->LookupItemIDs({}, {1}, ids, errors), E_INVALIDARG);
    QCOMPARE(server->LookupItemIDs(QStringLiteral("Inv9.A001"), {1}, ids, errors), OPC_E_INVALIDITEMID);
}

// Next() returns S_OK only when it delivers as many entries as were asked for, and a request for 0
// counts as short.
void tst_DA2Browse::enumeratorRules() {
    TOPCEnumerator<QString> e({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    QList<QString> got;
    QCOMPARE(e.Next(0, got), OPC_ENUM_SHORT);
    QCOMPARE(e.Next(2, got), S_OK);
    QCOMPARE(got, (QList<QString>{QStringLiteral("a"), QStringLiteral("b")}));
    // Only "c" is left of the ten requested; it replaces the earlier "a" and "b" in the list.
    QCOMPARE(e.Next(10, got), OPC_ENUM_SHORT);
    QCOMPARE(got, QList<QString>{QStringLiteral("c")});
    QCOMPARE(e.Reset(), S_OK);
    // Skipping exactly to the end is still a full success; one entry more gives S_FALSE below and
    // leaves the position at the end.
    QCOMPARE(e.Skip(3), S_OK);
    QCOMPARE(e.Reset(), S_OK);
    QCOMPARE(e.Skip(4), S_FALSE);
    QCOMPARE(e.Next(1, got), OPC_ENUM_SHORT);
    QVERIFY(got.isEmpty());
    // The clone delivers all three entries although e stands at its end: it starts at the first
    // entry and does not take over the position.
    TOPCEnumerator<QString> clone = e.Clone();
    QCOMPARE(clone.Next(3, got), S_OK);
    TOPCEnumerator<QString> empty({});
    QCOMPARE(empty.Next(1, got), OPC_ENUM_SHORT);
}

QTEST_GUILESS_MAIN(tst_DA2Browse)
#include "tst_DA2Browse.moc"
