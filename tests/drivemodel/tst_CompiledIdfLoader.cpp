/*
 * Loads small generated definition files and complete models through the IDF loader and compares
 * the result with expected texts and counts. Load() builds a fresh inverter with its two views,
 * runs the parse and hands everything back as one TLoaded. Helpers such as Field(), Rule() and
 * MenuText() then turn the loaded data into strings that the table rows can spell out. Errors are
 * read from the shared trouble report and warnings from the status lines, and both are emptied
 * before each test or data row. The temporary folder and its file counter last for the whole run,
 * so generated names do not repeat.
 */
#include "common/Common.h"
#include "common/DataFileCrc.h"
#include "common/Translation.h"
#include "common/TroubleReport.h"
#include "drivemodel/CompiledIdfLoader.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "common/MainServices.h"
#include "support/QvTest.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// An inverter of a class with its views, and the result of loading a file.
struct TLoaded {
    // Members are destroyed in reverse order, so the two groups go before the inverter and the
    // view context they were built with. Keep this order when adding members.
    std::unique_ptr<TViewContext> Views;
    std::unique_ptr<TIdfLoadTarget> Inv;
    std::unique_ptr<TVisualGroup> Master;
    std::unique_ptr<TVisualGroup> Properties;
    bool Ok = false;
    // Copied out of the loader, which is local to Load() and gone by the time a test looks at the
    // result.
    bool NeedsOpCodeMenu = false;

    // Gives null for an identifier the load did not keep, and tests use that to prove absence. The
    // pointer leads into this result's inverter, so the TLoaded must outlive its use.
    TInvParam* P(const QString& ident) const { return Inv->Params.FindByIdentifier(ident); }
};

// What the owner of an inverter sets before its load besides the kind of load.
struct TLoadSettings {
    // Empty means no language is chosen; the tests then expect the default texts.
    QString Language;
    bool IgnoreIdfCrc = false;
};

// Returns the objects even when the load fails, so a test can check that a refused file left
// nothing behind. The report is not cleared here: two loads in one test add to the same report
// unless the test clears it between them.
TLoaded Load(TMainServices& services, TTroubleReport& report, const QString& fileName,
             bool auxiliary = false, bool headOnly = false, const TLoadSettings& settings = {}) {
    TLoaded r;
    r.Views = std::make_unique<TViewContext>(services);
    r.Inv = std::make_unique<TIdfLoadTarget>(services);
    // The kind of load, the language and the check-line mode have to be set before ParseIdfText()
    // runs, because they steer the parse itself.
    r.Inv->Auxiliary = auxiliary;
    r.Inv->HeadOnlyLoad = headOnly;
    r.Inv->LanguageCode = settings.Language;
    r.Inv->IgnoreIdfCrc = settings.IgnoreIdfCrc;
    r.Master = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, r.Inv.get(), evgMaster, *r.Views);
    r.Properties =
        std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier}, r.Inv.get(), evgProperties, *r.Views);
    // The inverter gets plain pointers to the groups. They stay valid when the result is returned,
    // since moving a unique_ptr does not move the object it owns. The views are attached before
    // the parse because the load fills them.
    r.Inv->MasterView = r.Master.get();
    r.Inv->PropertyView = r.Properties.get();
    TCompiledIdfLoader loader(r.Inv.get(), fileName, report);
    r.Ok = ParseIdfText(loader, fileName);
    r.NeedsOpCodeMenu = loader.NeedsOpCodeMenu;
    return r;
}

// Keeps a missing value apart from a stored zero: "defaultvalue=" gives "absent", while an add-on
// value of zero gives "0".
QString Cell(const RInverterValue& v) {
    return v.Valid ? QString::number(v.Value) : QStringLiteral("absent");
}

// Writes a menu as "0:Off,1:On", in stored order; an empty menu gives an empty string.
QString MenuText(const AR_ValStringArray& menu) {
    QStringList items;
    for (const RValString& e : menu)
        items << QStringLiteral("%1:%2").arg(e.Value).arg(e.Text);
    return items.join(QLatin1Char(','));
}

// Writes a rule as its value and its intervals, for example "5000:[0..1999]". A single version
// shows as an interval with equal ends, so [1,4..5] reads "1..1,4..5".
QString Rule(const std::optional<TInvversionCase>& rule) {
    if (!rule)
        return QStringLiteral("none");
    QStringList parts;
    for (const TIntervalV& i : rule->Versions.Items())
        parts << QStringLiteral("%1..%2").arg(i.Low).arg(i.High);
    return QStringLiteral("%1:[%2]").arg(rule->Value).arg(parts.join(QLatin1Char(',')));
}

// One field of a parameter as text, named as the table rows name it.
QString Field(const TInvParam& p, const QString& field) {
    auto b = [](bool v) { return v ? QStringLiteral("1") : QStringLiteral("0"); };
    if (field == "ident")
        return p.Desc().Ident;
    if (field == "name")
        return p.Desc().Name;
    if (field == "description")
        return p.Desc().Description;
    if (field == "function")
        return p.Desc().Function;
    // The three texts are separated by bars and followed by the flag, so a parameter with nothing
    // set reads "|||0".
    if (field == "kpx")
        return p.Desc().KpxFunction + "|" + p.Desc().KpxDescriptor + "|" +
               p.Desc().KpxDescriptorPid + "|" + b(p.Desc().HasKpx);
    if (field == "default")
        return Cell(p.Desc().IdfDefault);
    if (field == "low")
        return Cell(p.Desc().IdfRangeLow);
    if (field == "high")
        return Cell(p.Desc().IdfRangeHigh);
    if (field == "addon")
        return Cell(p.Desc().RangeAddOnValue);
    if (field == "decimals")
        return QString::number(p.Desc().DecimalPlaces) + "/" +
               QString::number(p.Desc().DisplayedDecimalPlaces);
    // Both numbers are -1 when the file does not give them, hence "-1/-1" for a bare parameter.
    if (field == "address")
        return QString::number(p.Desc().IdfAddress) + "/" + QString::number(p.Desc().ModbusCoil);
    if (field == "size")
        return QString::number(p.Desc().Size) + "/" + b(p.Desc().SignedInt);
    if (field == "second")
        return QString::number(p.Desc().SecondAddress) + "/" +
               QString::number(p.Desc().SecondDecimalPlaces) + "/" +
               QString::number(p.Desc().SecondSize);
    if (field == "delays")
        return QString::number(p.Desc().WriteDelayMs) + "/" + QString::number(p.Desc().WaitRxMs);
    if (field == "kinds")
        return DisplayKindName(p.Desc().DisplayKind) + "/" + AccessTypeName(p.Desc().AccessType);
    if (field == "unit")
        return p.Desc().Unit;
    if (field == "menu")
        return MenuText(p.Desc().ValueStrings);
    if (field == "alt")
        return MenuText(p.Desc().ValueStringsAlt1);
    if (field == "readas")
        return p.Desc().ReadAS;
    if (field == "writeas")
        return p.Desc().WriteAS;
    if (field == "changeas")
        return p.Desc().ChangeAS;
    if (field == "changeus")
        return p.Desc().ChangeUS;
    if (field == "writeus")
        return p.Desc().WriteUS;
    if (field == "variation")
        return b(p.Desc().IsVariation) + "/" + p.Desc().WriteableViaParam;
    // One digit per flag, in the order Rte, IoArea, ActionProcess, InverterProperty, Visible.
    // "10110" therefore means that all but IoArea and Visible are on.
    if (field == "flags")
        return b(p.Desc().Rte) + b(p.Desc().IoArea) + b(p.Desc().ActionProcess) +
               b(p.Desc().InverterProperty) + b(p.Desc().Visible);
    if (field == "triggers")
        return p.Desc().RepeatWriteTrigger.join(QLatin1Char('|'));
    if (field == "rangehighrule")
        return Rule(p.Desc().RangeHighOnVersion);
    if (field == "addressrule")
        return Rule(p.Desc().AddressOnVersions);
    // A parameter can carry several of these rules; they are joined with a blank in stored order.
    if (field == "deactivated") {
        QStringList rules;
        for (const TInvversionCase& c : p.Desc().ValueStringDeactivatedOnVersions)
            rules << Rule(c);
        return rules.join(QLatin1Char(' '));
    }
    // A misspelt field name in a table row gives a text that no row expects, so the row fails
    // instead of passing by accident.
    return QStringLiteral("?field ") + field;
}

// Picks only the lines marked as errors. The report also holds plain progress lines, such as
// "Loading inverter ...", which must not count against a file.
QStringList ErrorLines(const TTroubleReport& report) {
    QStringList lines;
    for (const TTroubleLine& l : report.Lines())
        if (l.IsError)
            lines << l.Text;
    return lines;
}

// A column of the current data row, inside an expression.
template <class T>
T Fetch(const char* name) {
    // QTest::qData() hands out an untyped pointer to the value of the current row, and Qt stops
    // the run if the type asked for differs from the type the column was declared with. T must
    // therefore match addColumn exactly: an enum column stored as int is fetched as int.
    return *static_cast<T*>(QTest::qData(name, qMetaTypeId<T>()));
}

const QString KT52 = QStringLiteral("idf/Veltrona KT52_EU.idf");
const QString MV52 = QStringLiteral("idf/Veltrona MV52_EU.idf");
const QString KTQ9 = QStringLiteral("idf/Veltrona KT-Q9_EU.idf");

} // namespace

// Qt Test runs the private slots in declaration order, feeds each test from the slot of the same
// name ending in _data, and calls init() and cleanup() around every data row. The members below
// belong to the one test object and live on between rows.
class tst_CompiledIdfLoader : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void fixtures_data();
    void fixtures();
    void parameterKeys_data();
    void parameterKeys();
    void troubleLines_data();
    void troubleLines();
    void languageTexts_data();
    void languageTexts();
    void scriptBlocksAndProcedures();
    void versionRuleSplit_data();
    void versionRuleSplit();
    void availabilityRule();
    void duplicateIsSkippedWhole();
    void headOnlyLoad();
    void checkLine();
    void unreadableFile();
    void encipheredFileLoadsTheSame();
    void views();
    void scriptCheck_data();
    void scriptCheck();
    void sizeWarning();
    void aliases_data();
    void aliases();
    void statTool();

private:
    // The counter gives every call a new file name, starting with t1.idf, so a test can load
    // several files without overwriting one, and messages that quote a path point to one file. The
    // text is written with a valid check line, which checkLine() breaks on purpose.
    QString Write(const QStringList& lines) {
        return qvtest::WriteStampedIdf(m_dir, QStringLiteral("t%1.idf").arg(++m_files), lines);
    }

    // One folder serves all tests; QTemporaryDir deletes it with the test object at the end of the
    // run.
    QTemporaryDir m_dir;
    int m_files = 0;
    // The services the loads reach the user through.
    TMainServices m_services;
    // Texts sent through the statusLine signal since init() or the last clear(). Size and script
    // warnings are looked for here, not in the report.
    QStringList m_status;
    // What the loads of one test reported.
    TTroubleReport m_report;
};

// Runs before every data row, so it must empty what the previous row left and connect again after
// cleanup() has disconnected.
void tst_CompiledIdfLoader::init() {
    m_report.Clear();
    m_status.clear();
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& text) { m_status << text; });
    // Log lines are taken and dropped; no test looks at them.
    connect(&m_services, &TMainServices::logLine, this, [](const QString&) {});
}

void tst_CompiledIdfLoader::cleanup() {
    // Both lambdas were connected with this object as their context, so one call removes them.
    // Without it each further row would add another pair, and every status line would be recorded
    // several times.
    disconnect(&m_services, nullptr, this, nullptr);
}

// The expected figures describe the files as they stand: adding a parameter or procedure to a
// model means changing its row here. Enum values are stored as int because the columns are
// declared that way.
void tst_CompiledIdfLoader::fixtures_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("invClass");
    QTest::addColumn<int>("region");
    QTest::addColumn<int>("params");
    QTest::addColumn<QStringList>("procedures");
    QTest::addColumn<bool>("statusShowsStop");
    QTest::addColumn<bool>("opCodeMenu");
    QTest::newRow("serial KT52") << qvtest::Fixture(KT52) << int(eicKT52) << int(eirEU) << 21
                                 << QStringList{"clearfreq", "limitfreq"} << true << false;
    QTest::newRow("Modbus MV52") << qvtest::Fixture(MV52) << int(eicMV52) << int(eirEU) << 24
                                 << QStringList{"copylimits"} << false << true;
    QTest::newRow("decimal KT-Q9, UTF-16") << qvtest::Fixture(KTQ9) << int(eicKT_Q9) << int(eirGlobal) << 20
                                           << QStringList{"setmax"} << false << false;
    QTest::newRow("demo model")
        << QStringLiteral(QV_SOURCE_DATA_DIR "/Veltrona KT52_Demo.idf") << int(eicKT52)
        << int(eirEU) << 143 << QStringList{"clearfreq", "limitfreq"} << true << false;
}

// Our own models load without a single trouble-report error.
void tst_CompiledIdfLoader::fixtures() {
    QFETCH(QString, file);
    const TLoaded r = Load(m_services, m_report, file);
    QVERIFY(r.Ok);
    QCOMPARE(ErrorLines(m_report), QStringList());
    QCOMPARE(int(r.Inv->InvClass()), Fetch<int>("invClass"));
    QCOMPARE(int(r.Inv->Region), Fetch<int>("region"));
    QCOMPARE(r.Inv->Params.Count(), Fetch<int>("params"));
    // Equal counts show that no parameter was created and then left out of the collection.
    QCOMPARE(int(r.Inv->OwnedParams.size()), r.Inv->Params.Count());
    QStringList names;
    for (const TIdfProcedure& p : r.Inv->Procedures)
        names << p.Name;
    // Compares names and their order, so procedures must be kept in the order the file defines
    // them.
    QCOMPARE(names, Fetch<QStringList>("procedures"));
    QCOMPARE(r.Inv->StatusShowsStop, Fetch<bool>("statusShowsStop"));
    QCOMPARE(r.NeedsOpCodeMenu, Fetch<bool>("opCodeMenu"));
    QCOMPARE(r.Inv->IdfFileName, file);
    QCOMPARE(m_report.Lines().first().Text,
             QStringLiteral("Loading inverter %1...").arg(QFileInfo(file).fileName()));
    // Every parameter knows its inverter, and the collection is in address order.
    qint32 lastAddress = -2;
    for (TInvParam* p : r.Inv->Params.Params) {
        QCOMPARE(p->Inverter, r.Inv.get());
        // An address of -1 means none and may stand anywhere; it is neither compared nor
        // remembered. So 5, -1, 7 passes, while 7, -1, 5 fails at the 5. Starting from -2 lets the
        // first real address pass.
        QVERIFY2(p->Desc().IdfAddress >= lastAddress || p->Desc().IdfAddress == -1,
                 qPrintable(p->Desc().Ident));
        if (p->Desc().IdfAddress != -1)
            lastAddress = p->Desc().IdfAddress;
    }
    // Status lines carry the missing-size and script warnings, so an empty list means the model
    // caused neither.
    QVERIFY(m_status.isEmpty());
}

// Each row adds its lines to a parameter A001 and names the one field to check. The class matters
// because it decides whether values may have decimals: KT52 takes integers, KT-Q9 decimal numbers.
void tst_CompiledIdfLoader::parameterKeys_data() {
    QTest::addColumn<QString>("invClass");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    const QString plain = QStringLiteral("KT52");
    const QString decimal = QStringLiteral("KT-Q9");
    auto row = [&](const char* name, const QString& cls, const QStringList& lines, const char* field,
                   const QString& expected) {
        QTest::newRow(name) << cls << lines << QString::fromLatin1(field) << expected;
    };
    // With no keys at all, IoArea and Visible are on and the other three flags are off.
    row("defaults", plain, {}, "flags", "01001");
    row("default numbers", plain, {}, "address", "-1/-1");
    row("default decimals", plain, {}, "decimals", "0/-1");
    row("default kinds", plain, {}, "kinds", "SimpleValue/ReadWrite");
    row("no values", plain, {}, "default", "absent");
    row("identifier keeps case", plain, {}, "ident", "A001");
    row("key case", plain, {"NAME=Speed", "Unit=Hz"}, "name", "Speed");
    row("unit keeps case", plain, {"Unit=kHz"}, "unit", "kHz");
    // A leading $ marks hexadecimal, so $1A is 26; without it the number is decimal.
    row("integers", plain, {"address=$1A", "modbuscoil=12"}, "address", "26/12");
    row("bad integer gives default", plain, {"address=x1", "modbuscoil=1.5"}, "address", "-1/-1");
    row("size and sign", plain, {"size=4", "signedint=TRUE"}, "size", "4/1");
    row("other number as true", plain, {"size=2", "signedint=7"}, "size", "2/1");
    // Neither "maybe" nor "no" is read as a boolean, so both flags keep their own default. That
    // default is on, which is why "ioarea=no" does not switch the flag off.
    row("bad bool gives default", plain, {"visible=maybe", "ioarea=no"}, "flags", "01001");
    row("second register", plain, {"secondaddress=$20", "seconddecimalplaces=2", "secondsize=2"},
        "second", "32/2/2");
    row("delays", plain, {"writedelayms=250", "waitrxms=$10"}, "delays", "250/16");
    row("kinds by name", plain, {"displaykind=menuonly", "accesstype=READONLY"}, "kinds",
        "MenuOnly/Readonly");
    // Unknown names fall back to the defaults of the two kinds.
    row("unknown kind names", plain, {"displaykind=Fancy", "accesstype=Sometimes"}, "kinds",
        "SimpleValue/ReadWrite");
    row("flags", plain, {"rte=1", "ioarea=0", "actionprocess=true", "inverterproperty=1", "visible=false"},
        "flags", "10110");
    row("both kpx keys", plain, {"kpxfunction=A01", "kpxdescriptor=d1", "kpxdescriptorpid=d2"}, "kpx",
        "A01|d1|d2|1");
    // A function without its descriptor is not kept: the text is emptied again and the flag stays
    // off.
    row("one kpx key is cleared", plain, {"kpxfunction=A01"}, "kpx", "|||0");
    row("decimal places", plain, {"decimalplaces=2", "displayeddecimalplaces=1"}, "decimals", "2/1");
    row("integer values", plain, {"defaultvalue=500", "rangehigh=$FF"}, "high", "255");
    // The lower limit drops a trailing // comment. The upper limit of an integer class does not,
    // as the row for "10 // max" in troubleLines_data() shows.
    row("low limit cuts comment", plain, {"rangelow=10 // stopped"}, "low", "10");
    row("add-on value", plain, {"rangewithaddonval=-1"}, "addon", "-1");
    // Switching rangelowwithzero on puts 0 in place of the add-on value 7; switching it off leaves
    // the 7 alone.
    row("low with zero", plain, {"rangewithaddonval=7", "rangelowwithzero=1"}, "addon", "0");
    row("low with zero off", plain, {"rangewithaddonval=7", "rangelowwithzero=0"}, "addon", "7");
    row("empty value is no value", plain, {"defaultvalue="}, "default", "absent");
    // A decimal class stores the value as an integer scaled by its decimal places: 1.5 with two
    // places becomes 150.
    row("decimal default", decimal, {"decimalplaces=2", "defaultvalue=1.5"}, "default", "150");
    // Gives the same 150 with the keys swapped, so the value cannot be scaled when its own line is
    // read; the scaling has to wait until decimalplaces is known.
    row("decimal places after the value", decimal, {"defaultvalue=1.5", "decimalplaces=2"}, "default",
        "150");
    row("decimal places after the limit", decimal, {"rangehigh=590.00", "decimalplaces=2"}, "high",
        "59000");
    // A comma works as the decimal sign too: 0,5 with one place becomes 5.
    row("decimal comma", decimal, {"decimalplaces=1", "rangelow=0,5"}, "low", "5");
    row("decimal class with comment", decimal, {"decimalplaces=1", "rangelow=2.5 //min"}, "low", "25");
    // For an integer class the number is already the stored value: 150 stays 150 whatever
    // decimalplaces says.
    row("integer class ignores decimals", plain, {"decimalplaces=2", "defaultvalue=150"}, "default",
        "150");
    row("menu lines join", plain, {"valuestrings=0:\"Off\"", "valuestrings=1:\"On\""}, "menu",
        "0:Off,1:On");
    row("alternative menu", plain, {"valuestringsalt1=5:\"Five\""}, "alt", "5:Five");
    // With no language chosen, the German block is neither shown nor mixed into the default
    // entries.
    row("menu language block", plain,
        {"valuestrings=0:\"Off\",1:\"On\"", "valuestrings=de: 0:\"Aus\",1:\"Ein\""}, "menu",
        "0:Off,1:On");
    // For this display kind the menu text is dropped, so the field is empty although the line is
    // well formed.
    row("opcode kind keeps no menu", plain, {"displaykind=HexdecToOPCode", "valuestrings=1:\"x\""},
        "menu", "");
    // Each one-line script is appended with a blank in front, so even a single line starts with
    // one, and two lines give " a; b;".
    row("script line", plain, {"readas=thisparam.as := 1;"}, "readas", " thisparam.as := 1;");
    row("script lines accumulate", plain, {"changeus=a;", "changeus=b;"}, "changeus", " a; b;");
    row("writeas line", plain, {"writeas=x;", "writeas=y;"}, "writeas", " x; y;");
    // In a block every line is trimmed and gets a blank behind it, and empty lines are dropped, so
    // the text ends with a blank and does not begin with one.
    row("writeus block", plain, {"writeus={", "  a := 1;", "", "b := 2;", "}"}, "writeus",
        "a := 1; b := 2; ");
    // Code on the line of the closing brace still belongs to the block, whether it stands before
    // the brace or, as in the next row, after it.
    row("code beside closing brace", plain, {"changeas={", "a := 1;", "b := 2; }"}, "changeas",
        "a := 1; b := 2; ");
    row("code after closing brace", plain, {"readas={", "a := 1;", "} b := 2;"}, "readas",
        "a := 1; b := 2; ");
    // The blank behind the block line meets the blank in front of the single line, hence two
    // blanks in the middle.
    row("block then line", plain, {"readas={", "a;", "}", "readas=b;"}, "readas", "a;  b;");
    row("variation", plain, {"changeableinvvariation=1"}, "variation", "1/");
    row("variation without preselection", plain, {"changeableinvvariationwopreselection=1"},
        "variation", "1/");
    // Naming an alias switches the variation flag on by itself; the empty alias below leaves it
    // off.
    row("variation via alias", plain, {"changeableinvvariationwriteableviaparam=b085"}, "variation",
        "1/b085");
    row("empty alias", plain, {"changeableinvvariationwriteableviaparam="}, "variation", "0/");
    // Names are trimmed, empty ones are skipped, their case is kept, and a second line adds to the
    // first.
    row("repeat triggers", plain, {"repeatwritetrigger= A001 ,b002,,C003", "repeatwritetrigger=d1"},
        "triggers", "A001|b002|C003|d1");
    row("comment key", plain, {"//note=anything", "name=N"}, "name", "N");
    row("high limit rule", plain, {"rangehighonversion=5000:[0..1999]"}, "rangehighrule",
        "5000:[0..1999]");
    // $2045 is 8261, and an interval without an upper end runs to 2147483647, the largest 32-bit
    // integer.
    row("address rule in hex", plain, {"addressonversions=$2045:[2000..]"}, "addressrule",
        "8261:[2000..2147483647]");
    // Unlike the high limit and address rules, this key may be repeated, and every line adds one
    // rule.
    row("menu rules", plain,
        {"valuestringdeactivatedonversions=3:[1,4..5]", "valuestringdeactivatedonversions=0:[9]"},
        "deactivated", "3:[1..1,4..5] 0:[9..9]");
}

void tst_CompiledIdfLoader::parameterKeys() {
    QFETCH(QString, invClass);
    QFETCH(QStringList, lines);
    QFETCH(QString, field);
    // The class stands before the parameter section, so it is known when the values are decoded.
    const QString file = Write(QStringList{"[inverter]", "class=" + invClass, "[parameter]",
                                           "identifier=A001"} + lines);
    const TLoaded r = Load(m_services, m_report, file);
    QVERIFY(r.Ok);
    // Holds for the rows with bad integers, flags and kind names as well: falling back to a
    // default must not put an error in the report.
    QCOMPARE(ErrorLines(m_report), QStringList());
    TInvParam* p = r.P("A001");
    QVERIFY(p);
    QCOMPARE(Field(*p, field), Fetch<QString>("expected"));
}

// Each row gives the exact errors in order and the parameters that must survive. The load itself
// has to succeed in every row, since a bad line costs at most that line or its section.
void tst_CompiledIdfLoader::troubleLines_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("errors");
    QTest::addColumn<QStringList>("idents");

    const QStringList a = {"[parameter]", "identifier=A001"};
    QTest::newRow("clean") << a << QStringList() << QStringList{"A001"};
    // The section is reported once; its entry foo is passed over without a line of its own.
    QTest::newRow("unsupported section and its entries")
        << QStringList{"[extras]", "foo=1", "[parameter]", "identifier=A001"}
        << QStringList{"Section identifier 'extras' not supported"} << QStringList{"A001"};
    // A line without an equals sign is treated as a key in full, so its whole text appears in the
    // message.
    QTest::newRow("unknown parameter key")
        << (a + QStringList{"colour=red", "just text"})
        << QStringList{"Property identifier 'colour' not supported",
                       "Property identifier 'just text' not supported"}
        << QStringList{"A001"};
    // A key made of the two slashes alone is reported, whereas a longer one such as "//note" is
    // skipped inside a parameter.
    QTest::newRow("a two-character comment is no comment")
        << (a + QStringList{"//=x"}) << QStringList{"Property identifier '//' not supported"}
        << QStringList{"A001"};
    // The option sections do not exempt comment keys: "//c" is reported here, though it would pass
    // inside a parameter.
    QTest::newRow("unknown option keys")
        << QStringList{"[invoptions]", "turbo=1", "//c=1", "[addon_param_options]", "other=1"}
        << QStringList{"Property identifier 'turbo' not supported",
                       "Property identifier '//c' not supported",
                       "Property identifier 'other' not supported"}
        << QStringList();
    QTest::newRow("inverter keys other than class and region are ignored")
        << QStringList{"[inverter]", "class=KT52", "colour=blue"} << QStringList() << QStringList();
    // Value 1 is given twice. The parameter stays in spite of the bad menu.
    QTest::newRow("menu error")
        << (a + QStringList{"valuestrings=1:\"a\",1:\"b\""})
        << QStringList{"Warning: parameter A001, error in ValueStrings"} << QStringList{"A001"};
    // The German block names value 2, which the first line does not have. The message says
    // ValueStrings for the alternative menu as well.
    QTest::newRow("alternative menu error")
        << (a + QStringList{"valuestringsalt1=1:\"a\"", "valuestringsalt1=de: 2:\"b\""})
        << QStringList{"Warning: parameter A001, error in ValueStrings"} << QStringList{"A001"};
    // One high limit rule is allowed per parameter; the report quotes the second one.
    QTest::newRow("second high limit rule")
        << (a + QStringList{"rangehighonversion=50:[1]", "rangehighonversion=60:[2]"})
        << QStringList{"Version dependency not decoded: \"60:[2]\""} << QStringList{"A001"};
    QTest::newRow("high limit rule not an integer, load goes on")
        << QStringList{"[parameter]", "identifier=A001", "rangehighonversion=5k:[1]", "[parameter]",
                       "identifier=A002"}
        << QStringList{"Version dependency not decoded: \"5k:[1]\""} << QStringList{"A001", "A002"};
    QTest::newRow("address rule not an integer")
        << (a + QStringList{"addressonversions=ab:[1]"})
        << QStringList{"Address dependency not decoded: \"ab:[1]\""} << QStringList{"A001"};
    QTest::newRow("second address rule")
        << (a + QStringList{"addressonversions=1:[1]", "addressonversions=2:[2]"})
        << QStringList{"Address dependency not decoded: \"2:[2]\""} << QStringList{"A001"};
    QTest::newRow("menu rule without list")
        << (a + QStringList{"valuestringdeactivatedonversions=3"})
        << QStringList{"Valstring dependency not decoded: \"3\""} << QStringList{"A001"};
    QTest::newRow("menu rule with bad list")
        << (a + QStringList{"valuestringdeactivatedonversions=3:[1x]"})
        << QStringList{"Valstring dependency not decoded: \"3:[1x]\""} << QStringList{"A001"};
    // The errors come as default, low, high although the file has low, high, default. The values
    // are thus decoded in a fixed order after the lines were read, not line by line.
    QTest::newRow("limits that do not parse")
        << (a + QStringList{"rangelow=ten", "rangehigh=10 // max", "defaultvalue=1.5"})
        << QStringList{"Parameter A001: defaultvalue not decoded: \"1.5\"",
                       "Parameter A001: rangelow not decoded: \"ten\"",
                       "Parameter A001: rangehigh not decoded: \"10 // max\""}
        << QStringList{"A001"};
    // Identifiers are compared without regard to case, so a001 repeats A001. The message quotes
    // the spelling of the second definition.
    QTest::newRow("duplicate identifier")
        << QStringList{"[parameter]", "identifier=A001", "[parameter]", "identifier=a001"}
        << QStringList{"Parameter \"a001\" is defined twice; the second definition is skipped"}
        << QStringList{"A001"};
    // A section that never names its parameter disappears without an error, and the next section
    // is not affected.
    QTest::newRow("section without identifier leaves nothing")
        << QStringList{"[parameter]", "name=lost", "[parameter]", "identifier=A002"} << QStringList()
        << QStringList{"A002"};
    QTest::newRow("lines before the first section are ignored")
        << QStringList{"colour=red", "[parameter]", "identifier=A001"} << QStringList()
        << QStringList{"A001"};
}

void tst_CompiledIdfLoader::troubleLines() {
    QFETCH(QStringList, lines);
    const TLoaded r = Load(m_services, m_report, Write(lines));
    QVERIFY(r.Ok);
    QCOMPARE(ErrorLines(m_report), Fetch<QStringList>("errors"));
    // The flag and the error lines are two views of the same thing and have to agree: set with at
    // least one error, clear with none.
    QCOMPARE(m_report.HasErrors, !ErrorLines(m_report).isEmpty());
    QStringList idents;
    for (TInvParam* p : r.Inv->Params.Params)
        idents << p->Desc().Ident;
    QCOMPARE(idents, Fetch<QStringList>("idents"));
}

// The menu column holds only the first entry of the menu, which is enough to tell the languages
// apart.
void tst_CompiledIdfLoader::languageTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("function");
    QTest::addColumn<QString>("menu");
    QTest::newRow("no language file") << "" << "Frequency source" << "" << "0:Keypad potentiometer";
    QTest::newRow("German") << "de" << "Frequenzquelle" << "" << "0:Bedienfeld-Poti";
    // A language the file has no texts for falls back to the default texts.
    QTest::newRow("language without texts") << "fr" << "Frequency source" << "" << "0:Keypad potentiometer";
}

void tst_CompiledIdfLoader::languageTexts() {
    const QString language = Fetch<QString>("language");
    const TLoaded r =
        Load(m_services, m_report, qvtest::Fixture(KT52), false, false, {.Language = language});
    TInvParam* p = r.P("A001");
    QVERIFY(p);
    QCOMPARE(p->Desc().Name, Fetch<QString>("name"));
    QCOMPARE(p->Desc().Function, Fetch<QString>("function"));
    // Cuts the joined menu at its first comma, leaving only the first entry.
    QCOMPARE(MenuText(p->Desc().ValueStrings).section(QLatin1Char(','), 0, 0),
             Fetch<QString>("menu"));

    // Two name lines are joined with "," before the pick.
    const TLoaded two = Load(m_services, m_report,
                             Write({"[parameter]", "identifier=A1", "name=en \"Speed\"",
                                    "name=de \"Drehzahl\"", "description=plain text"}),
                             false, false, {.Language = language});
    TInvParam* q = two.P("A1");
    QVERIFY(q);
    // For both "" and "fr" the English name is taken, as there is no better match among the two.
    QCOMPARE(q->Desc().Name,
             language == "de" ? QStringLiteral("Drehzahl") : QStringLiteral("Speed"));
    // Text without a language mark is used unchanged in every language.
    QCOMPARE(q->Desc().Description, QStringLiteral("plain text"));
}

// Covers the forms a procedure can take, a single line or a block with the closing brace on its
// own line or beside code, and shows that writeas differs from the other script keys in not
// opening a block.
void tst_CompiledIdfLoader::scriptBlocksAndProcedures() {
    const TLoaded r = Load(
        m_services, m_report,
        Write({"[procedures]", "one=a := 1;", "Two={", "  b := 2;", "", "  c := 3;", "}", "three={",
               "d := 4; }", "[parameter]", "identifier=A001", "writeas={", "x := 1;", "}"}));
    QVERIFY(r.Ok);
    QCOMPARE(r.Inv->Procedures.size(), 3);
    QCOMPARE(r.Inv->Procedures[0].Name, QStringLiteral("one"));
    // A one-line procedure is stored without the leading blank that one-line parameter scripts
    // get.
    QCOMPARE(r.Inv->Procedures[0].Text, QStringLiteral("a := 1;"));
    // The file spells it Two; names are stored in lower case, and that is how they are looked up.
    QCOMPARE(r.Inv->Procedures[1].Name, QStringLiteral("two"));
    QCOMPARE(r.Inv->Procedures[1].Text, QStringLiteral("b := 2; c := 3; "));
    QCOMPARE(r.Inv->Procedures[2].Text, QStringLiteral("d := 4; "));
    QCOMPARE(*r.Inv->FindProcedure("two"), QStringLiteral("b := 2; c := 3; "));
    QVERIFY(!r.Inv->FindProcedure("four"));
    // writeas takes no block: "{" is its text and the lines after it are entries.
    TInvParam* p = r.P("A001");
    QVERIFY(p);
    QCOMPARE(p->Desc().WriteAS, QStringLiteral(" {"));
    // As there is no block, "x := 1;" is split at its equals sign into the key "x :", and the
    // closing brace becomes a key of its own.
    QCOMPARE(ErrorLines(m_report), (QStringList{"Property identifier 'x :' not supported",
                                        "Property identifier '}' not supported"}));

    // The fixture's block whose closing line ends an if statement keeps it.
    const TLoaded q9 = Load(m_services, m_report, qvtest::Fixture(KTQ9));
    QCOMPARE(q9.P("bA-02")->Desc().ChangeUS,
             QStringLiteral("if thisparam.us = 1 then setmax(); end_if "));
}

// A rule is a value of one to five characters, then a colon and a bracketed list. The rows probe
// both ends of that length, the brackets and the list.
void tst_CompiledIdfLoader::versionRuleSplit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("intervals");
    QTest::newRow("one character") << "5:[1]" << true << "5" << 1;
    QTest::newRow("five characters") << "A0001:[1..3, 7]" << true << "A0001" << 2;
    QTest::newRow("six characters") << "123456:[1]" << false << "" << 0;
    QTest::newRow("no value") << ":[1]" << false << "" << 0;
    QTest::newRow("no closing bracket") << "5:[1..3" << false << "" << 0;
    QTest::newRow("bad list") << "5:[1x]" << false << "" << 0;
    // Whatever follows the closing bracket is ignored.
    QTest::newRow("text after the list") << "5:[1] later" << true << "5" << 1;
    // An empty list is well formed; it gives a rule with no intervals rather than a refusal.
    QTest::newRow("empty list") << "5:[]" << true << "5" << 0;
    QTest::newRow("no marker") << "5[1]" << false << "" << 0;
}

void tst_CompiledIdfLoader::versionRuleSplit() {
    QFETCH(QString, text);
    QString value;
    TIntervalListV versions;
    QCOMPARE(ParseVersionRule(text, value, versions), Fetch<bool>("ok"));
    // On a refused rule both outputs must be empty, so a caller never sees a half-read value or
    // list.
    QCOMPARE(value, Fetch<QString>("value"));
    QCOMPARE(versions.Count(), Fetch<int>("intervals"));
}

void tst_CompiledIdfLoader::availabilityRule() {
    // A01 reaches A001, so the name may be written with fewer zeros. The second rule for A001 is
    // reported and the first stands. C9 is reported because its parameter is defined only after
    // the rule: a rule finds only parameters read before it. The rule for b12 lacks its closing
    // bracket.
    const TLoaded r =
        Load(m_services, m_report,
             Write({"[parameter]", "identifier=A001", "[parameter]", "identifier=b12",
                    "[addon_param_options]", "paramavailableonlyonversions=A01:[2..3]",
                    "paramavailableonlyonversions=A001:[9]", "paramavailableonlyonversions=C9:[1]",
                    "paramavailableonlyonversions=b12:[1", "[parameter]", "identifier=C9"}));
    QCOMPARE(ErrorLines(m_report), (QStringList{"Version dependency not decoded: \"A001:[9]\"",
                                        "Version dependency not decoded: \"C9:[1]\"",
                                        "Version dependency not decoded: \"b12:[1\""}));
    TInvParam* a = r.P("A001");
    QVERIFY(a->AvailableOnVersions);
    QVERIFY(a->AvailableOnVersions->Contains(3));
    QVERIFY(!a->AvailableOnVersions->Contains(9));
    QVERIFY(!r.P("b12")->AvailableOnVersions);
    QVERIFY(!r.P("C9")->AvailableOnVersions);

    const TLoaded mv = Load(m_services, m_report, qvtest::Fixture(MV52));
    // Tests both sides of the boundary: version 1500 is in, 1499 is out.
    QVERIFY(mv.P("A202")->AvailableOnVersions);
    QVERIFY(mv.P("A202")->AvailableOnVersions->Contains(1500));
    QVERIFY(!mv.P("A202")->AvailableOnVersions->Contains(1499));
    QCOMPARE(Field(*mv.P("F001"), "rangehighrule"), QStringLiteral("60000:[0..1999]"));
}

// The second A001 has its own address and property flag, so any part of it that slipped through
// would show in the address, the counts or the views.
void tst_CompiledIdfLoader::duplicateIsSkippedWhole() {
    const TLoaded r =
        Load(m_services, m_report,
             Write({"[parameter]", "identifier=A001", "address=1", "size=1", "inverterproperty=1",
                    "[parameter]", "identifier=A001", "address=9", "size=1", "inverterproperty=1",
                    "[parameter]", "identifier=A002", "address=2", "size=1"}));
    QCOMPARE(r.Inv->Params.Count(), 2);
    QCOMPARE(int(r.Inv->OwnedParams.size()), 2);
    QCOMPARE(r.P("A001")->Desc().IdfAddress, 1);
    QCOMPARE(r.Master->Count(), 2);
    // Both definitions ask to be a property; only the first may enter the property view.
    QCOMPARE(r.Properties->Count(), 1);
    // Every row has to point to a parameter that is still in the collection; a row made for the
    // skipped definition would give an index below zero.
    for (TVGroupEntry* e : r.Master->Entries())
        QVERIFY(r.Inv->Params.IndexOf(e->Param) >= 0);
}

// A head-only load stops after 15 parameters and so does not reach the procedures at the end. The
// second load is auxiliary too and reads all 20, which shows that the head flag causes the stop
// and not the auxiliary one.
void tst_CompiledIdfLoader::headOnlyLoad() {
    QStringList lines;
    // Pads the number to three digits with zeros, giving P001 to P020.
    for (int i = 1; i <= 20; ++i)
        lines << "[parameter]" << QStringLiteral("identifier=P%1").arg(i, 3, 10, QLatin1Char('0'));
    lines << "[procedures]" << "late=x;";
    const QString file = Write(lines);
    const TLoaded head = Load(m_services, m_report, file, true, true);
    QVERIFY(head.Ok);
    QCOMPARE(head.Inv->Params.Count(), 15);
    QVERIFY(head.P("P015"));
    QVERIFY(!head.P("P016"));
    QVERIFY(head.Inv->Procedures.isEmpty());
    const TLoaded full = Load(m_services, m_report, file, true, false);
    QCOMPARE(full.Inv->Params.Count(), 20);
    QCOMPARE(full.Inv->Procedures.size(), 1);
}

void tst_CompiledIdfLoader::checkLine() {
    // (The last one to three bytes of a file are not summed: the change goes
    // before them.)
    const QString file = Write({"[parameter]", "identifier=A001", "//padding=to keep the change summed"});
    QByteArray bytes = qvtest::ReadBytes(file);
    // The replacement has the same length, so the file differs from the stamped one in a single
    // character. The copy is written without a new stamp and keeps the old check line.
    bytes.replace("identifier=A001", "identifier=A002");
    const QString broken = qvtest::WriteFile(m_dir, "broken.idf", bytes);
    const QString failed =
        QStringLiteral("Invalid or corrupted inverter definition file \"%1\", please reinstall Quorvel")
            .arg(broken);

    TLoaded r = Load(m_services, m_report, broken);
    QVERIFY(!r.Ok);
    QCOMPARE(r.Inv->Params.Count(), 0);
    QCOMPARE(ErrorLines(m_report), QStringList{failed});
    // The file name is set only by a load that gets past the check.
    QVERIFY(r.Inv->IdfFileName.isEmpty());

    // The validation-ignore mode loads it and clears the error mark.
    m_report.Clear();
    r = Load(m_services, m_report, broken, false, false,
             {.Language = QString(), .IgnoreIdfCrc = true});
    QVERIFY(r.Ok);
    QVERIFY(r.P("A002"));
    // The failure line stays in the report as text, but it no longer counts as an error.
    QVERIFY(!m_report.HasErrors);
    // The two lines come first, so the check is reported before anything else about the load.
    QCOMPARE(m_report.Texts().mid(0, 2),
             (QStringList{failed, "...but, while idf validation ignore mode is ON, loading will continue..."}));

    // A detection inverter loads it too, but the error stands.
    m_report.Clear();
    r = Load(m_services, m_report, broken, true, false,
             {.Language = QString(), .IgnoreIdfCrc = true});
    QVERIFY(r.Ok);
    QVERIFY(m_report.HasErrors);
    QCOMPARE(ErrorLines(m_report), QStringList{failed});
}

// The failure has to reach both the report and the status line. The checks use contains() because
// other lines may stand beside the one looked for.
void tst_CompiledIdfLoader::unreadableFile() {
    const QString missing = m_dir.filePath("missing.idf");
    const TLoaded r = Load(m_services, m_report, missing);
    QVERIFY(!r.Ok);
    const QString unable = QStringLiteral("Unable to open IDF file %1").arg(missing);
    QVERIFY(ErrorLines(m_report).contains(unable));
    QVERIFY(m_report.HasErrors);
    QVERIFY(m_status.contains(unable));

    // Not even the ignore mode makes an unreadable file load.
    m_report.Clear();
    QVERIFY(!Load(m_services, m_report, missing, false, false,
                  {.Language = QString(), .IgnoreIdfCrc = true})
                 .Ok);
    QVERIFY(ErrorLines(m_report).contains(unable));

    // A file whose check line is valid but which holds nothing after it.
    m_report.Clear();
    const TLoaded empty = Load(m_services, m_report, Write({}));
    QVERIFY(empty.Ok); // the check line itself is an entry
    QCOMPARE(empty.Inv->Params.Count(), 0);
}

void tst_CompiledIdfLoader::encipheredFileLoadsTheSame() {
    QByteArray bytes = qvtest::ReadBytes(qvtest::Fixture(KT52));
    // Works on a copy, because stamping rewrites the file in place and the fixture must stay as it
    // is.
    const QString copy = qvtest::WriteFile(m_dir, "enc.idf", bytes);
    QVERIFY(StampIdfCrc(copy, true));
    // Makes sure the copy really is enciphered; otherwise the comparison below would only set two
    // plain files side by side.
    QVERIFY(qvtest::ReadBytes(copy).contains(qvtest::Utf16Le("QVENCSIG", false)));
    const TLoaded plain = Load(m_services, m_report, qvtest::Fixture(KT52));
    const TLoaded enc = Load(m_services, m_report, copy);
    QVERIFY(enc.Ok);
    // The counts cover the whole file; one script and one menu then stand in for the texts.
    QCOMPARE(enc.Inv->Params.Count(), plain.Inv->Params.Count());
    QCOMPARE(enc.Inv->Procedures.size(), plain.Inv->Procedures.size());
    QCOMPARE(enc.P("F001")->Desc().ChangeUS, plain.P("F001")->Desc().ChangeUS);
    QCOMPARE(MenuText(enc.P("A001")->Desc().ValueStrings),
             MenuText(plain.P("A001")->Desc().ValueStrings));
}

// Four parameters cover the cases: the label, which is a property, two ordinary ones out of order,
// and one set invisible. All four get an entry in the master view, but only the two ordinary ones
// show there.
void tst_CompiledIdfLoader::views() {
    const QStringList lines = {"[parameter]", "identifier=IDENT_Label", "inverterproperty=1",
                               "[parameter]", "identifier=B001", "[parameter]", "identifier=C001",
                               "[parameter]", "identifier=A001", "visible=0"};
    const TLoaded user = Load(m_services, m_report, Write(lines));
    // Bulk adding must be switched off again by the end of the load.
    QVERIFY(!user.Master->BulkAdd);
    QCOMPARE(user.Master->Count(), 4);
    // The label is hidden by its entry in this view and not by the parameter, whose own Visible
    // flag stays on, so the property view can still show it.
    QVERIFY(!user.Master->FindEntry(user.P("IDENT_Label"))->HasRow); // held hidden
    QVERIFY(user.P("IDENT_Label")->Desc().Visible);
    QCOMPARE(user.Properties->Count(), 1);
    QVERIFY(user.Properties->FindEntry(user.P("IDENT_Label"))->HasRow);
    // Sorted again after the load: by panel order, invisible rows left out.
    QCOMPARE(user.Master->VisibleParams(), (QList<TInvParam*>{user.P("B001"), user.P("C001")}));

    // An auxiliary load leaves ordinary parameters out of the master view altogether.
    const TLoaded aux = Load(m_services, m_report, Write(lines), true);
    QCOMPARE(aux.Master->Count(), 1); // only the property, hidden
    QCOMPARE(aux.Properties->Count(), 1);
}

// An ordinary parameter is reported for ChangeAS, and for WriteAS while it is visible. An inverter
// property is reported for ChangeUS and WriteUS too, and for WriteAS even when hidden. ReadAS
// passes in both cases.
void tst_CompiledIdfLoader::scriptCheck_data() {
    QTest::addColumn<QString>("invClass");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<bool>("reported");
    const QStringList prop = {"inverterproperty=1"};
    QTest::newRow("ChangeAS") << "MV52" << QStringList{"changeas=x;"} << true;
    QTest::newRow("WriteAS visible") << "MV52" << QStringList{"writeas=x;"} << true;
    QTest::newRow("WriteAS hidden") << "MV52" << QStringList{"writeas=x;", "visible=0"} << false;
    QTest::newRow("ReadAS ChangeUS WriteUS")
        << "KT-Q9" << QStringList{"readas=x;", "changeus=y;", "writeus=z;"} << false;
    QTest::newRow("property ChangeUS") << "MV52" << (prop + QStringList{"changeus=x;"}) << true;
    QTest::newRow("property WriteUS") << "MV52" << (prop + QStringList{"writeus=x;"}) << true;
    QTest::newRow("property WriteAS hidden")
        << "MV52" << (prop + QStringList{"writeas=x;", "visible=0"}) << true;
    QTest::newRow("property ChangeAS") << "MV52" << (prop + QStringList{"changeas=x;"}) << true;
    QTest::newRow("property ReadAS") << "MV52" << (prop + QStringList{"readas=x;"}) << false;
    // The same script that is reported for MV52 passes here, so the check depends on the class.
    QTest::newRow("class without the check") << "KT52" << QStringList{"changeas=x;"} << false;
    // A script of blanks counts as no script.
    QTest::newRow("blank script") << "MV52" << QStringList{"changeas= "} << false;
}

void tst_CompiledIdfLoader::scriptCheck() {
    QFETCH(QString, invClass);
    QFETCH(QStringList, lines);
    const TLoaded r = Load(
        m_services, m_report,
        Write(QStringList{"[inverter]", "class=" + invClass, "[parameter]", "identifier=A001"} +
              lines));
    QVERIFY(r.P("A001")); // the parameter stays
    const QString line = QStringLiteral("Inverter %1, param \"A001\" contains unallowed scripts").arg(invClass);
    // Looks for one exact line, as other status lines may come with it.
    QCOMPARE(m_status.contains(line), Fetch<bool>("reported"));

    // The label may react to its own change.
    m_status.clear();
    // The same key on another property is reported for MV52. The identifier is in lower case here
    // and in mixed case in views(), so its case makes no difference to the exemption.
    Load(m_services, m_report,
         Write(QStringList{"[inverter]", "class=" + invClass, "[parameter]",
                           "identifier=ident_label", "inverterproperty=1", "changeas=x;"}));
    QVERIFY(m_status.isEmpty());
}

// Only A001 has an address but no size. A002 gives a size and A003 has no address, so neither is
// named. The warning goes to the status line and is not an error in the report.
void tst_CompiledIdfLoader::sizeWarning() {
    const QString file = Write({"[parameter]", "identifier=A001", "address=5", "[parameter]",
                                "identifier=A002", "address=6", "size=2", "[parameter]",
                                "identifier=A003"});
    Load(m_services, m_report, file);
    QCOMPARE(m_status, QStringList{QStringLiteral("IDF %1, param \"A001\" - Size not initialized!?").arg(file)});
    QCOMPARE(ErrorLines(m_report), QStringList());
}

// An alias is recognised by the file name alone and replaced by the name of the real file, while
// the folder in front stays as it was.
void tst_CompiledIdfLoader::aliases_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("out");
    QTest::newRow("USB name") << "/opt/q/Veltrona MV52_EU_USB.idf" << "/opt/q/Veltrona MV52_EU.idf";
    // The match ignores case, and the result takes the spelling of the real name.
    QTest::newRow("second name, any case") << "/opt/q/veltrona mv52_2.IDF" << "/opt/q/Veltrona MV52_EU.idf";
    QTest::newRow("without folder") << "Veltrona MV52_2.idf" << "Veltrona MV52_EU.idf";
    // A backslash ends the folder part as well, whatever platform the test runs on.
    QTest::newRow("backslash folder") << "C:\\q\\Veltrona MV52_2.idf" << "C:\\q\\Veltrona MV52_EU.idf";
    QTest::newRow("other file") << "/opt/q/Veltrona MV52_EU.idf" << "/opt/q/Veltrona MV52_EU.idf";
    // Only the last part of the path is compared, so a folder that bears an alias name is left
    // alone.
    QTest::newRow("alias as folder name") << "/Veltrona MV52_2.idf/x.idf" << "/Veltrona MV52_2.idf/x.idf";
}

void tst_CompiledIdfLoader::aliases() {
    QFETCH(QString, in);
    // The path is changed in place; QFETCH made a local copy, so the table row is not touched.
    ResolveIdfAlias(in);
    QCOMPARE(in, Fetch<QString>("out"));
}

// The statistics tool prints its figures and says by its exit code whether
// the file loaded without errors.
void tst_CompiledIdfLoader::statTool() {
    const QString tool = qvtest::ToolPath("qv-idfstat");
    // The tool is not part of every build, so its absence skips the test instead of failing it.
    if (!QFile::exists(tool))
        QSKIP("qv-idfstat is built with the benchmarks");
    // Runs the tool, waiting up to a minute, puts its standard output into out and returns its
    // exit code. Each call replaces the earlier output.
    auto run = [&](const QStringList& args, QString& out) {
        QProcess p;
        p.start(tool, args);
        p.waitForFinished(60000);
        out = QString::fromUtf8(p.readAllStandardOutput());
        return p.exitCode();
    };
    QString out;
    const QString generated = m_dir.filePath("gen.idf");
    // Lets the tool write a file of 40 parameters and then read it back, so both of its modes are
    // covered.
    QCOMPARE(run({"--generate", "40", generated}, out), 0);
    QCOMPARE(run({generated}, out), 0);
    // The line end is part of the search text: without it, "parameters: 40" would also be found in
    // "parameters: 400".
    QVERIFY2(out.contains("parameters: 40\n"), qPrintable(out));
    QVERIFY2(out.contains("errors: 0\n"), qPrintable(out));
    // The time differs from run to run, so only its label is checked.
    QVERIFY(out.contains("load ms: "));

    QCOMPARE(run({qvtest::Fixture(MV52)}, out), 0);
    QVERIFY2(out.contains("parameters: 24\nmenu entries: "), qPrintable(out));
    QVERIFY2(out.contains("procedures: 1\n"), qPrintable(out));

    const QString bad = Write({"[parameter]", "identifier=A001", "rangelow=x"});
    // One undecoded limit is enough for exit code 1, and the error text has to appear in the
    // output too.
    QCOMPARE(run({bad}, out), 1);
    QVERIFY2(out.contains("errors: 1\n"), qPrintable(out));
    QVERIFY2(out.contains("Parameter A001: rangelow not decoded: \"x\""), qPrintable(out));
    QCOMPARE(run({m_dir.filePath("none.idf")}, out), 1);
}

// Runs with a QCoreApplication and so needs no display. The moc file is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_CompiledIdfLoader)
#include "tst_CompiledIdfLoader.moc"
