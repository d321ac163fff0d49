/*
 * Checks the import of text backups into a drive's parameters, from the decoding of a single value
 * up to a new view of changed settings. Before each test and each data row, a fresh inverter is
 * loaded from a generated description and the status lines of the services are collected. Reading
 * a text leaves its values in PreviewSetting and lists the parameters concerned; a separate Apply
 * step turns that list into user settings. Tests therefore read first and then look at the
 * preview, or hand the list on to Apply. Refused input is checked twice, by the result and by the
 * exact status lines.
 */
#include "common/MainServices.h"
#include "common/MLConst.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "project/RavikTextImport.h"
#include "support/OwnContexts.h"
#include "views/VisualGroup.h"

#include "support/OwnServices.h"
#include "support/QvTest.h"

#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// A drive of family 5 (class R63P): A001 with two decimals, the German-word
// codes, A082 whose menu starts above 100, H004 with a menu from 2, B012 in
// amperes and B022 in percent, C001 with a menu from 1.
QStringList DriveLines(const QString& invClass) {
    // Each section is closed by an empty line. Values are whole numbers with implied decimals, so
    // A001 with two decimal places and a high limit of 40000 reaches 400.00. Tests depend on these
    // menus, units and defaults; changing one here shifts their expected numbers.
    return {
        "[inverter]", "class=" + invClass, "region=eu", "",
        "[parameter]", "identifier=IDENT_Label", "name=Model", "defaultvalue=1", "displaykind=MenuOnly",
        "valuestrings=1:\"R63P 55 hf\",2:\"R63P 75 hf\"", "inverterproperty=1", "",
        "[parameter]", "identifier=A001", "name=Frequency", "address=$0001", "size=2", "decimalplaces=2",
        "rangelow=0", "rangehigh=40000", "defaultvalue=0", "",
        "[parameter]", "identifier=A041", "name=Torque boost", "address=$0002", "size=1", "displaykind=Menu",
        "valuestrings=0:\"Manual\",1:\"Automatic\"", "defaultvalue=0", "",
        "[parameter]", "identifier=A051", "name=DC braking", "address=$0003", "size=1", "displaykind=Menu",
        "valuestrings=0:\"Off\",1:\"On\"", "defaultvalue=0", "",
        "[parameter]", "identifier=A082", "name=Motor voltage", "address=$0004", "size=2", "displaykind=Menu",
        "valuestrings=380:\"380 V\",400:\"400 V\",415:\"415 V\",440:\"440 V\",460:\"460 V\",480:\"480 V\"",
        "defaultvalue=400", "",
        "[parameter]", "identifier=H004", "name=Motor poles", "address=$0005", "size=1", "displaykind=Menu",
        "valuestrings=2:\"2\",4:\"4\",6:\"6\",8:\"8\"", "defaultvalue=4", "",
        "[parameter]", "identifier=B012", "name=Thermal level", "address=$0006", "size=2", "unit=A",
        "rangelow=0", "rangehigh=1000", "defaultvalue=100", "",
        "[parameter]", "identifier=B022", "name=Overload level", "address=$0007", "size=2", "unit=%",
        "rangelow=0", "rangehigh=200", "defaultvalue=150", "",
        "[parameter]", "identifier=C001", "name=Input 1", "address=$0008", "size=1", "displaykind=Menu",
        "valuestrings=1:\"FW\",2:\"RV\",255:\"no\"", "defaultvalue=1", "",
        "[parameter]", "identifier=A081", "name=AVR", "address=$0009", "size=1", "displaykind=Menu",
        "valuestrings=0:\"On\",1:\"Off\",2:\"Decel\"", "defaultvalue=0", ""};
}

} // namespace

// Qt Test runs the private slots in order of declaration. A slot ending in _data supplies the rows
// for its namesake, and init and cleanup run around every row, so no row sees values left by
// another.
class tst_RavikTextImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void decodeValues_data();
    void decodeValues();
    void readsTheFileForItsInverter();
    void otherOrUnknownModelsChangeNothing_data();
    void otherOrUnknownModelsChangeNothing();
    void eightBitFileIsCp1252();
    void labelFitsLine_data();
    void labelFitsLine();
    void applyMakesANamedViewOfUserSettings();
    void onlyOlderFamiliesImport();

private:
    // Every class gets the same parameters; only the class line and the file name differ. A failed
    // load gives null, which callers must check before use.
    std::unique_ptr<TInverter> Load(const QString& invClass) {
        const QString idf = qvtest::WriteStampedIdf(m_dir, invClass + QStringLiteral(".idf"), DriveLines(invClass));
        auto inv = std::make_unique<TInverter>(QStringLiteral("Line 3"), false, nullptr, m_inverterContext);
        if (!inv->LoadIdf(idf))
            return nullptr;
        return inv;
    }
    // Callers use the result without a null check, so the identifier has to exist in DriveLines.
    // The pointer must not be kept past cleanup, which destroys the inverter.
    TInvParam* P(const char* ident) { return m_inv->Params.FindByIdentifier(QLatin1String(ident)); }

    qvtest::TOwnServices m_own;
    // Refers into m_own, which has to stay declared above it because members are initialised in
    // order of declaration.
    TMainServices& m_services = m_own.services;
    QTemporaryDir m_dir;
    qvtest::TOwnInverterContext m_inverterContext;
    // Declared after the context it was built with, so it is also destroyed before it.
    std::unique_ptr<TInverter> m_inv;
    QStringList m_status;
};

// Fixes the default locale so that results do not vary with the machine. The C locale uses a
// decimal point, so the row with "12,5" shows that a comma is accepted regardless of it.
void tst_RavikTextImport::initTestCase() { QLocale::setDefault(QLocale::c()); }

void tst_RavikTextImport::init() {
    m_status.clear();
    // Connected before the load, because tests compare the whole list and an unexpected line must
    // show up too.
    connect(&m_services, &TMainServices::statusLine, this,
            [this](const QString& t) { m_status << t; });
    m_inv = Load(QStringLiteral("R63P"));
    QVERIFY(m_inv);
}

void tst_RavikTextImport::cleanup() {
    // Without this, every init would add one more connection and a single status line would be
    // recorded several times.
    disconnect(&m_services, nullptr, this, nullptr);
    m_inv.reset();
}

void tst_RavikTextImport::decodeValues_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    // Expected numbers are stored values: 50.00 with two decimals is 5000. Since -1 marks "no
    // value", a row whose true result is -1 could not be told apart from a refusal.
    QTest::addColumn<int>("expected"); // -1: not read, or skipped
    QTest::newRow("number scaled") << "A001" << "A001" << "50.00 Hz" << 5000;
    QTest::newRow("comma, leading text") << "A001" << "A001" << "ca. 12,5" << 1250;
    // The result lies below the low limit of 0 that A001 declares, so decoding does not clamp or
    // refuse by range.
    QTest::newRow("negative") << "A001" << "A001" << "-3" << -300;
    QTest::newRow("no number") << "A001" << "A001" << "Hz" << -1;
    // The words No and NC give 0 and 1 as they are, without decimal scaling; NC on A001 is 1, not
    // 100.
    QTest::newRow("no") << "A001" << "A001" << "No" << 0;
    QTest::newRow("nc") << "A001" << "A001" << "NC" << 1;
    QTest::newRow("automatische") << "A041" << "A041" << "Automatische" << 1;
    // The code in the text may lack the zero: A41 is treated like A041.
    QTest::newRow("manuelle") << "A041" << "A41" << "manuelle" << 0;
    QTest::newRow("other word on A041") << "A041" << "A041" << "halb" << -1;
    QTest::newRow("aktiv") << "A051" << "A051" << "Aktiv" << 1;
    // "deaktiv" contains "aktiv", so a plain search for the shorter word would wrongly give 1.
    QTest::newRow("deaktiv") << "A051" << "A051" << "deaktiv" << 0;
    QTest::newRow("A81 immer") << "A081" << "A081" << "AVR Funktion fuer die Motorspannung: ist bestaendig" << -1;
    // For A081 the position of the word counts. 37 filler characters put "eun" at character 38,
    // counted from 1, and 33 put "des" at 34. The same "eun" at the start of a short text gives no
    // value.
    QTest::newRow("A81 eun at 38") << "A081" << "A081" << QString(37, QLatin1Char('x')) + "eunxxx" << 0;
    QTest::newRow("A81 des at 34") << "A081" << "A081" << QString(33, QLatin1Char('x')) + "desxxxxxx" << 2;
    QTest::newRow("A81 short") << "A081" << "A081" << "eun" << -1;
    // Family 5 adaptations.
    QTest::newRow("A082 index 7") << "A082" << "A082" << "7" << 415;
    // The A082 index starts at 5 for the first menu entry: 7 is entry 2 counted from 0, which is
    // 415, and 10 is entry 5, which is 480. Index 11 would be entry 6, past the end of the menu,
    // and is dropped.
    QTest::newRow("A082 index 11") << "A082" << "A082" << "11" << -1;
    QTest::newRow("H004 index 1") << "H004" << "H004" << "1" << 4;
    // The H004 index counts from 0, so 1 selects the second entry, 4 poles. Index 4 is past the
    // four entries, even though 4 is itself a menu value.
    QTest::newRow("H004 index 4") << "H004" << "H004" << "4" << -1;
    // B012 is kept in amperes, so a percentage is refused; B022 has the unit % and takes its
    // number directly.
    QTest::newRow("B012 not in %") << "B012" << "B012" << "80 %" << -1;
    QTest::newRow("B022 in %") << "B022" << "B022" << "120 %" << 120;
    QTest::newRow("C001 0 is 255") << "C001" << "C001" << "0" << 255;
}

void tst_RavikTextImport::decodeValues() {
    QFETCH(QString, ident);
    QFETCH(QString, code);
    QFETCH(QString, text);
    QFETCH(int, expected);
    TInvParam* p = m_inv->Params.FindByIdentifier(ident);
    QVERIFY(p);
    std::optional<qint32> value = TRavikTextImport::DecodeValue(*p, code, text);
    // The family step runs only on a decoded value and may itself withdraw it, as for A082 index
    // 11, so both kinds of refusal end as -1.
    if (value)
        value = TRavikTextImport::AdaptToFamily(*p, 5, *value);
    QCOMPARE(value.value_or(-1), expected);
}

void tst_RavikTextImport::readsTheFileForItsInverter() {
    const QString text = QStringLiteral(
        "  Backup of line 3  \r\n\r\n"
        "R63P 55-hf EU\r\n"
        "A001 Frequenz Sollwert = 50.00 Hz\r\n"
        "A082 Motorspannung = 7\r\n"
        "A082 Motorspannung = 11\r\n"
        "B012 Thermoschutz = 80 %\r\n"
        "a041 Drehmoment = Automatische\r\n"
        "X999 Unbekannt = 1\r\n"
        "A051 ohne Gleichheitszeichen\r\n");
    TRavikTextImport import(m_services);
    QVERIFY(import.ReadText(text, QStringLiteral("/tmp/line3.txt"), *m_inv));
    QCOMPARE(import.Description, QStringLiteral("Backup of line 3"));
    QCOMPARE(import.InverterLine, QStringLiteral("R63P 55-hf EU"));
    // The list follows the order of the file and holds A082 once despite its two lines. The
    // lower-case a041 is matched, while B012, the unknown X999 and the line without an equals sign
    // are left out.
    QCOMPARE(import.Params, (QList<TInvParam*>{P("A001"), P("A082"), P("A041")}));
    QCOMPARE(P("A001")->PreviewSetting.Value, 5000);
    // The later unreadable index leaves the earlier value.
    QCOMPARE(P("A082")->PreviewSetting.Value, 415);
    QCOMPARE(P("A041")->PreviewSetting.Value, 1);
    QVERIFY(!P("B012")->PreviewSetting.Valid);
    // Reading changes no setting.
    QCOMPARE(P("A001")->UserSetting.Value, 0);
    // Skipped lines are not reported; the read still counts as a success.
    QVERIFY(m_status.isEmpty());
}

void tst_RavikTextImport::otherOrUnknownModelsChangeNothing_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("said");
    // A known model of another class is named in the message, whereas an unknown or absent model
    // gives the general failure with the path.
    QTest::newRow("other class") << "x\nKT63 55-hf\nA001 F = 10" << "Ravik Professional text file contains data for KT63 55-hf which is not compatible with active inverter";
    QTest::newRow("unknown model") << "x\nQQ12 55\nA001 F = 10" << "Reading /tmp/f.txt failed";
    QTest::newRow("no inverter line") << "x\n\n" << "Reading /tmp/f.txt failed";
}

void tst_RavikTextImport::otherOrUnknownModelsChangeNothing() {
    QFETCH(QString, text);
    QFETCH(QString, said);
    TRavikTextImport import(m_services);
    QVERIFY(!import.ReadText(text, QStringLiteral("/tmp/f.txt"), *m_inv));
    QVERIFY(import.Params.isEmpty());
    QVERIFY(!P("A001")->PreviewSetting.Valid);
    QCOMPARE(m_status, QStringList{said});
}

void tst_RavikTextImport::eightBitFileIsCp1252() {
    // "Maßnahme Ä" in Windows-1252, which is not valid UTF-8.
    const QString path = qvtest::WriteFile(m_dir, QStringLiteral("old.txt"),
                                           QByteArray("Ma\xDFnahme \xC4\r\nR63P 75 hf\r\nA001 F = 1.5\r\n"));
    TRavikTextImport import(m_services);
    QVERIFY(import.Read(path, *m_inv));
    QCOMPARE(import.Description, QStringLiteral("Ma\u00DFnahme \u00C4"));
    QCOMPARE(P("A001")->PreviewSetting.Value, 150);
    TRavikTextImport missing(m_services);
    QVERIFY(!missing.Read(m_dir.filePath(QStringLiteral("gone.txt")), *m_inv));
    // One line in total, so the first, successful read said nothing.
    QCOMPARE(m_status, QStringList{QStringLiteral("Reading %1 failed").arg(m_dir.filePath(QStringLiteral("gone.txt")))});
}

void tst_RavikTextImport::labelFitsLine_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("fits");
    // A space in the label matches a space or a hyphen in the line, but not a missing character.
    // The comparison ends with success when the line runs out or the label reaches a character
    // such as the slash, so "55" fits "55 hf".
    QTest::newRow("compared from the start") << "55 hf" << "R63P 55-hf" << false;
    QTest::newRow("55-hf") << "55 hf" << "55-hf EU" << true;
    QTest::newRow("55hf") << "55 hf" << "55hf EU" << false;
    QTest::newRow("case") << "55 HF" << "55 hf" << true;
    QTest::newRow("line ends first") << "55 hf" << "55" << true;
    QTest::newRow("label's other character ends") << "55/xx" << "55 hf" << true;
    QTest::newRow("other size") << "75 hf" << "55 hf" << false;
}

void tst_RavikTextImport::labelFitsLine() {
    QFETCH(QString, label);
    QFETCH(QString, line);
    QFETCH(bool, fits);
    QCOMPARE(TRavikTextImport::LabelFitsLine(label, line), fits);
}

void tst_RavikTextImport::applyMakesANamedViewOfUserSettings() {
    TRavikTextImport import(m_services);
    QVERIFY(import.ReadText(QStringLiteral("d\nR63P 55 hf\nA001 F = 12.34\nA041 B = manuelle\nA082 V = 10"),
                            QStringLiteral("/x/line3.txt"), *m_inv));
    // Counted after reading, so the difference of one below belongs to Apply alone.
    const size_t views = m_inv->Groups.size();
    int set = 0;
    TVisualGroup* view = TRavikTextImport::Apply(*m_inv, import.Params, QStringLiteral("line3.txt"), set);
    QVERIFY(view);
    // A041 counts as set although its imported 0 equals its default.
    QCOMPARE(set, 3);
    QCOMPARE(m_inv->Groups.size(), views + 1);
    // The returned pointer is the last entry of Groups, which owns the view; the caller must not
    // delete it.
    QCOMPARE(m_inv->Groups.back().get(), view);
    QCOMPARE(view->Name, QStringLiteral("line3.txt"));
    QCOMPARE(view->Kind, evgParamGroup);
    QCOMPARE(view->Count(), 3);
    QCOMPARE(P("A001")->UserSetting.Value, 1234);
    QCOMPARE(P("A041")->UserSetting.Value, 0);
    QCOMPARE(P("A082")->UserSetting.Value, 480);
    // The flag must be down again after Apply, not left raised on the inverter.
    QVERIFY(!m_inv->Importing);
}

void tst_RavikTextImport::onlyOlderFamiliesImport() {
    QVERIFY(TRavikTextImport::CanImport(*m_inv));
    for (const char* cls : {"R41", "KT41", "KT63"}) {
        auto inv = Load(QLatin1String(cls));
        QVERIFY(inv);
        // The class name is passed as the message because the loop would otherwise not show which
        // class failed. The first failure leaves the test, so later classes are then not tried.
        QVERIFY2(TRavikTextImport::CanImport(*inv), cls);
    }
    for (const char* cls : {"KT52", "MV52"}) {
        auto inv = Load(QLatin1String(cls));
        QVERIFY(inv);
        QVERIFY2(!TRavikTextImport::CanImport(*inv), cls);
    }
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(tst_RavikTextImport)
#include "tst_RavikTextImport.moc"
