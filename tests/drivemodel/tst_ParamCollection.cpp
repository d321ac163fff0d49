/*
 * Checks how parameters are added to a collection, kept in address order and found again by
 * identifier or group code, and how the free functions on identifiers and the sort comparison
 * behave. Parameters are built by make(), which leaves them in the fixture's owned list and hands
 * out raw pointers; a collection local to each test then refers to them. The data functions feed
 * rows of input and expected result to the test of the same name. Look-ups also count on shared
 * statistics, so those are compared before and after a call instead of against fixed numbers.
 */
#include "drivemodel/ParamCollection.h"
#include "drivemodel/InvParam.h"

#include <algorithm>
#include <memory>

#include <QTest>

// Qt Test runs all functions and rows on one object, so owned grows until the run ends. The
// collections are locals and go before the parameters they point to.
class tst_ParamCollection : public QObject {
    Q_OBJECT
private slots:
    void identCodes_data();
    void identCodes();
    void codePrefix_data();
    void codePrefix();
    void bucket_data();
    void bucket();
    void addTwice();
    void duplicateIdentifier_data();
    void duplicateIdentifier();
    void addressOrder();
    void findByIdentifier_data();
    void findByIdentifier();
    void findAmongMany();
    void variationAndReceptData();
    void sortOrder_data();
    void sortOrder();
    void sortIsStrictWeakOrder();

private:
    // The parameters a test makes; the collection only refers to them.
    TOwnedParams owned;
    // Without an address the parameter gets -1, which addressOrder expects ahead of every
    // addressed one.
    TInvParam* make(const QString& ident, int address = -1, int size = 0);
};

// The pointer returned stays good while owned grows, because growing moves the owning pointers and
// not the parameters. The null argument means that the parameter has no owner.
TInvParam* tst_ParamCollection::make(const QString& ident, int address, int size) {
    RInvParamDescriptor d;
    d.Ident = ident;
    d.IdfAddress = address;
    d.Size = size;
    owned.push_back(TInvParam::CreateForDescriptor(d, nullptr));
    return owned.back().get();
}

// A group code has three or four characters, a letter first and a digit second. Leading zeros do
// not count, so "A01" and "A001" both give A and 1, which lets a short code find a longer
// identifier.
void tst_ParamCollection::identCodes_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("number");
    QTest::newRow("A001") << "A001" << QChar('A') << 1;
    QTest::newRow("A01") << "A01" << QChar('A') << 1;
    QTest::newRow("b031 upper-cased") << "b031" << QChar('B') << 31;
    QTest::newRow("two chars") << "A1" << QChar() << -1;
    QTest::newRow("five chars") << "A0001" << QChar() << -1;
    QTest::newRow("one char") << "A" << QChar() << -1;
    // The letter and the number are judged separately: "A00x" still has its letter A, but "00x" is
    // no integer and gives -1.
    QTest::newRow("no integer") << "A00x" << QChar('A') << -1;
    QTest::newRow("digit first") << "1A01" << QChar() << -1;
    QTest::newRow("letter second") << "AB01" << QChar() << -1;
    QTest::newRow("long name") << "IDENT_Label" << QChar() << -1;
    QTest::newRow("empty") << "" << QChar() << -1;
}

void tst_ParamCollection::identCodes() {
    QFETCH(QString, ident);
    QFETCH(QChar, letter);
    QFETCH(int, number);
    QCOMPARE(GroupLetterOf(ident), letter);
    QCOMPARE(GroupNumberOf(ident), number);
}

// A prefix needs exactly five characters: two letters, then a dash or digit, then digits. The
// letters come back in the case they were written in, as "dA" shows.
void tst_ParamCollection::codePrefix_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("dash") << "dA-54" << "dA";
    QTest::newRow("digit") << "AA101" << "AA";
    QTest::newRow("four chars") << "AA10" << "";
    QTest::newRow("six chars") << "AA-101" << "";
    QTest::newRow("digit second") << "A1-01" << "";
    QTest::newRow("letter at end") << "AA-0x" << "";
    QTest::newRow("other third") << "AA_01" << "";
}

void tst_ParamCollection::codePrefix() {
    QFETCH(QString, ident);
    QFETCH(QString, prefix);
    QCOMPARE(CodePrefixOf(ident), prefix);
}

void tst_ParamCollection::bucket_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<int>("bucket");
    // Only the first two characters count, folded to upper case: 65 + 66 = 131, 131 % 29 = 15,
    // plus 1 is 16. "aB001" therefore lands in the same bucket.
    QTest::newRow("AB") << "AB" << 16;
    QTest::newRow("ab folds") << "ab" << 16;
    QTest::newRow("aB001 folds") << "aB001" << 16;
    // Bucket 0 is kept for identifiers shorter than two characters; the formula for longer ones
    // starts at 1.
    QTest::newRow("one char") << "A" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("A0") << "A001" << (65 + 48) % 29 + 1;
    // Each character of code 255 is expected to count as 223, which is 32 less: 446 % 29 = 11, so
    // the bucket is 12.
    QTest::newRow("largest sum") << QString::fromLatin1("\xFF\xFF") << (223 + 223) % 29 + 1;
}

void tst_ParamCollection::bucket() {
    QFETCH(QString, ident);
    QFETCH(int, bucket);
    QCOMPARE(IdentBucket(ident), bucket);
    // The remainder of 29 plus 1 keeps the index between 0 and 29, and the last bucket must lie
    // beyond whatever the formula can give.
    QVERIFY(bucket >= 0 && bucket < IdentBucketCount - 1);
}

void tst_ParamCollection::addTwice() {
    TParamCollection c;
    TInvParam* a = make("A001", 3, 2);
    TInvParam* b = make("B001", 1, 2);
    QCOMPARE(c.Add(a), 0);
    QCOMPARE(c.Add(b), 0);
    // Adding a known parameter again returns its present index. B001 has the lower address and
    // went in ahead, so A001 has moved from 0 to 1.
    QCOMPARE(c.Add(a), 1);
    QCOMPARE(c.Count(), 2);
    QCOMPARE(c.Add(nullptr), -1);
    int inBuckets = 0;
    for (const auto& bucket : c.Buckets)
        inBuckets += int(bucket.size());
    // The repeated add and the null pointer must leave no trace in the buckets either, or look-ups
    // and the list would disagree.
    QCOMPARE(inBuckets, 2);
}

void tst_ParamCollection::duplicateIdentifier_data() {
    QTest::addColumn<bool>("recept");
    QTest::newRow("own collection refuses") << false;
    QTest::newRow("batch keeps both") << true;
}

void tst_ParamCollection::duplicateIdentifier() {
    QFETCH(bool, recept);
    TParamCollection c;
    c.ReceptMode = recept;
    TInvParam* a = make("A001", 9, 2);
    // Differs from the first identifier in case only, which counts as the same identifier.
    TInvParam* dup = make("a001", 1, 2);
    QCOMPARE(c.Add(a), 0);
    // In a batch the adding order stands, so the lower address goes last.
    QCOMPARE(c.Add(dup), recept ? 1 : -1);
    QCOMPARE(c.Count(), recept ? 2 : 1);
    // With both kept, the look-up still gives the one added first.
    QCOMPARE(c.FindByIdentifier("A001"), a);
}

// The order is by address, then by size, and parameters equal in both keep the order in which they
// were added. C002 goes ahead of C001 at address 5 because its size is 1 and not 2, while C004
// equals C001 and follows it.
void tst_ParamCollection::addressOrder() {
    TParamCollection c;
    TInvParam* p52 = make("C001", 5, 2);
    TInvParam* p51 = make("C002", 5, 1);
    TInvParam* none1 = make("IDENT_Label");
    TInvParam* p3 = make("C003", 3, 4);
    TInvParam* none2 = make("IDENT_Other");
    TInvParam* p52b = make("C004", 5, 2);
    for (TInvParam* p : {p52, p51, none1, p3, none2, p52b})
        c.Add(p);
    const QList<TInvParam*> expected{none1, none2, p3, p51, p52, p52b};
    QCOMPARE(c.Params, expected);
    QCOMPARE(c.IndexOf(p51), 3);
    QCOMPARE(c.GetItem(5), p52b);
}

// Two look-ups are compared on the same identifiers: the exact one, which ignores ASCII case, and
// the wider one, which also accepts a group code. "A01" is no identifier here, but its letter A
// and number 1 match those of A001.
void tst_ParamCollection::findByIdentifier_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("exact");   // found ident, empty for none
    QTest::addColumn<QString>("byCode");
    QTest::newRow("lower case") << "a001" << "A001" << "A001";
    QTest::newRow("short code") << "A01" << "" << "A001";
    QTest::newRow("two chars") << "A1" << "" << "";
    QTest::newRow("one char") << "X" << "X" << "X";
    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("long name any case") << "ident_label" << "IDENT_Label" << "IDENT_Label";
    QTest::newRow("code of lower-case param") << "B31" << "" << "b031";
    QTest::newRow("other group") << "C001" << "" << "";
    // The bucket is a sum, so "BA" shares bucket 16 with "AB"; the entries inside a bucket must
    // still be told apart.
    QTest::newRow("same bucket other name") << "BA" << "" << "";
    // Identifiers of up to eight characters are told apart by their hash
    // alone; longer ones are compared.
    QTest::newRow("eight chars any case") << "limit_08" << "Limit_08" << "Limit_08";
    QTest::newRow("eight chars, last differs") << "Limit_09" << "" << "";
    QTest::newRow("seven of eight") << "Limit_0" << "" << "";
    QTest::newRow("nine chars any case") << "LIMIT_089" << "Limit_089" << "Limit_089";
    QTest::newRow("nine chars, last differs") << "Limit_088" << "" << "";
    // Has the characters of "A001" in another order, so a hash that ignored position would find it
    // wrongly. With a digit first it is no group code either.
    QTest::newRow("same letters other order") << "1A00" << "" << "";
    // The bucket folds ASCII letters only; the linear search folds all.
    QTest::newRow("non-ASCII other case") << "\u00e401" << "" << "\u00c401";
    QTest::newRow("non-ASCII same case") << "\u00c401" << "\u00c401" << "\u00c401";
    // The Kelvin sign folds to "k": the linear search finds it from ASCII.
    QTest::newRow("non-ASCII folding to ASCII") << "k01" << "" << "\u212a01";
}

void tst_ParamCollection::findByIdentifier() {
    QFETCH(QString, ident);
    QFETCH(QString, exact);
    QFETCH(QString, byCode);
    TParamCollection c;
    for (const char16_t* id : {u"A001", u"X", u"IDENT_Label", u"b031", u"AB", u"\u00c401", u"\u212a01",
                               u"Limit_08", u"Limit_089"})
        c.Add(make(QString::fromUtf16(id)));
    // Each look-up counts on its own counters.
    const TParamLookupStats before = ParamLookupStats();
    const TInvParam* found = c.FindByIdentifier(ident);
    // An empty expected text stands for a null result.
    QCOMPARE(found ? found->Desc().Ident : QString(), exact);
    const TParamLookupStats basic = ParamLookupStats();
    QCOMPARE(basic.BasicCalls, before.BasicCalls + 1);
    QCOMPARE(basic.ExCalls, before.ExCalls);
    QCOMPARE(basic.ExVisited, before.ExVisited);
    TInvParam* viaCode = nullptr;
    QCOMPARE(c.TryFindByIdentOrCode(ident, viaCode), !byCode.isEmpty());
    QCOMPARE(viaCode ? viaCode->Desc().Ident : QString(), byCode);
    const TParamLookupStats ex = ParamLookupStats();
    QCOMPARE(ex.ExCalls, basic.ExCalls + 1);
    // An empty identifier is counted as a call but turned away before a parameter is visited.
    QCOMPARE(ex.ExVisited > basic.ExVisited, !ident.isEmpty());
    QCOMPARE(ex.BasicCalls, basic.BasicCalls);
    QCOMPARE(ex.BasicVisited, basic.BasicVisited);
}

// An inverter holds thousands of parameters: each is found by its
// identifier in any case, and a second one of an identifier is refused.
void tst_ParamCollection::findAmongMany() {
    TParamCollection c;
    QList<TInvParam*> added;
    for (int i = 1; i <= 600; ++i) {
        // The letter follows from i % 6, so 1 gives "B001" and 300 gives "A300". Addresses rise
        // with i, so each parameter goes to the end and its index is i - 1.
        added << make(QStringLiteral("%1%2").arg(QLatin1Char("ABCDFH"[i % 6])).arg(i, 3, 10,
                                                                                  QLatin1Char('0')),
                      i, 2);
        QCOMPARE(c.Add(added.last()), i - 1);
    }
    for (TInvParam* p : added)
        QCOMPARE(c.FindByIdentifier(p->Desc().Ident.toLower()), p);
    QCOMPARE(c.FindByIdentifier(QStringLiteral("A601")), nullptr);
    // "A300" is already there, so its lower-case form is refused; adding the same object again, as
    // the next check does, gives its index 299 instead.
    QCOMPARE(c.Add(make(QStringLiteral("a300"))), -1);
    QCOMPARE(c.Add(added[299]), 299);
    QCOMPARE(c.Count(), 600);
}

void tst_ParamCollection::variationAndReceptData() {
    TParamCollection c;
    c.ReceptMode = true;
    TInvParam* a = make("A001");
    TInvParam* v = make("IDENT_Var");
    v->EditDesc().IsVariation = true;
    TInvParam* absent = make("B001");
    c.Add(a);
    c.Add(v);
    // The list starts with an entry that must be gone afterwards: collecting replaces the content
    // and does not append to it.
    QList<TInvParam*> vars{absent};
    c.CollectVariationParams(vars);
    QCOMPARE(vars, QList<TInvParam*>{v});
    // Batch data exists for the first parameter only.
    c.ReceptData.push_back(std::make_unique<TParams_ReceptSpecific_Data>());
    // Batch data is matched by index. The second parameter lies past the end of the data and the
    // absent one has no index, so both give null.
    QCOMPARE(c.ReceptDataOf(a), c.ReceptData[0].get());
    QCOMPARE(c.ReceptDataOf(v), nullptr);
    QCOMPARE(c.ReceptDataOf(absent), nullptr);
    QCOMPARE(ParamIdentOrDash(nullptr), QStringLiteral("-"));
    QCOMPARE(ParamIdentOrDash(a), QStringLiteral("A001"));
    AddParamOnce(a, vars);
    AddParamOnce(a, vars);
    AddParamOnce(nullptr, vars);
    QCOMPARE(vars, (QList<TInvParam*>{v, a}));
}

// By default the groups follow an order of their own, with d before F before A and H before E; the
// alphabetic mode goes by letter. Identifiers that are no group code come after the codes.
void tst_ParamCollection::sortOrder_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("alphabetic");
    QTest::addColumn<int>("sign");
    QTest::newRow("d before F") << "d001" << "F001" << false << -1;
    QTest::newRow("F before A") << "F001" << "A001" << false << -1;
    QTest::newRow("A before B alphabetic") << "A001" << "B001" << true << -1;
    QTest::newRow("d after A alphabetic") << "d001" << "A001" << true << 1;
    QTest::newRow("P before U") << "P001" << "U001" << false << -1;
    QTest::newRow("H before E") << "H001" << "E001" << false << -1;
    QTest::newRow("long after Z999") << "IDENT_Label" << "Z999" << false << 1;
    QTest::newRow("two long by text") << "IDENT_Alpha" << "ident_beta" << false << -1;
    // Length decides before the text: "A99" precedes "A001" although 99 is the larger number.
    QTest::newRow("shorter first") << "A99" << "A001" << false << -1;
    QTest::newRow("same letter by text") << "a002" << "A001" << false << 1;
    QTest::newRow("case only") << "a001" << "A001" << false << 0;
    QTest::newRow("empty first") << "" << "A001" << false << -1;
    QTest::newRow("empty equal") << "" << "" << false << 0;
}

void tst_ParamCollection::sortOrder() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, alphabetic);
    QFETCH(int, sign);
    TInvParam* pa = make(a);
    TInvParam* pb = make(b);
    // Only the sign of the comparison is relied on, not its size. Swapping the arguments must turn
    // the sign round.
    auto sgn = [](int x) { return (x > 0) - (x < 0); };
    QCOMPARE(sgn(CompareParamsForSort(pa, pb, alphabetic)), sign);
    QCOMPARE(sgn(CompareParamsForSort(pb, pa, alphabetic)), -sign);
}

void tst_ParamCollection::sortIsStrictWeakOrder() {
    // An empty identifier used to compare equal to everything, which made
    // "equal" intransitive and sorting undefined.
    QList<TInvParam*> ps;
    for (const char* id : {"B001", "", "A001", "IDENT_Label", "d001", "", "a01", "Z9", "c001", "IDENT_X1"})
        ps.append(make(id));
    ps.append(nullptr);
    for (bool alphabetic : {false, true}) {
        auto cmp = [alphabetic](TInvParam* x, TInvParam* y) {
            return CompareParamsForSort(x, y, alphabetic) < 0;
        };
        // Every triple of the eleven entries is tried, null and both empty identifiers included. A
        // failed check leaves the function, so std::sort is not reached with a comparison that
        // would make it undefined.
        for (TInvParam* x : ps)
            for (TInvParam* y : ps)
                for (TInvParam* z : ps) {
                    QVERIFY(!cmp(x, x));
                    if (cmp(x, y) && cmp(y, z))
                        QVERIFY(cmp(x, z));
                    const bool eqXY = !cmp(x, y) && !cmp(y, x);
                    const bool eqYZ = !cmp(y, z) && !cmp(z, y);
                    if (eqXY && eqYZ)
                        QVERIFY(!cmp(x, z) && !cmp(z, x));
                }
        QList<TInvParam*> sorted = ps;
        std::sort(sorted.begin(), sorted.end(), cmp);
        QVERIFY(std::is_sorted(sorted.begin(), sorted.end(), cmp));
        // A null parameter would show as "-" here, so this also proves that null does not sort
        // last.
        QCOMPARE(ParamIdentOrDash(sorted.last()), QStringLiteral("IDENT_X1"));
    }
}

QTEST_GUILESS_MAIN(tst_ParamCollection)
#include "tst_ParamCollection.moc"
