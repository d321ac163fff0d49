/*
 * Checks how a template section is turned into INI-like text and back. SmallTemplate supplies the
 * data, WriteToBytes runs it through an in-memory engine, and the tests compare the bytes with a
 * fixed text or feed them to a second engine and a fresh section. Other tests start from
 * handwritten text to pin down where reading stops, what unreadable values become and which
 * repairs are reported. Each test builds its own engine and section, so no state passes between
 * them. A read needs the buffer filled and opened before the engine gets the stream.
 */
#include "common/IniLikeFileEngine.h"
#include "drivemodel/InvClasses.h"
#include "project/TemplateSection.h"

#include <QBuffer>
#include <QTest>

#include <limits>

namespace {

// A small template: two rows, a description, a property line.
TTemplateSection SmallTemplate() {
    // The two rows complement each other: the first has a unit and both limits but no add-on
    // value, the second has only the add-on value, a valid 0, and the implicit flag. Together they
    // cover set and unset cells in the written text.
    TTemplateSection t;
    t.Identity.IdfFile = QStringLiteral("Veltrona_MV52_EU.idf");
    t.Identity.InvClass = eicMV52;
    t.Identity.Region = 1;
    t.Identity.LabelText = QStringLiteral("MV52-015");
    t.Identity.LabelNum = RInverterValue::Of(15);
    t.Identity.Entries.append({QStringLiteral("def_mode"), RInverterValue::Of(2)});
    t.Name = QStringLiteral("Pump");
    t.OrgFileName = QStringLiteral("Pump.ptm");
    t.SetAppliedTime(46000.5);
    t.Description << QStringLiteral("Fan pump, hall 3");
    TTemplateSectionRow a;
    a.Identifier = QStringLiteral("F002");
    a.Value = RInverterValue::Of(1500);
    a.Magnifier = 100;
    a.Unit = QStringLiteral("s");
    a.RangeHi = RInverterValue::Of(360000);
    a.RangeLo = RInverterValue::Of(1);
    t.Rows << a;
    TTemplateSectionRow b;
    b.Identifier = QStringLiteral("A001");
    b.Value = RInverterValue::Of(2);
    b.RangeAddOn = RInverterValue::Of(0);
    b.ImplicitAdded = true;
    t.Rows << b;
    return t;
}

// Returns empty bytes if opening, writing or closing fails, which makes the golden comparison fail
// as well. The data is taken only after Close has succeeded.
QByteArray WriteToBytes(const TTemplateSection& t) {
    TIniLikeFileEngine e;
    auto buffer = e.OpenMemoryForWrite();
    if (!buffer || !t.Write(e) || !e.Close())
        return {};
    return buffer->data();
}

// Two invalid cells are equal whatever number they carry, while an invalid cell never equals a
// valid 0. The numbers count only when both are valid.
bool SameCell(const RInverterValue& a, const RInverterValue& b) {
    return a.Valid == b.Valid && (!a.Valid || a.Value == b.Value);
}

} // namespace

class TestTemplateSection : public QObject {
    Q_OBJECT
private slots:
    void writesTheGoldenText();
    void writeThenReadIsTheSame();
    void appliedTimeSurvivesBitForBit_data();
    void appliedTimeSurvivesBitForBit();
    void endsBeforeForeignSections_data();
    void endsBeforeForeignSections();
    void oldKeysAndUnreadableValues();
    void badMagnifiersAreMended_data();
    void badMagnifiersAreMended();
    void identifiersForACaption_data();
    void identifiersForACaption();
};

void TestTemplateSection::writesTheGoldenText() {
    // An invalid cell is written as a single blank, which keeps it apart from a valid 0: compare
    // RangeHi and RangeWithAddonval in the second row. True is written as -1. The applied time is
    // the bit pattern of the double in two 32-bit halves, low half first: 46000.5 is
    // 0x40E6761000000000, which gives 0 and 0x40E67610, or 1088845328.
    const QByteArray expected =
        "[ParamTemplate]\r\n"
        "FileVersion=100\r\n"
        "InvClass=MV52\r\n"
        "InvRegion=EU\r\n"
        "InvLabel=MV52-015\r\n"
        "InvLabelNum=15\r\n"
        "InvIDFfile=Veltrona_MV52_EU.idf\r\n"
        "TName=Pump\r\n"
        "TOrgFName=Pump.ptm\r\n"
        "AppliedTime1=0\r\n"
        "AppliedTime2=1088845328\r\n"
        "Description=Fan pump, hall 3\r\n"
        "[ParamTemplateProps]\r\n"
        "def_mode=2\r\n"
        "\r\n"
        "[Templatedata]\r\n"
        "Identifier=F002\r\n"
        "Value=1500\r\n"
        "Magnifier=100\r\n"
        "ValUnit=s\r\n"
        "RangeHi=360000\r\n"
        "RangeLo=1\r\n"
        "RangeWithAddonval= \r\n"
        "ImplicitAdded=0\r\n"
        "\r\n"
        "[Templatedata]\r\n"
        "Identifier=A001\r\n"
        "Value=2\r\n"
        "Magnifier=1\r\n"
        "ValUnit=\r\n"
        "RangeHi= \r\n"
        "RangeLo= \r\n"
        "RangeWithAddonval=0\r\n"
        "ImplicitAdded=-1\r\n"
        "\r\n";
    QCOMPARE(WriteToBytes(SmallTemplate()), expected);
}

void TestTemplateSection::writeThenReadIsTheSame() {
    const TTemplateSection written = SmallTemplate();
    QBuffer buffer;
    buffer.setData(WriteToBytes(written));
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    TTemplateSection read;
    // The false says that the section header has not been read yet, so Read has to find it itself.
    QVERIFY(read.Read(e, false));
    QCOMPARE(read.FileVersion, 100);
    QCOMPARE(read.Identity.IdfFile, written.Identity.IdfFile);
    QCOMPARE(read.Identity.InvClass, written.Identity.InvClass);
    QCOMPARE(read.Identity.Region, written.Identity.Region);
    QCOMPARE(read.Identity.LabelText, written.Identity.LabelText);
    QVERIFY(SameCell(read.Identity.LabelNum, written.Identity.LabelNum));
    QCOMPARE(read.Identity.Entries.size(), 1);
    QCOMPARE(read.Identity.Entries[0].first, QStringLiteral("def_mode"));
    QCOMPARE(read.Name, written.Name);
    QCOMPARE(read.OrgFileName, written.OrgFileName);
    QCOMPARE(read.AppliedTimeBits, written.AppliedTimeBits);
    QCOMPARE(read.Description, written.Description);
    // A differing count ends the test here, so the loop can index both lists with the same i.
    QCOMPARE(read.Rows.size(), written.Rows.size());
    for (int i = 0; i < read.Rows.size(); ++i) {
        const auto& r = read.Rows[i];
        const auto& w = written.Rows[i];
        QCOMPARE(r.Identifier, w.Identifier);
        QVERIFY(SameCell(r.Value, w.Value));
        QCOMPARE(r.Magnifier, w.Magnifier);
        QCOMPARE(r.Unit, w.Unit);
        QVERIFY(SameCell(r.RangeHi, w.RangeHi));
        QVERIFY(SameCell(r.RangeLo, w.RangeLo));
        QVERIFY(SameCell(r.RangeAddOn, w.RangeAddOn));
        QCOMPARE(r.ImplicitAdded, w.ImplicitAdded);
    }
    QVERIFY(read.Problems.isEmpty());
}

// The values exercise both halves of the stored pattern: 46000.5 has an empty low half, the odd
// fraction fills both, and the smallest denormal is the bit pattern 1, so only its low half is
// set. The negative value covers the sign bit.
void TestTemplateSection::appliedTimeSurvivesBitForBit_data() {
    QTest::addColumn<double>("days");
    QTest::newRow("never") << 0.0;
    QTest::newRow("afternoon") << 46000.5;
    QTest::newRow("odd fraction") << 45123.123456789123;
    QTest::newRow("before 1900") << -3.25;
    QTest::newRow("smallest") << std::numeric_limits<double>::denorm_min();
}

void TestTemplateSection::appliedTimeSurvivesBitForBit() {
    QFETCH(double, days);
    TTemplateSection t = SmallTemplate();
    t.SetAppliedTime(days);
    QBuffer buffer;
    buffer.setData(WriteToBytes(t));
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    TTemplateSection read;
    QVERIFY(read.Read(e, false));
    // The bits are the exact check, since QCOMPARE on doubles allows a small relative difference.
    QCOMPARE(read.AppliedTimeBits, t.AppliedTimeBits);
    QCOMPARE(read.AppliedTime(), days);
}

// The header of the following section must still be there for the caller after Read. In the row
// with the consumed header the text starts behind "[ParamTemplate]", as it does for a caller that
// has already read that line to find out what comes next.
void TestTemplateSection::endsBeforeForeignSections_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("headerConsumed");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("nextSection"); // what the caller reads next
    const QByteArray one = "[ParamTemplate]\nTName=One\n[Templatedata]\nIdentifier=A001\nValue=1\n";
    QTest::newRow("second template") << one + "[ParamTemplate]\nTName=Two\n" << false << 1 << "paramtemplate";
    QTest::newRow("inverter follows") << one + "[Inverter]\nIDF=x.idf\n" << false << 1 << "inverter";
    QTest::newRow("end of text") << one << false << 1 << "";
    QTest::newRow("after the header, next template")
        << QByteArray("TName=One\n[Templatedata]\nIdentifier=A001\n[ParamTemplate]\nTName=Two\n") << true << 1
        << "paramtemplate";
    QTest::newRow("not a template") << QByteArray("[Inverter]\nIDF=x.idf\n") << false << 0 << "inverter";
}

void TestTemplateSection::endsBeforeForeignSections() {
    QFETCH(QByteArray, text);
    QFETCH(bool, headerConsumed);
    QFETCH(int, rows);
    QFETCH(QString, nextSection);
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    // Puts the engine in the state it would have after reading the header, with the section name
    // in lower case.
    if (headerConsumed)
        e.Section = QStringLiteral("paramtemplate");
    TTemplateSection t;
    // In these rows a template without data rows occurs only where there is no template at all, so
    // rows > 0 doubles as the expected result.
    QCOMPARE(t.Read(e, headerConsumed), rows > 0);
    QCOMPARE(t.Rows.size(), rows);
    QString key, value;
    bool isSection = false;
    // With nothing behind the template the next read must fail. Otherwise it must deliver the
    // foreign header itself, not an entry from inside that section.
    if (nextSection.isEmpty()) {
        QVERIFY(!e.ReadEntry(key, value, isSection));
    } else {
        QVERIFY(e.ReadEntry(key, value, isSection));
        QVERIFY(isSection);
        QCOMPARE(e.Section, nextSection);
    }
    if (rows)
        QCOMPARE(t.Name, QStringLiteral("One"));
}

void TestTemplateSection::oldKeysAndUnreadableValues() {
    QBuffer buffer;
    // Every unreadable value falls back without failing the read: the version, class and time
    // become 0, the magnifier 1 and the flag false, while the empty Value gives an invalid cell.
    // The unknown key Colour is skipped. RangeLowWithZero=-1 is the older way to say that 0 is
    // allowed besides the range, and becomes a valid add-on value of 0.
    buffer.setData("[ParamTemplate]\n"
                   "FileVersion=abc\n"
                   "InvClass=NoSuchModel\n"
                   "TName=\"EN:Pump\" \"DE:Pumpe\"\n"
                   "AppliedTime2=x\n"
                   "Colour=blue\n"
                   "[Templatedata]\n"
                   "Value=7\n" // before any identifier: no row
                   "Identifier=b031\n"
                   "Value=\n"
                   "Magnifier=ten\n"
                   "RangeLowWithZero=-1\n"
                   "ImplicitAdded=maybe\n");
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    TTemplateSection t;
    QVERIFY(t.Read(e, false));
    QCOMPARE(t.FileVersion, 0);
    QCOMPARE(t.Identity.InvClass, 0);
    QCOMPARE(t.AppliedTimeBits, quint64(0));
    QCOMPARE(t.Rows.size(), 1);
    const TTemplateSectionRow& r = t.Rows[0];
    QVERIFY(!r.Value.Valid);
    QCOMPARE(r.Magnifier, 1);
    QVERIFY(r.RangeAddOn.Valid);
    QCOMPARE(r.RangeAddOn.Value, 0);
    QVERIFY(!r.ImplicitAdded);
    // A magnifier that is not a number is replaced silently, unlike the numeric but unusable ones
    // in the next test.
    QVERIFY(t.Problems.isEmpty());
}

// A usable magnifier is a positive power of ten. Zero and negative numbers become 1, others go to
// the nearest power by ratio: 30 lies below 31.6, the geometric middle of 10 and 100, and gives
// 10, while 40 gives 100. The huge value ends at 1000000000, the largest power of ten in a 32-bit
// int.
void TestTemplateSection::badMagnifiersAreMended_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("magnifier");
    QTest::addColumn<bool>("reported");
    QTest::newRow("100") << "100" << 100 << false;
    QTest::newRow("1") << "1" << 1 << false;
    QTest::newRow("0") << "0" << 1 << true;
    QTest::newRow("negative") << "-100" << 1 << true;
    QTest::newRow("30") << "30" << 10 << true;
    QTest::newRow("40") << "40" << 100 << true;
    QTest::newRow("7") << "7" << 10 << true;
    QTest::newRow("huge") << "99999999999" << 1000000000 << true;
}

void TestTemplateSection::badMagnifiersAreMended() {
    QFETCH(QString, text);
    QFETCH(int, magnifier);
    QFETCH(bool, reported);
    QBuffer buffer;
    buffer.setData(("[ParamTemplate]\nTName=Fan\n[Templatedata]\nIdentifier=C041\nMagnifier=" + text + "\n").toUtf8());
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    TTemplateSection t;
    QVERIFY(t.Read(e, false));
    QCOMPARE(t.Rows[0].Magnifier, magnifier);
    QCOMPARE(t.Problems.size(), reported ? 1 : 0);
    if (reported) {
        // The message has to name the parameter, the text as it was written and the template, so
        // that the user can find the spot.
        QVERIFY(t.Problems[0].contains(QStringLiteral("C041")));
        QVERIFY(t.Problems[0].contains(text));
        QVERIFY(t.Problems[0].contains(QStringLiteral("Fan")));
    }
}

void TestTemplateSection::identifiersForACaption_data() {
    QTest::addColumn<QStringList>("idents");
    QTest::addColumn<QString>("caption");
    QTest::newRow("none") << QStringList{} << "";
    QTest::newRow("one") << QStringList{"A001"} << "A001";
    QTest::newRow("two") << QStringList{"A001", "F002"} << "A001,F002";
    // From three identifiers on, only the first and the last are shown, joined by dots, so b031
    // appears and F002 does not.
    QTest::newRow("three") << QStringList{"A001", "F002", "b031"} << "A001...b031";
}

void TestTemplateSection::identifiersForACaption() {
    QFETCH(QStringList, idents);
    QFETCH(QString, caption);
    QByteArray text = "[ParamTemplate]\nTName=x\n";
    for (const QString& id : idents)
        text += "[Templatedata]\nIdentifier=" + id.toUtf8() + "\nValue=1\n";
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    TIniLikeFileEngine e;
    QVERIFY(e.OpenStream(&buffer));
    QCOMPARE(ReadTemplateIdentifiers(e), caption);
}

QTEST_MAIN(TestTemplateSection)
#include "tst_TemplateSection.moc"
