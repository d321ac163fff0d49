// The identity snapshot of an inverter: what it takes from the inverter, how
// two snapshots compare, how it describes itself and how it is given back to
// an inverter.

#include "common/ExecFlow.h"
#include "common/MainServices.h"
#include "inverter/InvMetaInfo.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"

#include "support/OwnContexts.h"
#include "support/QvTest.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// The leading empty string puts a blank line before the section, so blocks can be appended one
// after another. The name is derived from the identifier: IDENT_Voltage is named "IDENT_Voltage
// name", the text describe() expects later. The caller's keys come last.
QStringList Property(const QString& ident, const QStringList& keys) {
    return QStringList{QString(), QStringLiteral("[parameter]"), QStringLiteral("identifier=") + ident,
                       QStringLiteral("name=en \"%1 name\"").arg(ident), QStringLiteral("inverterproperty=1")} +
           keys;
}

// An MV52 definition with a label, two variation properties, the definition
// version and properties the snapshot leaves out (text, read-only, hidden),
// and one ordinary parameter.
QStringList DefinitionLines() {
    QStringList lines{QStringLiteral("Definition for the identity snapshot test"),
                      QStringLiteral("CRC=$00000000"), QString(), QStringLiteral("[inverter]"),
                      QStringLiteral("class=MV52"), QStringLiteral("region=eu")};
    // The label has no changeableinvvariation key, unlike the two properties after it, yet the
    // apply test expects its value to reach the target.
    lines << Property(QStringLiteral("IDENT_Label"),
                      {QStringLiteral("displaykind=MenuOnly"),
                       QStringLiteral("valuestrings=1:\"MV52-004\",2:\"MV52-007\"")});
    lines << Property(QStringLiteral("IDENT_Voltage"),
                      {QStringLiteral("displaykind=MenuOnly"), QStringLiteral("changeableinvvariation=1"),
                       QStringLiteral("valuestrings=0:\"200 V\",1:\"400 V\"")});
    // Without value strings this property is described by its plain number ("5"), where
    // IDENT_Voltage is described by a text ("400 V").
    lines << Property(QStringLiteral("def_version"), {QStringLiteral("changeableinvvariation=1"),
                                                       QStringLiteral("rangehigh=1000")});
    lines << Property(QStringLiteral("IDENT_Text"), {QStringLiteral("displaykind=String")});
    lines << Property(QStringLiteral("IDENT_Fixed"), {QStringLiteral("accesstype=Readonly")});
    lines << Property(QStringLiteral("IDENT_Hidden"), {QStringLiteral("visible=0")});
    // No inverterproperty key here, so reading an inverter makes no entry for A001; only the apply
    // test, which adds an entry by hand, gives it a value.
    lines << QString() << QStringLiteral("[parameter]") << QStringLiteral("identifier=A001")
          << QStringLiteral("name=en \"Frequency source\"") << QStringLiteral("address=$1000")
          << QStringLiteral("size=2") << QStringLiteral("changeableinvvariation=1")
          << QStringLiteral("rangehigh=10");
    return lines;
}

// Declare this before the inverters made from it: they refer to the context, and reverse
// destruction then removes them first.
struct TLoaded {
    QTemporaryDir dir;
    qvtest::TOwnInverterContext context;
    QString path;
    TLoaded() { path = qvtest::WriteStampedIdf(dir, QStringLiteral("MV52 test.idf"), DefinitionLines()); }
    // The definition is written once and loaded anew by each call, so two inverters share one file
    // but no parameters. A failed load gives null, which the callers check.
    std::unique_ptr<TInverter> Make(const QString& name) {
        auto inv = std::make_unique<TInverter>(name, false, nullptr, context);
        if (!inv->LoadIdf(path))
            return nullptr;
        return inv;
    }
};

// QVERIFY2 returns from this helper only: a missing parameter marks the test as failed and names
// the identifier, but the calling test runs on.
void SetAS(TInverter& inv, const char* ident, qint32 value) {
    TInvParam* p = inv.Params.FindByIdentifier(QLatin1String(ident));
    QVERIFY2(p, ident);
    p->SetAS(value, true, NewFlow(eecInvStuff));
}

// With valid false the number is still stored but counts as not set, which lets a test tell "no
// value" from "another value".
TInvMetaEntry Entry(const QString& ident, qint32 value, bool valid = true) {
    TInvMetaEntry d;
    d.Identifier = ident;
    d.Value.Valid = valid;
    d.Value.Value = value;
    return d;
}

// File name, region, inverter name and label text keep their defaults, so two such snapshots can
// differ only in class, label value and entries.
TInvMetaInfo Snapshot(quint8 invClass, qint32 label, std::vector<TInvMetaEntry> entries) {
    TInvMetaInfo s;
    s.InvClass = invClass;
    s.LabelValue = RInverterValue::Of(label);
    s.Entries = std::move(entries);
    return s;
}

} // namespace

class tst_InvMetaInfo : public QObject {
    Q_OBJECT

private slots:
    void readFromInverter() {
        TLoaded loaded;
        auto inv = loaded.Make(QStringLiteral("Mixer"));
        QVERIFY(inv);
        SetAS(*inv, "IDENT_Label", 2);
        SetAS(*inv, "IDENT_Voltage", 1);
        SetAS(*inv, "def_version", 17);

        TInvMetaInfo s;
        s.Entries.push_back(Entry(QStringLiteral("stale"), 1)); // cleared by the read
        s.ReadFromInverter(inv.get());
        // The name is expected without the directory it was loaded from.
        QCOMPARE(s.IdfFile, QStringLiteral("MV52 test.idf"));
        // The definition's class=MV52 arrives as number 26 and region=eu as number 1.
        QCOMPARE(int(s.InvClass), 26);
        QCOMPARE(int(s.Region), 1);
        QCOMPARE(s.InvName, QStringLiteral("Mixer"));
        // Label value 2 is looked up in the value strings, giving "MV52-007"; the snapshot keeps
        // both the text and the number.
        QCOMPARE(s.LabelText, QStringLiteral("MV52-007"));
        QVERIFY(s.LabelValue.Valid);
        QCOMPARE(s.LabelValue.Value, 2);
        // Only the visible, writable, non-text inverter properties, in the
        // order of the property view; the label, class, region, port and
        // name live in fields of their own.
        QStringList idents;
        // Joining identifier and value lets one comparison cover which entries exist, their order
        // and their numbers.
        for (const TInvMetaEntry& e : s.Entries)
            idents << e.Identifier + QLatin1Char('=') + QString::number(e.Value.Value);
        QCOMPARE(idents, (QStringList{QStringLiteral("IDENT_Voltage=1"), QStringLiteral("def_version=17")}));
        QCOMPARE(s.FindEntry(QStringLiteral("def_version"))->Value.Value, 17);
        QVERIFY(!s.FindEntry(QStringLiteral("DEF_VERSION"))); // exact compare

        // Reading from null empties the snapshot instead of keeping what the previous read left
        // there.
        s.ReadFromInverter(nullptr);
        QVERIFY(s.Entries.empty());
        QVERIFY(s.IdfFile.isEmpty());
        QVERIFY(!s.LabelValue.Valid);
    }

    void onlyDefVersionDiffers_data() {
        QTest::addColumn<int>("otherClass");
        QTest::addColumn<int>("otherLabel");
        QTest::addColumn<int>("otherVersion");
        QTest::addColumn<int>("otherVoltage");
        QTest::addColumn<bool>("versionSet");
        QTest::addColumn<bool>("expected");
        // The fixed side has class 26, label 3, version 11 and voltage 1. This row changes only
        // the version, 12 against 11, and is the one row expected to be true.
        QTest::newRow("only the version differs") << 26 << 3 << 12 << 1 << true << true;
        QTest::newRow("the version and a property differ") << 26 << 3 << 12 << 0 << true << false;
        QTest::newRow("nothing differs") << 26 << 3 << 11 << 1 << true << false;
        QTest::newRow("another class") << 30 << 3 << 12 << 1 << true << false;
        QTest::newRow("another label") << 26 << 4 << 12 << 1 << true << false;
        // The number 12 still differs from 11, but a version without a value is no version
        // difference.
        QTest::newRow("version not set on one side") << 26 << 3 << 12 << 1 << false << false;
    }
    void onlyDefVersionDiffers() {
        QFETCH(int, otherClass);
        QFETCH(int, otherLabel);
        QFETCH(int, otherVersion);
        QFETCH(int, otherVoltage);
        QFETCH(bool, versionSet);
        // The entries stand in another order than on the other side, and IDENT_Only_here is
        // missing there. The first row still expects true, so entries are matched by identifier
        // and one found on one side only does not count.
        const TInvMetaInfo mine = Snapshot(26, 3,
                                           {Entry(QStringLiteral("IDENT_Voltage"), 1),
                                            Entry(QStringLiteral("def_version"), 11),
                                            Entry(QStringLiteral("IDENT_Only_here"), 5)});
        const TInvMetaInfo theirs = Snapshot(quint8(otherClass), otherLabel,
                                             {Entry(QStringLiteral("def_version"), otherVersion, versionSet),
                                              Entry(QStringLiteral("IDENT_Voltage"), otherVoltage)});
        // Asked both ways round, because the answer must not depend on which snapshot makes the
        // comparison.
        QTEST(mine.OnlyDefVersionDiffers(theirs), "expected");
        QTEST(theirs.OnlyDefVersionDiffers(mine), "expected");
    }

    void describe() {
        TLoaded loaded;
        auto inv = loaded.Make(QStringLiteral("Mixer"));
        QVERIFY(inv);
        SetAS(*inv, "IDENT_Label", 1);
        SetAS(*inv, "IDENT_Voltage", 1);
        SetAS(*inv, "def_version", 5);
        TInvMetaInfo s;
        s.ReadFromInverter(inv.get());

        QStringList lines;
        auto collect = [&lines](const QString& line) { lines << line; };
        // With an inverter at hand, its parameters supply the names and value texts, so voltage 1
        // reads "400 V".
        s.Describe(inv.get(), collect);
        QCOMPARE(lines, (QStringList{QStringLiteral("MV52 (EU, MV52-004)"),
                                     QStringLiteral("    IDENT_Voltage name=400 V"),
                                     QStringLiteral("    def_version name=5")}));
        lines.clear();
        // Without an inverter the entries fall back to identifier and raw number. The heading
        // stays the same, as the snapshot holds class, region and label text itself.
        s.Describe(nullptr, collect);
        QCOMPARE(lines, (QStringList{QStringLiteral("MV52 (EU, MV52-004)"), QStringLiteral("    IDENT_Voltage=1"),
                                     QStringLiteral("    def_version=5")}));
    }

    void applyGivesTheVariationValuesAndTheLabel() {
        TLoaded loaded;
        auto source = loaded.Make(QStringLiteral("Source"));
        auto target = loaded.Make(QStringLiteral("Target"));
        QVERIFY(source && target);
        SetAS(*source, "IDENT_Label", 2);
        SetAS(*source, "IDENT_Voltage", 1);
        SetAS(*source, "def_version", 9);
        TInvMetaInfo s;
        s.ReadFromInverter(source.get());
        // An entry may name a variation parameter by its code; a property
        // that is no variation and an entry without a value change nothing.
        s.Entries.push_back(Entry(QStringLiteral("A01"), 7));
        s.Entries.push_back(Entry(QStringLiteral("IDENT_Fixed"), 3));
        // Entry 0 is IDENT_Voltage, first in the property view. Its number stays 1, but without a
        // valid value it must not reach the target.
        s.Entries[0].Value.Valid = false;

        ApplyMetaInfo(target.get(), &s);
        // The lookup result is used unchecked, so pass only identifiers that the definition
        // contains.
        auto as = [&target](const char* ident) {
            return target->Params.FindByIdentifier(QLatin1String(ident))->GetAS();
        };
        QVERIFY(!as("IDENT_Voltage").Valid);
        QCOMPARE(as("def_version").Value, 9);
        QCOMPARE(as("IDENT_Label").Value, 2);
        // The parameter may have a value of its own or none; only the 3 from the added entry is
        // ruled out.
        QVERIFY(!as("IDENT_Fixed").Valid || as("IDENT_Fixed").Value != 3);
        // The entry was named A01, yet the value 7 arrives at the parameter whose identifier is
        // A001.
        QCOMPARE(as("A001").Value, 7);

        // Null on either side must be accepted; the test passes when both calls simply return.
        ApplyMetaInfo(nullptr, &s);
        ApplyMetaInfo(target.get(), nullptr);
    }
};

QTEST_GUILESS_MAIN(tst_InvMetaInfo)
#include "tst_InvMetaInfo.moc"
