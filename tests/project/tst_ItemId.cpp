// Item identifiers of the data-access server: split at the last ".", trimmed
// and compared without case, resolved through the project's inverters; the
// wizard channel's items, one set per server object, made only where asked;
// the address space clients browse.

#include "common/Clock.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/ItemId.h"
#include "project/WizardOPCInterface.h"
#include "support/OwnContexts.h"
#include "support/OwnServices.h"

#include <QTest>

#include <memory>

namespace {

// Builds an inverter in memory, with no definition file: each identifier becomes a parameter of
// size 2 made from a bare descriptor. Context and clock are passed by reference, so both have to
// outlive the inverter.
std::unique_ptr<TInverter> makeInverter(const QString& name, const QStringList& idents, TInverterContext& context,
                                        TClock& clock,
                                        bool auxiliary = false) {
    auto inv = std::make_unique<TInverter>(name, auxiliary, nullptr, context, clock);
    for (const QString& ident : idents) {
        RInvParamDescriptor d;
        d.Ident = ident;
        d.Size = 2;
        // The inverter's address goes into the parameter as its owner. It stays good after the
        // return, because moving the unique_ptr out moves the pointer and not the inverter.
        inv->AddOwnedParam(TInvParam::CreateForDescriptor(d, inv.get()));
    }
    return inv;
}

// The owner as the tests set it: its collection (none yet, or the test's),
// and whether the program's own wizard runs.
struct TTestItemOwner : TItemIdOwner {
    // Not owned. Null stands for a program that has no inverters yet. noCollectionYet sets it
    // after its resolver was built, so a resolver has to ask Inverters() again at a later lookup
    // and may not keep the first answer.
    const TInverterCollection* inverters = nullptr;
    bool wizardRunning = false;
    const TInverterCollection* Inverters() const override { return inverters; }
    bool WizardRunning() const override { return wizardRunning; }
};

} // namespace

// Inverters, owner and resolver are made anew for each test and each data row, while clock,
// context and services live as long as the test object. What a test leaves behind in the services
// is therefore still there for the next one.
class tst_ItemId : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void split_data();
    void split();
    void resolve_data();
    void resolve();
    void wizardItemsPerServerObject();
    void wizardItemsNeedAWizard();
    void unknownWizardItem();
    void questionsCreateNothing();
    void addressSpace();
    void noCollectionYet();

private:
    TInvParam* param(const QString& inverter, const QString& ident) const;

    // Clock and context stand before the inverters because members are destroyed in reverse order,
    // and the inverters were built with references to both.
    TTestClock clock;
    qvtest::TOwnInverterContext inverterContext;
    std::unique_ptr<TInverterCollection> inverters;
    TTestItemOwner owner;
    qvtest::TOwnServices own;
    // A reference into own, so own has to be declared first.
    TMainServices& services = own.services;
    std::unique_ptr<TItemIdResolver> resolver;
    // The status lines of the current test, filled by the connection init() makes. Tests compare
    // its whole content or its size, so one line too many fails them too.
    QStringList status;
};

// The names are chosen to collide: "Line.2.Pump" is an inverter, and it is also the item id of
// parameter Pump on the inverter "Line.2".
void tst_ItemId::init() {
    inverters = std::make_unique<TInverterCollection>();
    inverters->Add(makeInverter(QStringLiteral("Pump 1"), {QStringLiteral("A001"), QStringLiteral("b031")}, inverterContext, clock));
    inverters->Add(makeInverter(QStringLiteral("Line.2.Pump"), {QStringLiteral("A001")}, inverterContext, clock));
    inverters->Add(makeInverter(QStringLiteral("Line.2"), {QStringLiteral("Pump")}, inverterContext, clock));
    // A detection probe: in the collection, but no part of the project.
    inverters->Add(makeInverter(QStringLiteral("Probe"), {QStringLiteral("A001")}, inverterContext, clock, true));
    // A fresh owner also takes back wizardRunning, which wizardItemsPerServerObject leaves set.
    owner = TTestItemOwner();
    owner.inverters = inverters.get();
    // A new resolver starts without wizard interfaces and with AllowExternalWizards at its
    // default. wizardItemsNeedAWizard relies on that default being off.
    resolver = std::make_unique<TItemIdResolver>(owner, services);
    status.clear();
    connect(&services, &TMainServices::statusLine, this,
            [this](const QString& text) { status << text; });
}

void tst_ItemId::cleanup() {
    // The resolver goes before the collection that it reaches through the owner.
    resolver.reset();
    inverters.reset();
    // The services outlive the test. Without this, init() would add one more connection each time
    // and a single status line would be recorded several times, which breaks the size check of 3
    // in wizardItemsNeedAWizard.
    disconnect(&services, nullptr, this, nullptr);
}

// Looks the parameter up directly in the collection, past the resolver, so that expected values do
// not depend on the code under test. Null when the inverter is unknown.
TInvParam* tst_ItemId::param(const QString& inverter, const QString& ident) const {
    TInverter* inv = inverters->FindByName(inverter);
    return inv ? inv->Params.FindByIdentifier(ident) : nullptr;
}

// The expected parts are in lower case because the split folds the case itself; callers compare
// the folded text.
void tst_ItemId::split_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("ident");
    QTest::newRow("plain") << "Pump 1.A001" << true << "pump 1" << "a001";
    QTest::newRow("last dot") << "Line.2.Pump.A001" << true << "line.2.pump" << "a001";
    QTest::newRow("blanks around") << "  Pump 1.A001 " << true << "pump 1" << "a001";
    QTest::newRow("no dot") << "Pump 1" << false << "" << "";
    // A dot at the end still counts as a split, with an empty identifier. Turning such an id down
    // is left to the lookup, as the row "no parameter" of resolve_data shows.
    QTest::newRow("dot last") << "Pump 1." << true << "pump 1" << "";
}

void tst_ItemId::split() {
    QFETCH(QString, id);
    QFETCH(bool, ok);
    QFETCH(QString, prefix);
    QFETCH(QString, ident);
    // Both start empty, so the row "no dot" accepts a split that clears its outputs as well as one
    // that leaves them alone.
    QString p, i;
    QCOMPARE(SplitItemId(id, p, i), ok);
    QCOMPARE(p, prefix);
    QCOMPARE(i, ident);
}

void tst_ItemId::resolve_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("inverter"); // empty: nothing resolves
    QTest::addColumn<QString>("ident");
    QTest::newRow("name and identifier") << "Pump 1.A001" << "Pump 1" << "A001";
    QTest::newRow("any case") << "PUMP 1.a001" << "Pump 1" << "A001";
    QTest::newRow("blanks before the name") << "   Pump 1.b031" << "Pump 1" << "b031";
    QTest::newRow("dots in the inverter's name") << "Line.2.Pump.A001" << "Line.2.Pump" << "A001";
    // Cut at the last dot this gives "line.2" and "pump", so parameter Pump of "Line.2" is found,
    // although an inverter named "Line.2.Pump" exists.
    QTest::newRow("the last dot decides") << "Line.2.Pump" << "Line.2" << "Pump";
    QTest::newRow("no dot") << "Pump 1" << "" << "";
    QTest::newRow("unknown inverter") << "Pump 9.A001" << "" << "";
    QTest::newRow("probe is no item") << "Probe.A001" << "" << "";
    QTest::newRow("unknown parameter") << "Pump 1.Z999" << "" << "";
    QTest::newRow("no parameter") << "Pump 1." << "" << "";
    QTest::newRow("no inverter") << ".A001" << "" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void tst_ItemId::resolve() {
    QFETCH(QString, id);
    QFETCH(QString, inverter);
    QFETCH(QString, ident);
    TInvParam* expected = inverter.isEmpty() ? nullptr : param(inverter, ident);
    // Guards the table itself: a row with a misspelt name would give a null expectation, and a
    // resolver that finds nothing would then pass.
    QVERIFY(inverter.isEmpty() || expected);
    // Pointers are compared: the client gets the inverter's own parameter. Items of inverters need
    // no server object, hence the null.
    QCOMPARE(resolver->FindOPCItem(id, nullptr), expected);
    // An id outside the wizard channel that does not resolve stays silent, unlike a refused or
    // unknown wizard item, which gives a status line.
    QVERIFY(status.isEmpty());
}

void tst_ItemId::wizardItemsPerServerObject() {
    resolver->AllowExternalWizards = true;
    // The addresses of these two integers serve as the server objects; the resolver tells its
    // clients apart by pointer.
    int serverA = 0, serverB = 0;
    TInvParam* a = resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardPing"), &serverA);
    TInvParam* b = resolver->FindOPCItem(QStringLiteral("sys.wizardinterface.WIZARDPING"), &serverB);
    QVERIFY(a && b && a != b);
    QCOMPARE(resolver->FindOPCItem(QStringLiteral("SYS.WIZARDINTERFACE.WizardPing"), &serverA), a);
    // Three lookups, two interfaces: the second request from serverA reused the one made by its
    // first.
    QCOMPARE(resolver->WizardInterfaces.size(), std::size_t(2));
    QCOMPARE(a->WizardInterface, resolver->InterfaceOf(&serverA));
    TInvParam* text = resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardTerminalResultStr"), &serverA);
    // The type belongs to the item and not to the interface: 8 for this one, 3 for WizardPing of
    // the same server object.
    QCOMPARE(text->OpcVarType, quint16(8));
    QCOMPARE(a->OpcVarType, quint16(3));
    QCOMPARE(text->OpcAccessRights, 3);
    // The program's own wizard running is enough too.
    resolver->AllowExternalWizards = false;
    owner.wizardRunning = true;
    // serverB already has its interface from the lookup above, so the item must come from that
    // one. ParamOfItem is asked with the full id in lower case.
    QCOMPARE(resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardExit"), &serverB),
             resolver->InterfaceOf(&serverB)->ParamOfItem(QStringLiteral("sys.wizardinterface.wizardexit")));
}

void tst_ItemId::wizardItemsNeedAWizard() {
    QStringList logged;
    // Serves as the context of the connection and is declared after the list, so it is destroyed
    // first and the lambda cannot write to a list that is gone.
    QObject listener;
    connect(&services, &TMainServices::logLine, &listener,
            [&logged](const QString& text) { logged << text; });
    // The services are shared by the tests, so the count is compared with its value before the
    // lookups and not with zero.
    const qsizetype queued = services.PendingCalls();
    int server = 0;
    // A client asking for many channel items is answered item by item, and
    // each refusal is a status and log line, never a box of its own.
    for (const char* item : {"WizardPing", "WizardTerminal", "WizardExit"})
        QVERIFY(!resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.") + QLatin1String(item), &server));
    // A refused request must not leave an interface behind for that server object.
    QVERIFY(resolver->WizardInterfaces.empty());
    QCOMPARE(status.size(), 3);
    QCOMPARE(status.first(), QStringLiteral("External wizard can only be started from main application"));
    QCOMPARE(logged.size(), 3);
    QCOMPARE(services.PendingCalls(), queued);
}

void tst_ItemId::unknownWizardItem() {
    resolver->AllowExternalWizards = true;
    const qsizetype queued = services.PendingCalls();
    int server = 0;
    QVERIFY(!resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.NoSuchTag"), &server));
    // The channel is open here, so the tag alone is at fault. The message shows the id in its
    // folded form, and comparing the whole list proves that one line came.
    QCOMPARE(status, QStringList{QStringLiteral("Unknown OPC tag: sys.wizardinterface.nosuchtag")});
    QCOMPARE(services.PendingCalls(), queued);
}

void tst_ItemId::questionsCreateNothing() {
    resolver->AllowExternalWizards = true;
    int server = 0;
    // Asking about an item (validation, properties) makes no interface.
    TInvParam* standIn = resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardTerminal"), &server, false);
    QVERIFY(standIn);
    // The type can be told before the server object has an interface, which is what a validating
    // client needs.
    QCOMPARE(standIn->OpcVarType, quint16(8));
    QVERIFY(resolver->WizardInterfaces.empty());
    QVERIFY(!resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardTerminal"), nullptr, false)->WizardInterface
                 ->Server);
    // Once the server object has its interface, the question gets its item.
    TInvParam* own = resolver->FindOPCItem(QStringLiteral("Sys.WizardInterface.WizardTerminal"), &server);
    // From now on the answer is the very item that the real request created, also when only asked.
    QCOMPARE(resolver->FindOPCItem(QStringLiteral("sys.wizardinterface.wizardterminal"), &server, false), own);
    QVERIFY(own != standIn);
}

void tst_ItemId::addressSpace() {
    // Added after init() built the resolver, so the lists below also show that it reads the
    // collection at the time of the call.
    inverters->Add(makeInverter(QStringLiteral("Fan"),
                                {QStringLiteral("A002"), QStringLiteral("b031"), QStringLiteral("d001"),
                                 QStringLiteral("A10"), QStringLiteral("F002"), QStringLiteral("PARAMETER9")},
                                inverterContext, clock));
    // Names come in the order of adding and in their own spelling, without the probe.
    QCOMPARE(resolver->InverterNames(),
             (QStringList{QStringLiteral("Pump 1"), QStringLiteral("Line.2.Pump"), QStringLiteral("Line.2"),
                          QStringLiteral("Fan")}));
    QCOMPARE(resolver->FindInverter(QStringLiteral("LINE.2.pump")), inverters->FindByName(QStringLiteral("Line.2.Pump")));
    QVERIFY(!resolver->FindInverter(QStringLiteral("Probe")));
    // The start of a name is not enough, even where the rest would follow a dot.
    QVERIFY(!resolver->FindInverter(QStringLiteral("Line")));
    // The views' order (group letters d, F, A, b; shorter first; long ones
    // last); the inverter's own properties (its name, port...) are no leaves.
    const QStringList ours{QStringLiteral("d001"), QStringLiteral("F002"), QStringLiteral("A10"),
                           QStringLiteral("A002"), QStringLiteral("b031"), QStringLiteral("PARAMETER9")};
    QStringList leaves = resolver->ParamIdents(QStringLiteral("fan"));
    const TInverter* fan = inverters->FindByName(QStringLiteral("Fan"));
    for (const QString& ident : std::as_const(leaves))
        QVERIFY2(fan->Params.FindByIdentifier(ident)->IsRegularParam(), qPrintable(ident));
    QVERIFY(!leaves.contains(fan->NameParam->Desc().Ident));
    QVERIFY(!leaves.contains(fan->ComPortParam->Desc().Ident));
    // The inverter may bring regular parameters of its own, so others are taken out first. The
    // removal keeps the order of the rest, and that order is what counts: A10 before A002, because
    // three characters go before four.
    leaves.removeIf([&ours](const QString& ident) { return !ours.contains(ident); });
    QCOMPARE(leaves, ours);
    // A probe and an unknown name both give an empty list and no error.
    QVERIFY(resolver->ParamIdents(QStringLiteral("Probe")).isEmpty());
    QVERIFY(resolver->ParamIdents(QStringLiteral("Nobody")).isEmpty());
}

void tst_ItemId::noCollectionYet() {
    TTestItemOwner program;
    TItemIdResolver early(program, services);
    QVERIFY(!early.FindOPCItem(QStringLiteral("Pump 1.A001"), nullptr));
    QVERIFY(early.InverterNames().isEmpty());
    // Once the program has its inverters they resolve.
    program.inverters = inverters.get();
    QCOMPARE(early.FindOPCItem(QStringLiteral("Pump 1.A001"), nullptr), param(QStringLiteral("Pump 1"), QStringLiteral("A001")));
}

QTEST_GUILESS_MAIN(tst_ItemId)
#include "tst_ItemId.moc"
