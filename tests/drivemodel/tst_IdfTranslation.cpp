/*
 * Checks that translation files laid over a loaded definition replace the right texts and leave
 * the others alone. LoadKT52() parses the fixture into a fresh target, ApplyIdfTranslation() then
 * changes the texts of that target's parameters in place, and the target's LanguageCode selects
 * the file. The common file is applied before the definition's own. The last test builds its own
 * small target and file to cover repeated values and alternative menus.
 */
#include "common/Translation.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/IdfTranslation.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "support/QvTest.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The name without folder, language code or extension; for German the file found is "de" + this +
// ".iln".
const QString KT52Base = QStringLiteral("Veltrona KT52_EU");

// The target keeps using the services, so they must outlive it; the report and the loader are
// needed only for the parse.
std::unique_ptr<TIdfLoadTarget> LoadKT52(TMainServices& services,
                                         const QString& language = QString()) {
    auto inv = std::make_unique<TIdfLoadTarget>(services);
    // Set before the parse because the loader picks texts by this code as well.
    inv->LanguageCode = language;
    const QString file = qvtest::Fixture(QStringLiteral("idf/Veltrona KT52_EU.idf"));
    TTroubleReport report;
    TCompiledIdfLoader loader(inv.get(), file, report);
    // QVERIFY cannot be used here, as it returns without a value, so a failed load ends the whole
    // program.
    if (!ParseIdfText(loader, file))
        qFatal("fixture did not load");
    return inv;
}

// The shared data folder of the fixtures, with their translations.
QString FixtureData() { return qvtest::Fixture(QStringLiteral("idf")) + QLatin1Char('/'); }

// Goes through MenuItems, the menu in force, which need not be ValueStrings.
QString MenuTextOf(const TInvParam& p, qint32 value) { return ValStringText(*p.MenuItems, value); }

} // namespace

class tst_IdfTranslation : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void texts_data();
    void texts();
    void noLanguageCodeReadsNothing();
    void fileNameIgnoresCase();
    void menuInForce();

private:
    // The services the loads and translations tell through; kept quiet.
    TMainServices m_services;
};

void tst_IdfTranslation::init() {
    connect(&m_services, &TMainServices::statusLine, this, [](const QString&) {});
    connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
}

// Runs after each data row. The services live as long as the test object, so without this every
// row would leave two more connections behind.
void tst_IdfTranslation::cleanup() {
    disconnect(&m_services, nullptr, this, nullptr);
}

// The field column is "name", "description", "function" or "value N", where N is the menu value
// whose text is wanted.
void tst_IdfTranslation::texts_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");
    // From the common file.
    QTest::newRow("common name") << "INV_STATUS1" << "name" << "Status des Umrichters";
    QTest::newRow("common menu text") << "INV_STATUS1" << "value 2" << "Störung";
    // Translation works entry by entry: value 2 gets a German text above while value 1 of the same
    // menu keeps "Run".
    QTest::newRow("other entries stay") << "INV_STATUS1" << "value 1" << "Run";
    QTest::newRow("selected by code") << "D001" << "description" << "Ausgangsfrequenz am Motor";
    // From the definition's own file, applied after the common one.
    QTest::newRow("name") << "A001" << "name" << "Quelle des Frequenzsollwerts";
    QTest::newRow("menu text") << "A001" << "value 3" << "Serielle Verbindung";
    QTest::newRow("label menu stays") << "IDENT_Label" << "value 3" << "KT52-015";
    QTest::newRow("inner blanks kept, after tab") << "b031" << "function" << "Schutz   und Sperren";
    QTest::newRow("line without text changes nothing") << "b031" << "description" << "";
    // A failed toInt() gives 0, so entry 0 is the one to watch for a bad number; it must keep its
    // text.
    QTest::newRow("bad menu number skipped") << "b031" << "value 0" << "Lock all but b031";
    QTest::newRow("untouched by an unknown identifier") << "A002" << "name" << "Startbefehlsquelle";
}

void tst_IdfTranslation::texts() {
    std::unique_ptr<TIdfLoadTarget> inv = LoadKT52(m_services, QStringLiteral("de"));
    ApplyIdfTranslation(FixtureData(), QStringLiteral("Common"), inv.get());
    ApplyIdfTranslation(FixtureData(), KT52Base, inv.get());
    QFETCH(QString, ident);
    QFETCH(QString, field);
    TInvParam* p = inv->Params.FindByIdentifier(ident);
    QVERIFY(p);
    QString got;
    // For a menu field, mid(6) drops the six characters of "value ", so "value 3" asks for the
    // text of menu value 3.
    if (field == "name")
        got = p->Desc().Name;
    else if (field == "description")
        got = p->Desc().Description;
    else if (field == "function")
        got = p->Desc().Function;
    else
        got = MenuTextOf(*p, field.mid(6).toInt());
    QTEST(got, "expected");
}

// Covers both ways to have no file, an empty code and a language without translations. In each the
// lookup gives an empty name and applying leaves the loaded English texts.
void tst_IdfTranslation::noLanguageCodeReadsNothing() {
    std::unique_ptr<TIdfLoadTarget> inv = LoadKT52(m_services);
    QVERIFY(IdfTranslationFile(FixtureData(), QStringLiteral("Common"), QString()).isEmpty());
    ApplyIdfTranslation(FixtureData(), QStringLiteral("Common"), inv.get());
    ApplyIdfTranslation(FixtureData(), KT52Base, inv.get());
    QCOMPARE(inv->Params.FindByIdentifier("A001")->Desc().Name, QStringLiteral("Frequency source"));
    QCOMPARE(MenuTextOf(*inv->Params.FindByIdentifier("INV_STATUS1"), 2), QStringLiteral("Trip"));

    // A language without files changes nothing either.
    inv->LanguageCode = QStringLiteral("fr");
    QVERIFY(IdfTranslationFile(FixtureData(), KT52Base, inv->LanguageCode).isEmpty());
    ApplyIdfTranslation(FixtureData(), KT52Base, inv.get());
    QCOMPARE(inv->Params.FindByIdentifier("A001")->Desc().Name, QStringLiteral("Frequency source"));
}

void tst_IdfTranslation::fileNameIgnoresCase() {
    // Name and code both differ in case from the file on disk; the result must carry the spelling
    // on disk.
    const QString file =
        IdfTranslationFile(FixtureData(), QStringLiteral("veltrona kt52_eu"), QStringLiteral("DE"));
    QVERIFY(!file.isEmpty());
    QCOMPARE(QFileInfo(file).fileName(), QStringLiteral("deVeltrona KT52_EU.iln"));
    std::unique_ptr<TIdfLoadTarget> inv = LoadKT52(m_services, QStringLiteral("DE"));
    ApplyIdfTranslation(FixtureData(), QStringLiteral("veltrona kt52_eu"), inv.get());
    QCOMPARE(inv->Params.FindByIdentifier("A001")->Desc().Name,
             QStringLiteral("Quelle des Frequenzsollwerts"));
}

// The texts go to the menu in force; a value that occurs twice changes both.
void tst_IdfTranslation::menuInForce() {
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath("IDFTran"));
    // An identifier line selects the parameter for the value lines after it; each of those gives a
    // menu value, a blank and the new text.
    qvtest::WriteFile(dir, "IDFTran/deMenus.iln",
                      "identifier P1\r\nvalue:1 Eins\r\nidentifier P2\r\nvalue:7 Sieben\r\n");

    TIdfLoadTarget inv(m_services);
    inv.LanguageCode = QStringLiteral("de");
    RInvParamDescriptor d;
    d.Ident = QStringLiteral("P1");
    bool error = false;
    ParseValStrings(d.ValueStrings, QStringLiteral("1:\"one\",2:\"two\",1:\"uno\""), error, QString());
    inv.Params.Add(inv.AdoptParam(TInvParam::CreateForDescriptor(d, &inv)));
    // The descriptor is reused for P2, so P1 must hold its own copy by now, and parsing must
    // replace the old entries: the checks below expect "seven" at index 0.
    d.Ident = QStringLiteral("P2");
    ParseValStrings(d.ValueStrings, QStringLiteral("7:\"seven\""), error, QString());
    ParseValStrings(d.ValueStringsAlt1, QStringLiteral("7:\"VII\""), error, QString());
    TInvParam* p2 = inv.AdoptParam(TInvParam::CreateForDescriptor(d, &inv));
    inv.Params.Add(p2);
    // Points into p2's own descriptor, not into the local d, since the translation changes the
    // parameter's texts.
    p2->MenuItems = &p2->Desc().ValueStringsAlt1;

    ApplyIdfTranslation(dir.path() + QLatin1Char('/'), QStringLiteral("Menus"), &inv);
    TInvParam* p1 = inv.Params.FindByIdentifier("P1");
    QCOMPARE(p1->Desc().ValueStrings[0].Text, QStringLiteral("Eins"));
    QCOMPARE(p1->Desc().ValueStrings[1].Text, QStringLiteral("two"));
    QCOMPARE(p1->Desc().ValueStrings[2].Text, QStringLiteral("Eins"));
    QCOMPARE(p2->Desc().ValueStringsAlt1[0].Text, QStringLiteral("Sieben"));
    // The menu not in force keeps its text although it has the same value 7.
    QCOMPARE(p2->Desc().ValueStrings[0].Text, QStringLiteral("seven"));
}

QTEST_GUILESS_MAIN(tst_IdfTranslation)
#include "tst_IdfTranslation.moc"
