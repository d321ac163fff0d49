/*
 * Exercises parameter templates: sets of rows holding values that are taken from an inverter,
 * edited, saved, read back, converted to another inverter class and applied again. Two definition
 * files are written once into a temporary folder, and each test starts with a source drive (KT52)
 * and a target drive (MV52) freshly loaded from them. Values usually enter through SetUS or
 * directly into template rows, pass through the template call under test, and are checked with US
 * on the drive or Row on the template. Questions to the user are answered by a scripted prompt,
 * which must be set up before the call that asks. Status line messages are collected for each
 * test, so their texts can be checked too.
 */
#include "common/IniLikeFileEngine.h"
#include "common/MainServices.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/TroubleReport.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ScriptMonitor.h"
#include "inverter/Inverter.h"
#include "project/CopyPasteConfirmation.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "support/OwnContexts.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"
#include "support/ScriptedPrompt.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A small drive of class KT52: F001 (two decimals) whose ChangeUS script sets
// A004, A061 limited by its own script, two codes that other families name
// differently (A151, b089), one that they lack (C999), a menu parameter and
// a property.
const QStringList SourceLines{
    "[inverter]", "class=KT52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"KT52-004\",2:\"KT52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=50", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=2", "unit=Hz", "rangelow=0", "rangehigh=40000", "defaultvalue=0",
    "changeus=A004.us := 99;", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "rangelow=0", "rangehigh=400", "defaultvalue=0",
    "changeus=if thisparam.us > 100 then thisparam.us := 100; end_if", "",
    "[parameter]", "identifier=A151", "name=Bias", "address=$0030", "size=2", "rangelow=0",
    "rangehigh=100", "defaultvalue=0", "",
    "[parameter]", "identifier=b089", "name=Monitor", "address=$0031", "size=1",
    "displaykind=Menu", "valuestrings=0:\"Off\",1:\"On\",2:\"Auto\"", "defaultvalue=0", "",
    "[parameter]", "identifier=C999", "name=Old option", "address=$0032", "size=1",
    "rangelow=0", "rangehigh=9", "defaultvalue=0", "",
    "[parameter]", "identifier=A001", "name=Source", "address=$0033", "size=1",
    "displaykind=Menu", "valuestrings=0:\"Pot\",1:\"Terminal\",2:\"Keypad\"", "defaultvalue=0", ""};

// A drive of class MV52 with one decimal on F001, the renamed codes, no
// C999, and a smaller menu on A001.
const QStringList TargetLines{
    "[inverter]", "class=MV52", "region=eu", "",
    "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1",
    "displaykind=MenuOnly", "valuestrings=1:\"MV52-004\",2:\"MV52-007\"", "inverterproperty=1", "",
    "[parameter]", "identifier=A004", "name=Maximum frequency", "address=$0024", "size=2",
    "unit=Hz", "rangelow=30", "rangehigh=400", "defaultvalue=60", "",
    "[parameter]", "identifier=F001", "name=Frequency", "address=$0020", "size=2",
    "decimalplaces=1", "unit=Hz", "rangelow=0", "rangehigh=4000", "defaultvalue=0", "",
    "[parameter]", "identifier=A061", "name=Upper limit", "address=$0025", "size=2",
    "rangelow=0", "rangehigh=400", "defaultvalue=0", "",
    "[parameter]", "identifier=A161", "name=Bias", "address=$0030", "size=2", "rangelow=0",
    "rangehigh=100", "defaultvalue=0", "",
    "[parameter]", "identifier=b150", "name=Monitor", "address=$0031", "size=1",
    "displaykind=Menu", "valuestrings=0:\"Off\",1:\"On\",2:\"Auto\"", "defaultvalue=0", "",
    "[parameter]", "identifier=A001", "name=Source", "address=$0033", "size=1",
    "displaykind=Menu", "valuestrings=0:\"Pot\",1:\"Terminal\"", "defaultvalue=1", ""};

// The lookup result is handed on unchecked, and SetUS and US dereference it at once, so the
// identifier has to exist in the definition loaded into that inverter: C999 works on the source
// but not on the target.
TInvParam* P(TInverter& inv, const char* ident) {
    return inv.Params.FindByIdentOrCode(QLatin1String(ident));
}

// Takes the raw integer without its decimal point: 9050 on the source's F001, which has two
// decimals, means 90.50 Hz. Tests set A004 and then F001 and expect A004 to keep its value, so
// they count on this write not carrying out F001's ChangeUS assignment.
void SetUS(TInverter& inv, const char* ident, qint32 value) {
    P(inv, ident)->SetColumnValue(4, value, NewFlow(eecUserClickOrPressChangesValue), false, {}, true);
}

// Returns the raw integer, in the same scaling that SetUS takes, and does not look at whether a
// value is set.
qint32 US(TInverter& inv, const char* ident) {
    return P(inv, ident)->UserSetting.Value;
}

// Gives null when the template has no such row, which the tests use to check that a parameter was
// left out. The row still belongs to the template, so the pointer must not be used once the row or
// the template is gone.
const TTemplateData* Row(const TTemplate& t, const char* ident) {
    return t.FindRow(QLatin1String(ident));
}

} // namespace

// Qt Test runs the private slots as tests, apart from the specially named ones: initTestCase runs
// once before all others, init and cleanup run around each test and each of its data rows, and a
// slot ending in _data supplies the rows for the test of the same name.
class TestTemplate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void createNeedsExactlyOneOrigin();
    void takeAndApplyRoundTrip();
    void applyWritesDependenciesFirstAndSkipsAliases();
    void addParamBringsDependencies();
    void scriptsRunAgainstTheRows();
    void fileWriteThenReadIsTheSameTemplate();
    void readKeepsNameFileAndAppliedTime();
    void versionWarnings_data();
    void versionWarnings();
    void missingDefinitionKeepsTheRows();
    void problemsGoToTheReadersReport_data();
    void problemsGoToTheReadersReport();
    void conversionRenamesRescalesAndDrops();
    void cancelledConversionKeepsTheOldTemplate();
    void rangeAndCellTexts();
    void failedSaveKeepsTheOldFile();
    void takeStoredValues();
    void attachAndDetach();
    void applyTellsTheExpressionMonitor();
    void addSelectedParamsBringsDependencies();
    void copyConfirmationNamesBothInverters();
    void copyConfirmationAnswers_data();
    void copyConfirmationAnswers();
    void viewFollowsTheRowsAndComparesWithTheInverter();

private:
    // Has to stay above m_services: members are initialised in order of declaration, and the
    // reference is bound to a part of this object.
    qvtest::TOwnServices m_own;
    TMainServices& m_services = m_own.services;
    QTemporaryDir m_dir;
    // Declared before the inverters that are created with it, so it is destroyed after them.
    qvtest::TOwnInverterContext m_inverterContext;
    QString m_sourceIdf, m_targetIdf;
    // Where templates read here find the definition files they name.
    TIdfFolders m_idf;
    // Rebuilt by init for each test, so values, scripts' effects and attached templates do not
    // carry over to the next one.
    std::unique_ptr<TInverter> m_source, m_target;
    QStringList m_status;
};

// Prepares what all tests share. The C locale is made the default so that number texts built with
// it use a decimal point on every machine, as in "12.34Hz".
void TestTemplate::initTestCase() {
    QLocale::setDefault(QLocale::c());
    m_sourceIdf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Source KT52.idf"), SourceLines);
    m_targetIdf = qvtest::WriteStampedIdf(m_dir, QStringLiteral("Target MV52.idf"), TargetLines);
    // Template files name their definition by bare file name, such as "Source KT52.idf"; this
    // folder is where the readers find it. It is given with its closing slash.
    m_idf.Folder = m_dir.path() + QLatin1Char('/');
}

// A failing QVERIFY in here makes Qt Test skip the test function, so the tests can use both
// inverters without checking them.
void TestTemplate::init() {
    m_status.clear();
    // Passing this as the context object ties the connection to this receiver, which is what lets
    // cleanup break it without keeping a handle.
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    m_source = std::make_unique<TInverter>(QStringLiteral("Source"), false, nullptr, m_inverterContext);
    QVERIFY(m_source->LoadIdf(m_sourceIdf));
    m_target = std::make_unique<TInverter>(QStringLiteral("Target"), false, nullptr, m_inverterContext);
    QVERIFY(m_target->LoadIdf(m_targetIdf));
}

// The null signal and method act as wildcards and remove every connection from the services to
// this object. Without that, each init would add one more, and later tests would find each status
// message several times. Templates are locals of the tests, so they are already gone when the
// inverters are freed here.
void TestTemplate::cleanup() {
    disconnect(&m_services, nullptr, this, nullptr);
    m_source.reset();
    m_target.reset();
}

// A template comes either from an identity or from an inverter; giving neither or both throws.
// Created from an inverter, it takes over the class but no values: it starts untitled, empty and
// unmodified.
void TestTemplate::createNeedsExactlyOneOrigin() {
    QVERIFY_THROWS_EXCEPTION(EQvError, TTemplate::Create(nullptr, nullptr));
    TTemplateIdentity id;
    QVERIFY_THROWS_EXCEPTION(EQvError, TTemplate::Create(&id, m_source.get()));
    auto t = TTemplate::Create(nullptr, m_source.get());
    QCOMPARE(t->TName, GetMLText(MLTemplateUntitled));
    QCOMPARE(t->TOrgFName, GetMLText(MLTemplateUntitled) + QStringLiteral(".ptm"));
    QCOMPARE(int(t->MetaInfo.InvClass), int(eicKT52));
    QCOMPARE(t->RowCount(), 0);
    QVERIFY(!t->Modified);
}

void TestTemplate::takeAndApplyRoundTrip() {
    SetUS(*m_source, "A004", 120);
    SetUS(*m_source, "F001", 9050);
    SetUS(*m_source, "b089", 2);
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    // IDENT_Label is marked inverterproperty=1 in the definition, which is what keeps it out of
    // the template.
    QVERIFY(!Row(*t, "IDENT_Label")); // properties are not held
    QCOMPARE(Row(*t, "F001")->Value.Value, 9050);
    // The magnifier is ten to the power of the parameter's decimal places: two decimals give 100,
    // so the raw 9050 reads as 90.50.
    QCOMPARE(Row(*t, "F001")->Magnifier, 100);
    QCOMPARE(Row(*t, "F001")->UnitText, QStringLiteral("Hz"));
    QCOMPARE(Row(*t, "A004")->RangeHigh.Value, 400);
    // The drive is changed, then the template brings the values back.
    SetUS(*m_source, "A004", 60);
    SetUS(*m_source, "F001", 100);
    SetUS(*m_source, "b089", 0);
    // The 120 expected for A004 also depends on the write order: F001's script puts 99 into A004
    // during the apply, and the A004 row has to be written after it. Applying stamps AppliedTime
    // but does not count as a change of the template, and the services passed in receive the
    // closing status message.
    t->ApplyToInverter(&m_services);
    QCOMPARE(US(*m_source, "A004"), 120);
    QCOMPARE(US(*m_source, "F001"), 9050);
    QCOMPARE(US(*m_source, "b089"), 2);
    QVERIFY(t->AppliedTime > 0);
    QVERIFY(!t->Modified);
    QCOMPARE(m_status.last(), GetMLText(mlTemplApplied));
}

void TestTemplate::applyWritesDependenciesFirstAndSkipsAliases() {
    // F001's script sets A004: a template with F001 alone changes A004.
    auto alone = TTemplate::Create(nullptr, m_source.get());
    // AddTemplateRow adds just this one row, unlike AddParam, which brings dependencies along.
    // That is why the 99 found in A004 afterwards can only come from the script that runs on the
    // inverter during the apply.
    alone->AddTemplateRow(P(*m_source, "F001"))->Value = RInverterValue::Of(1000);
    alone->ApplyToInverter();
    QCOMPARE(US(*m_source, "A004"), 99);

    // Shows why the order matters. Written in grid order, A004 would get 80 and then be
    // overwritten with 99 by F001's script. With F001 first, the script sets 99 and the A004 row
    // then replaces it with 80.
    auto t = TTemplate::Create(nullptr, m_source.get());
    // A004 first in the grid; F001's script includes it, so F001 comes first.
    t->AddTemplateRow(P(*m_source, "A004"))->Value = RInverterValue::Of(80);
    t->AddTemplateRow(P(*m_source, "F001"))->Value = RInverterValue::Of(7500);
    QStringList order;
    for (const TTemplateData* row : t->DependencyOrder())
        order << row->Identifier;
    QCOMPARE(order, (QStringList{"F001", "A004"}));
    // Written in that order, A004 keeps the template's value.
    t->ApplyToInverter();
    QCOMPARE(US(*m_source, "F001"), 7500);
    QCOMPARE(US(*m_source, "A004"), 80);
}

// AddParam follows the parameter's script and also adds the parameters it refers to, flagged as
// implicitly added so they can be told from the one asked for. Removal works the other way round:
// a row cannot leave without the rows whose scripts need it.
void TestTemplate::addParamBringsDependencies() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    TTemplateData* f = t->AddParam(0, P(*m_source, "F001"));
    QVERIFY(f);
    QVERIFY(!f->ImplicitlyAdded);
    QVERIFY(Row(*t, "A004"));
    QVERIFY(Row(*t, "A004")->ImplicitlyAdded);
    QVERIFY(t->Modified);
    // Removing the dependency asks to remove the dependent as well.
    qvtest::TScriptedPrompt prompt(m_services);
    // Scripts one message box containing this text and answers it with Cancel. RemoveParams then
    // has to return false and leave both rows in place.
    prompt.Expect(qvtest::EAsk::MessageBox, QStringLiteral("A004 ?"), IDCANCEL);
    QVERIFY(!t->RemoveParams({const_cast<TTemplateData*>(Row(*t, "A004"))}, &m_services));
    QVERIFY(prompt.Verify());
    const QString asked = prompt.Asked.first().Text;
    QVERIFY(asked.contains(GetMLText(mlTemplRemoveParamList) + QStringLiteral(" F001)")));
    QCOMPARE(t->RowCount(), 2);
    // Without services nobody can be asked, so the removal goes ahead and takes the dependent F001
    // along with A004, which leaves no rows. The const_cast is needed because Row returns a const
    // pointer while RemoveParams expects a changeable one.
    QVERIFY(t->RemoveParams({const_cast<TTemplateData*>(Row(*t, "A004"))}, nullptr));
    QCOMPARE(t->RowCount(), 0);
}

// ExecChangeUS runs a parameter's script with its assignments going to the template's rows, so a
// template can be edited without touching the drive.
void TestTemplate::scriptsRunAgainstTheRows() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    TTemplateData* limit = t->AddParam(0, P(*m_source, "A061"));
    limit->Value = RInverterValue::Of(150);
    const qint32 inverterBefore = US(*m_source, "A061");
    // The script of A061 caps values above 100: the row's 150 becomes 100 and the 150 moves to
    // PrevValue. A second run for the script's own assignment would show here, as it would replace
    // PrevValue with 100.
    t->ExecChangeUS(NewFlow(eecLoopstart), *limit);
    // The script limited the row, not the inverter, and did not run itself
    // again for its own assignment.
    QCOMPARE(limit->Value.Value, 100);
    QCOMPARE(limit->PrevValue.Value, 150);
    QCOMPARE(US(*m_source, "A061"), inverterBefore);
    // F001's script sets the A004 row.
    TTemplateData* f = t->AddParam(0, P(*m_source, "F001"));
    // The A004 row exists because AddParam brought it along with F001. The script's 99 lands in
    // that row while the inverter keeps its own A004.
    t->ExecChangeUS(NewFlow(eecLoopstart), *f);
    QCOMPARE(Row(*t, "A004")->Value.Value, 99);
    QVERIFY(US(*m_source, "A004") != 99);
    // The depth counts script runs in progress, so it has to be back at zero once both calls have
    // returned.
    QCOMPARE(t->NestingDepth(), 0);
}

// Writes a template holding all values of the source and compares it with what the reader makes of
// the file. AppliedTime is set but not compared here; readKeepsNameFileAndAppliedTime covers it.
void TestTemplate::fileWriteThenReadIsTheSameTemplate() {
    SetUS(*m_source, "F001", 1234);
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    t->TName = QStringLiteral("Conveyor");
    t->Description = {QStringLiteral("line 1"), QStringLiteral("line 2")};
    t->AppliedTime = 46001.25;
    const QString file = m_dir.filePath(QStringLiteral("Conveyor.ptm"));
    QString error;
    QVERIFY2(t->SaveToFile(file, error), qPrintable(error));
    // Saved, the template keeps the file's path, folder and all.
    QCOMPARE(t->TOrgFName, file);
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(file));
    auto read = ReadTemplate(e, m_source.get(), 5, m_services, false, m_idf);
    QVERIFY(read);
    // Equal row counts together with finding each written row by its identifier rule out both lost
    // and extra rows.
    QCOMPARE(read->RowCount(), t->RowCount());
    for (const auto& row : t->Rows()) {
        const TTemplateData* r = read->FindRow(row->Identifier);
        QVERIFY2(r, qPrintable(row->Identifier));
        // Validity is compared apart from the number, so that an unset value cannot come back as a
        // set one with the same integer.
        QCOMPARE(r->Value.Valid, row->Value.Valid);
        QCOMPARE(r->Value.Value, row->Value.Value);
        QCOMPARE(r->Magnifier, row->Magnifier);
        QCOMPARE(r->RangeHigh.Value, row->RangeHigh.Value);
        QCOMPARE(r->RangeLow.Value, row->RangeLow.Value);
    }
    QCOMPARE(read->Description, t->Description);
    QCOMPARE(read->Inverter(), m_source.get());
}

// The name, the path and the time of the last apply have to survive in each of the read modes
// tried, not just in one of them.
void TestTemplate::readKeepsNameFileAndAppliedTime() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    t->TName = QStringLiteral("Mixer");
    // The many decimals check that the file keeps enough digits. QCOMPARE accepts doubles within
    // about one part in 10^12, here roughly 0.00000005, so a time cut to 45999.987654 would be off
    // by 0.0000003 and fail.
    t->AppliedTime = 45999.987654321;
    const QString file = m_dir.filePath(QStringLiteral("Mixer.ptm"));
    QString error;
    QVERIFY(t->SaveToFile(file, error));
    for (int mode : {0, 4, 5}) {
        TIniLikeFileEngine e;
        QVERIFY(e.LoadFromFile(file));
        auto read = ReadTemplate(e, m_source.get(), mode, m_services, false, m_idf);
        QVERIFY(read);
        QCOMPARE(read->TName, QStringLiteral("Mixer"));
        QCOMPARE(read->TOrgFName, file);
        QCOMPARE(read->AppliedTime, 45999.987654321);
    }
}

// Version 100 is the one accepted without a warning. A lower number and a missing version line
// lead to the same message; a higher one has its own.
void TestTemplate::versionWarnings_data() {
    QTest::addColumn<QString>("versionLine");
    QTest::addColumn<QString>("warning");
    QTest::newRow("99") << "FileVersion=99" << "Warning: version of template file is old";
    QTest::newRow("missing") << "" << "Warning: version of template file is old";
    QTest::newRow("101") << "FileVersion=101" << "Warning: version of template file newer";
    QTest::newRow("100") << "FileVersion=100" << "";
}

void TestTemplate::versionWarnings() {
    QFETCH(QString, versionLine);
    QFETCH(QString, warning);
    const QString file = m_dir.filePath(QStringLiteral("v.ptm"));
    // With an empty versionLine the section just gets a blank line, which stands for a file
    // without a version. The definition named here is the one initTestCase wrote, so the version
    // is the only thing that varies.
    qvtest::WriteFile(m_dir, QStringLiteral("v.ptm"),
                      ("[ParamTemplate]\n" + versionLine + "\nInvClass=KT52\nInvIDFfile=Source KT52.idf\n"
                       "[Templatedata]\nIdentifier=A004\nValue=77\n").toUtf8());
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(file));
    // The unconverted reader keeps the rows as the file has them. A version warning does not stop
    // the read: the A004 value has to arrive in every case.
    auto t = ReadTemplateUnconverted(e, m_source.get(), 0, m_services, false, m_idf);
    QVERIFY(t);
    QCOMPARE(Row(*t, "A004")->Value.Value, 77);
    QCOMPARE(m_status.contains(warning), !warning.isEmpty());
}

void TestTemplate::problemsGoToTheReadersReport_data() {
    QTest::addColumn<bool>("handedIn");
    QTest::newRow("the report handed in") << true;
    QTest::newRow("the report of the inverter's context") << false;
}

// The read's own problems and those of its conversion inverter's load go to
// the report handed in, else to the one of the inverter read for.
void TestTemplate::problemsGoToTheReadersReport() {
    QFETCH(bool, handedIn);
    // A definition file without a valid check line, and a magnifier that is
    // no power of ten.
    qvtest::WriteFile(m_dir, QStringLiteral("Unstamped KT52.idf"), "[inverter]\nclass=KT52\n");
    qvtest::WriteFile(m_dir, QStringLiteral("odd.ptm"),
                      "[ParamTemplate]\nFileVersion=100\nInvClass=KT52\nInvIDFfile=Unstamped KT52.idf\n"
                      "TName=Odd\n[Templatedata]\nIdentifier=A004\nValue=90\nMagnifier=3\n");
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(m_dir.filePath(QStringLiteral("odd.ptm"))));
    // The handed report and the separate services, context and inverter are all new, so neither
    // report can hold entries from earlier work. The order of declaration matters: the inverter
    // goes first at the end, then its context, then the services.
    TTroubleReport handed;
    qvtest::TOwnServices own;
    TInverterContext context{own.services};
    TInverter inv(QStringLiteral("Drive"), false, nullptr, context);
    // The first call passes no inverter, so the report given as an argument is the only one of the
    // two it knows. The second leaves that argument out, so the problems have to reach the report
    // through the inverter's context.
    auto t = handedIn ? ReadTemplateUnconverted(e, nullptr, 1, m_services, false, m_idf, &handed)
                      : ReadTemplateUnconverted(e, &inv, 1, m_services, false, m_idf);
    QVERIFY(t);
    // A definition that cannot be used is not fatal: the template is still returned and carries
    // the error with it.
    QVERIFY(!t->ConversionInverterError.isEmpty());
    const TTroubleReport& report = handedIn ? handed : context.TroubleReport();
    const TTroubleReport& other = handedIn ? context.TroubleReport() : handed;
    const QString texts = report.Texts().join(QLatin1Char('|'));
    QVERIFY2(report.HasErrors, qPrintable(texts));
    QVERIFY2(texts.contains(QStringLiteral("Unstamped KT52.idf")), qPrintable(texts));
    QVERIFY2(texts.contains(QStringLiteral("magnifier 3 of A004")), qPrintable(texts));
    // The other report has to stay empty, which shows that the problems go to one place and are
    // not written to both.
    QVERIFY(other.Lines().isEmpty());
}

// A template whose definition file does not exist still keeps the rows from its file. The failure
// is recorded in the template, and a status line names the missing file.
void TestTemplate::missingDefinitionKeepsTheRows() {
    qvtest::WriteFile(m_dir, QStringLiteral("lost.ptm"),
                      "[ParamTemplate]\nFileVersion=100\nInvClass=KT52\nInvIDFfile=Gone KT52.idf\n"
                      "TName=Lost\n[Templatedata]\nIdentifier=A004\nValue=90\nMagnifier=1\n"
                      "[Templatedata]\nIdentifier=F001\nValue=1500\nMagnifier=100\n");
    TIniLikeFileEngine e;
    QVERIFY(e.LoadFromFile(m_dir.filePath(QStringLiteral("lost.ptm"))));
    auto t = ReadTemplateUnconverted(e, m_source.get(), 1, m_services, false, m_idf);
    QVERIFY(t);
    QCOMPARE(t->RowCount(), 2);
    QVERIFY(!t->ConversionInverterError.isEmpty());
    bool named = false;
    for (const QString& line : m_status)
        named = named || line.contains(QStringLiteral("Gone KT52.idf"));
    QVERIFY(named);
    // Converted to an inverter that knows the codes, the values arrive.
    auto converted = ConvertTemplateClass(std::move(t), m_target.get(), 0, m_services);
    QVERIFY(converted);
    QCOMPARE(Row(*converted, "A004")->Value.Value, 90);
    QCOMPARE(Row(*converted, "F001")->Value.Value, 150); // 15.00 Hz at one decimal
}

// Covers what can happen to a row in one conversion from KT52 to MV52: taken over as it is,
// renamed, rescaled with loss of a digit, dropped because the target lacks it, or reset because
// its menu entry is missing there.
void TestTemplate::conversionRenamesRescalesAndDrops() {
    SetUS(*m_source, "A004", 100);
    SetUS(*m_source, "F001", 1555); // 15.55 Hz: one digit is lost at one decimal
    SetUS(*m_source, "A151", 40);
    SetUS(*m_source, "b089", 2);
    SetUS(*m_source, "C999", 3);
    SetUS(*m_source, "A001", 2); // the target's menu lacks it
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    QStringList report;
    qvtest::TScriptedPrompt prompt(m_services);
    // The answer function copies the question before confirming it. The title is put in front of
    // the lines, so report.first() is the title and report.last() the closing line. The function
    // writes to report by reference, hence report is declared before the prompt.
    prompt.Expect(qvtest::EAsk::ConfirmConversion, QString(), [&report](const qvtest::TAsked& q) {
        report = q.Lines;
        report.prepend(q.Text);
        return qvtest::TAnswer(IDOK);
    });
    std::unique_ptr<TTemplate> old = std::move(t);
    // A successful conversion uses up the template passed in: old is empty afterwards, and the
    // result is a different template bound to the target.
    auto converted = ConvertTemplateClass(old, m_target.get(), 1, m_services);
    QVERIFY(converted);
    QVERIFY(!old);
    QCOMPARE(converted->Inverter(), m_target.get());
    QCOMPARE(Row(*converted, "A161")->Value.Value, 40);
    QCOMPARE(Row(*converted, "b150")->Value.Value, 2);
    QVERIFY(!Row(*converted, "A151"));
    QVERIFY(!Row(*converted, "C999"));
    // Digits are cut off, not rounded: 1555 at magnifier 100 corresponds to 155.5 at magnifier 10
    // and becomes 155, which the report shows as 15.55->15.5.
    QCOMPARE(Row(*converted, "F001")->Value.Value, 155);
    QCOMPARE(Row(*converted, "F001")->Magnifier, 10);
    // The value 2 has no entry in the target's menu, which offers just 0 and 1, so the row falls
    // back to the default value 1 of the target's definition.
    QCOMPARE(Row(*converted, "A001")->Value.Value, 1); // the target default
    QCOMPARE(report.first(), GetMLText(mlConvFormDefTitle));
    const QString text = report.join(QLatin1Char('\n'));
    QVERIFY2(text.contains(QStringLiteral("(Leistungsgröße gleich)")), qPrintable(text));
    QVERIFY(text.contains(GetMLText(mlConvSpecificChanges) + QStringLiteral("...")));
    QVERIFY2(text.contains(QStringLiteral("A151->A161")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("b089->b150")));
    QVERIFY2(text.contains(QStringLiteral("F001(15.55->15.5)")), qPrintable(text));
    QVERIFY(text.contains(GetMLText(mlConvParamsNotExist) + QStringLiteral("...\n...C999")));
    // The raw menu value comes first and the identifier second, in the order the message text
    // fills them in.
    QVERIFY(text.contains(FormatMLText(mlConvNoMenuEntry, {QStringLiteral("2"), QStringLiteral("A001")})));
    QCOMPARE(report.last(), GetMLText(mlConvDone));
}

// Declining the question returns null and leaves the caller's pointer alone. Comparing the
// address, the row count and the inverter shows that it is the same template, still bound to the
// source.
void TestTemplate::cancelledConversionKeepsTheOldTemplate() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    TTemplate* before = t.get();
    const int rows = t->RowCount();
    qvtest::TScriptedPrompt prompt(m_services);
    prompt.Expect(qvtest::EAsk::ConfirmConversion, GetMLText(mlConvFormDefTitle), IDCANCEL);
    QVERIFY(!ConvertTemplateClass(t, m_target.get(), 1, m_services));
    QCOMPARE(t.get(), before);
    QCOMPARE(t->RowCount(), rows);
    QCOMPARE(t->Inverter(), m_source.get());
}

void TestTemplate::rangeAndCellTexts() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    // A row without a parameter behind it, so the test sets scaling, unit and limits by itself.
    TTemplateData* row = t->AddUnboundRow(QStringLiteral("X1"));
    row->SetMagnifier(10);
    row->UnitText = QStringLiteral("Hz");
    row->RangeLow = RInverterValue::Of(10);
    row->RangeHigh = RInverterValue::Of(50);
    // Raw limits 10 and 50 at magnifier 10 are shown as 1.0 and 5.0, so the magnifier also decides
    // how many decimals appear.
    QCOMPARE(t->GetColumnText(ehiRange, *row), QStringLiteral("1.0...5.0Hz"));
    // An unset limit is shown as a question mark, and the separator changes from dots to a dash.
    row->RangeLow = RInverterValue();
    QCOMPARE(t->GetColumnText(ehiRange, *row), QStringLiteral("?-5.0Hz"));
    // Starts at a value that neither expected reason uses, so a call that fails without setting
    // the reason is noticed.
    int reason = -1;
    row->Value = RInverterValue::Of(60);
    QVERIFY(!t->CheckRange(ehiTemplateSetting, *row, reason));
    QCOMPARE(reason, 3);
    // The add-on value is one extra value allowed outside the limits: 60 is above the raw upper
    // limit of 50 but is accepted now because it equals the add-on.
    row->RangeAddOnValue = RInverterValue::Of(60);
    QVERIFY(t->CheckRange(ehiTemplateSetting, *row, reason));
    TTemplateData* menu = t->AddTemplateRow(P(*m_source, "b089"));
    // For a menu parameter the entries decide: b089 offers 0, 1 and 2, so 7 is refused, with a
    // different reason than a value above the upper limit.
    menu->Value = RInverterValue::Of(7);
    QVERIFY(!t->CheckRange(ehiTemplateSetting, *menu, reason));
    QCOMPARE(reason, 0);
}

// A save that fails has to return false, name the path in the error text, leave Modified set so
// the change still counts as unsaved, and leave the file saved earlier byte for byte as it was.
void TestTemplate::failedSaveKeepsTheOldFile() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->TakeInverterValues(m_source.get());
    const QString file = m_dir.filePath(QStringLiteral("keep.ptm"));
    QString error;
    QVERIFY(t->SaveToFile(file, error));
    const QByteArray before = qvtest::ReadBytes(file);
    t->Modified = true;
    QVERIFY(!t->SaveToFile(m_dir.filePath(QStringLiteral("no/such/folder/keep.ptm")), error));
    QVERIFY(error.contains(QStringLiteral("no/such/folder")));
    QVERIFY(t->Modified);
    QCOMPARE(qvtest::ReadBytes(file), before);
}

// Stored records carry their own number of decimals, which need not match the parameter's.
// TakeStoredValues rescales each value to the parameter's decimals and adds rows just for
// parameters that have none yet.
void TestTemplate::takeStoredValues() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->AddTemplateRow(P(*m_source, "A004"))->Value = RInverterValue::Of(55);
    const QList<TTemplateStoredValue> records{
        {P(*m_source, "F001"), RInverterValue::Of(905), 1},   // one decimal stored, two held
        {P(*m_source, "A061"), RInverterValue::Of(1234), 1},  // stored with a decimal, held without
        {P(*m_source, "A004"), RInverterValue::Of(70), 0},    // has a row: kept
        {P(*m_source, "IDENT_Label"), RInverterValue::Of(2), 0}, // a property: left out
        {nullptr, RInverterValue::Of(1), 0},                  // not bound: left out
        {P(*m_source, "b089"), RInverterValue(), 0},          // unset stays unset
    };
    t->TakeStoredValues(records);
    // The four rows are the existing A004 plus F001, A061 and b089. F001's 905 with one decimal is
    // 90.5 and becomes 9050 at two decimals; A061's 1234 is 123.4 and loses its last digit to
    // become 123.
    QCOMPARE(t->RowCount(), 4);
    QCOMPARE(Row(*t, "F001")->Value.Value, 9050);
    QCOMPARE(Row(*t, "F001")->Magnifier, 100);
    QCOMPARE(Row(*t, "A061")->Value.Value, 123);
    QCOMPARE(Row(*t, "A004")->Value.Value, 55);
    QVERIFY(!Row(*t, "IDENT_Label"));
    QVERIFY(!Row(*t, "b089")->Value.Valid);
}

void TestTemplate::attachAndDetach() {
    // The inverter keeping the templates announces every change of them.
    QSignalSpy sourceChanges(m_source->Notifier(), &TInverterNotifier::TemplatesChanged);
    QSignalSpy targetChanges(m_target->Notifier(), &TInverterNotifier::TemplatesChanged);
    // Adds up both inverters, so a notification sent by the wrong one would be counted as well.
    auto changes = [&] { return sourceChanges.count() + targetChanges.count(); };
    auto first = TTemplate::Create(nullptr, m_source.get());
    auto second = TTemplate::Create(nullptr, m_source.get());
    first->Modified = true;
    first->AttachToInverter(m_source.get());
    second->AttachToInverter(m_source.get());
    first->AttachToInverter(m_source.get()); // already there: no second entry
    QCOMPARE(m_source->Templates, (QList<TTemplate*>{first.get(), second.get()}));
    // Two notifications for three calls: attaching a template again to the same inverter adds no
    // entry and announces nothing. Attaching also clears the Modified flag set above.
    QCOMPARE(changes(), 2);
    QVERIFY(first->Attached);
    QVERIFY(!first->Modified);
    QCOMPARE(first->AttachedTo(), m_source.get());

    first->DetachFromInverter();
    QCOMPARE(m_source->Templates, QList<TTemplate*>{second.get()});
    QVERIFY(!first->Attached);
    QCOMPARE(changes(), 3);
    first->DetachFromInverter(); // not attached: nothing changes
    QCOMPARE(changes(), 3);

    // Moving to another inverter leaves the first one's list.
    second->AttachToInverter(m_target.get());
    QVERIFY(m_source->Templates.isEmpty());
    QCOMPARE(m_target->Templates, QList<TTemplate*>{second.get()});
    // A freed template says so first, then leaves its inverter's list
    // without changing the project.
    QSignalSpy freeing(second->Notifier(), &TTemplateNotifier::Freeing);
    // The address is kept only to compare it with the signal's argument; it must not be
    // dereferenced after the reset.
    TTemplate* freed = second.get();
    second.reset();
    QCOMPARE(freeing.count(), 1);
    QCOMPARE(freeing.first().first().value<TTemplate*>(), freed);
    QVERIFY(m_target->Templates.isEmpty());
    // The source announced two attachments, one detachment and the move of the second template,
    // which makes four. The target announced the arrival only, so freeing the template added
    // nothing.
    QCOMPARE(sourceChanges.count(), 4);
    QCOMPARE(targetChanges.count(), 1);
}

void TestTemplate::applyTellsTheExpressionMonitor() {
    QStringList lines;
    // Declared after lines, so it is destroyed first and its connection ends before the list that
    // the connected function writes to.
    TScriptMonitor monitor;
    connect(&monitor, &TScriptMonitor::LineAdded, this, [&lines](const QString& line) { lines << line; });
    m_source->SetScriptMonitor(&monitor);
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->AddTemplateRow(P(*m_source, "A004"))->Value = RInverterValue::Of(80);
    t->AddTemplateRow(P(*m_source, "F001"))->Value = RInverterValue::Of(7500);
    t->AddTemplateRow(P(*m_source, "b089"))->Value = RInverterValue();
    t->ApplyToInverter();
    // The inverter outlives this local monitor, so it has to let go of it before the function
    // returns.
    m_source->SetScriptMonitor(nullptr);
    // Lines come in dependency order, not in the order the rows were added, and show raw integers:
    // 7500 and not 75.00. The unset b089 still gets its line, with nothing after the colon but
    // blanks.
    QCOMPARE(lines, (QStringList{"--Template apply start--", "Template applies on param F001 val: 7500",
                                 "Template applies on param A004 val: 80",
                                 "Template applies on param b089 val:  "}));
}

void TestTemplate::addSelectedParamsBringsDependencies() {
    TVisualGroup* master = m_source->MasterGroup;
    QVERIFY(master);
    // Clears whatever the group has selected, so that exactly the two entries chosen next are
    // taken.
    master->UnselectAll();
    master->SelectEntry(master->FindEntry(P(*m_source, "F001")));
    master->SelectEntry(master->FindEntry(P(*m_source, "IDENT_Label")));
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->AddSelectedParams(master);
    // A null group is accepted and must add nothing, so the rows checked below stem from the first
    // call alone.
    t->AddSelectedParams(nullptr);
    QStringList idents;
    for (const auto& row : t->Rows())
        idents << row->Identifier + (row->ImplicitlyAdded ? "*" : "");
    // A004 was not selected; it follows because F001's script sets it, and the star shows its
    // implicit flag. The selected IDENT_Label is missing because properties are not held.
    QCOMPARE(idents, (QStringList{"F001", "A004*"}));
}

// The "Copy Parameters" question names the inverter the rows come from and
// the one the template is bound to, and lists the rows in dependency order
// with their values; without a template there is nothing to ask about.
void TestTemplate::copyConfirmationNamesBothInverters() {
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->AddTemplateRow(P(*m_source, "A004"))->Value = RInverterValue::Of(80);
    t->AddTemplateRow(P(*m_source, "F001"))->Value = RInverterValue::Of(1234);
    // The source appears just as a text, here "Pump", while the target's name is read from the
    // inverter the template is bound to.
    const TCopyPasteConfirmation q = TCopyPasteConfirmation::PrepareInfoMessage(t.get(), QStringLiteral("Pump"));
    QCOMPARE(q.Message, QStringLiteral("Copy Parameters from \"Pump\" to \"Source\""));
    // F001's ChangeUS sets A004: F001 comes first.
    QCOMPARE(q.Details, (QStringList{GetMLText(MLCpyParamList), "F001 (12.34Hz)", "A004 (80Hz)"}));
    QVERIFY_THROWS_EXCEPTION(EQvError, TCopyPasteConfirmation::PrepareInfoMessage(nullptr, QString()));
}

// OK copies, Cancel does not; with no window to ask, the window's default
// button (OK) is taken.
void TestTemplate::copyConfirmationAnswers_data() {
    QTest::addColumn<int>("answer"); // 0: no prompt
    QTest::addColumn<bool>("copies");
    QTest::newRow("OK") << int(IDOK) << true;
    QTest::newRow("Cancel") << int(IDCANCEL) << false;
    QTest::newRow("nobody asks") << 0 << true;
}

void TestTemplate::copyConfirmationAnswers() {
    QFETCH(int, answer);
    QFETCH(bool, copies);
    // A services object of its own, so that in the case without an answer no prompt is connected
    // to it. The prompt refers to it and is declared later, so it is destroyed first.
    TMainServices services;
    TCopyPasteConfirmation q;
    q.Message = QStringLiteral("Copy?");
    std::unique_ptr<qvtest::TScriptedPrompt> prompt;
    if (answer != 0) {
        prompt = std::make_unique<qvtest::TScriptedPrompt>(services);
        prompt->Expect(qvtest::EAsk::ConfirmCopyPaste, QStringLiteral("Copy?"), answer);
    }
    QCOMPARE(q.Ask(services), copies);
}

void TestTemplate::viewFollowsTheRowsAndComparesWithTheInverter() {
    SetUS(*m_source, "A004", 120);
    SetUS(*m_source, "F001", 5000);
    auto t = TTemplate::Create(nullptr, m_source.get());
    t->AddTemplateRow(P(*m_source, "F001"))->Value = RInverterValue::Of(5000);
    TVisualGroup* view = t->View();
    QCOMPARE(view->Kind, evgTemplate);
    QCOMPARE(view->Columns(), (QList<int>{ehiIdentifier, ehiName, ehiTemplateSetting, ehiRange}));
    // Rows added and removed later show at once.
    TTemplateData* a004 = t->AddTemplateRow(P(*m_source, "A004"));
    a004->Value = RInverterValue::Of(80);
    QCOMPARE(view->RowCount(), 2);
    // Column 2 is the template setting, counted in the list of columns checked above. It shows the
    // scaled value with its unit and can be edited, while the identifier in column 0 cannot.
    const QModelIndex value = view->Model()->index(int(view->RowOf(view->FindTemplateRow(a004))), 2);
    QCOMPARE(value.data().toString(), QStringLiteral("80Hz"));
    QVERIFY(view->Model()->flags(value) & Qt::ItemIsEditable);
    QVERIFY(!(view->Model()->flags(value.siblingAtColumn(0)) & Qt::ItemIsEditable));

    // Compare: A004 differs from the inverter's 120, F001 does not; the
    // differing row comes first and both value columns are framed.
    QCOMPARE(t->SetCompare(true), 1);
    QCOMPARE(view->Columns().mid(4), (QList<int>{ehiSeparator, ehiOFFLineEdit2}));
    QCOMPARE(view->RowEntry(0)->TemplateRow, a004);
    QCOMPARE(view->CellMarks(view->RowEntry(0), ehiTemplateSetting, false).Frame, emcMark);
    QCOMPARE(view->CellMarks(view->RowEntry(0), ehiOFFLineEdit2, false).Frame, emcMark);
    QCOMPARE(view->CellMarks(view->RowEntry(1), ehiTemplateSetting, false).Frame, emcNone);
    // An edit that makes it equal clears the mark.
    t->TemplateValueEdited(*a004, 120);
    QVERIFY(t->Modified);
    QCOMPARE(a004->PrevValue.Value, 80);
    QVERIFY(!view->RowEntry(0)->Differs && !view->RowEntry(1)->Differs);
    // Switching the comparison off reports no differing rows and removes the two extra columns,
    // which leaves the original four.
    QCOMPARE(t->SetCompare(false), 0);
    QCOMPARE(view->Columns().size(), 4);

    // F001's script sets A004: removing A004 takes F001 along.
    t->RemoveParams({a004}, nullptr);
    QCOMPARE(view->RowCount(), 0);
    QCOMPARE(t->RowCount(), 0);
}

// Creates the main function that runs the class's slots. The class is declared in a .cpp file, so
// the moc result has to be included at the end of it; without that its meta-object code would be
// missing when linking.
QTEST_MAIN(TestTemplate)
#include "tst_Template.moc"
