// What the operation questions show and decide: the write confirmation's
// lists, boxes and OK button, the store-needed text, the remote-control
// captions, and the line breaks of message texts.

#include "support/QvTest.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/OperationDialogs.h"
#include "support/OwnContexts.h"

#include <QtTest>

#include <memory>

namespace {

// An inverter with two motor-data, two sequence and one ordinary parameter.
std::unique_ptr<TInverter> LoadInverter(const QTemporaryDir& dir, TInverterContext& context) {
    // The definition is built as plain lines: a title, an empty line, the [inverter] section, then
    // a [parameter] section per identifier. The empty QString entries are the blank lines that
    // part the sections.
    QStringList lines{QStringLiteral("Definition for the write confirmation"), QString(),
                      QStringLiteral("[inverter]"), QStringLiteral("class=KT52"),
                      QStringLiteral("region=eu")};
    // Addresses start at 0x100 and go up by 2 to match size=2, so the five parameters take $0100,
    // $0102, $0104, $0106 and $0108 and do not overlap.
    int address = 0x100;
    for (const char* ident : {"A001", "H030", "H031", "P100", "P131"}) {
        lines << QString() << QStringLiteral("[parameter]")
              << QStringLiteral("identifier=") + QLatin1String(ident)
              << QStringLiteral("name=en \"x\"")
              << QStringLiteral("address=$%1").arg(address, 4, 16, QLatin1Char('0'))
              << QStringLiteral("size=2") << QStringLiteral("rangelow=0")
              << QStringLiteral("rangehigh=100");
        address += 2;
    }
    auto inv = std::make_unique<TInverter>(QStringLiteral("Drive"), false, nullptr, context);
    // A definition that does not load gives a null pointer, which the tests catch with QVERIFY
    // before they use the inverter. They also declare the context ahead of the inverter, so the
    // inverter is destroyed first.
    if (!inv->LoadIdf(qvtest::WriteStampedIdf(dir, QStringLiteral("confirm.idf"), lines)))
        return nullptr;
    return inv;
}

// Looks the identifiers up one by one and keeps their order, which the tests rely on when they
// compare the listed names. A lookup result goes in unchecked, so pass identifiers that
// LoadInverter defines.
QList<TInvParam*> Params(const TInverter& inv, const QStringList& idents) {
    QList<TInvParam*> out;
    for (const QString& ident : idents)
        out << inv.Params.FindByIdentifier(ident);
    return out;
}

} // namespace

// The tests load their own inverter and make their own confirmation, so box states do not pass
// from one test to the next through these objects; m_operation is the shared part.
class tst_OperationDialogs : public QObject {
    Q_OBJECT

    // The operation context of the confirmations: no settings store.
    qvtest::TOwnOperationContext m_operation;

private slots:
    // The marked parameters, less what the boxes leave out, are listed; OK
    // is enabled only when something is left to write.
    void writeConfirmationLists_data() {
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QString>("click"); // box clicked after filling, or empty
        QTest::addColumn<QString>("listed");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("motorEnabled");
        QTest::addColumn<bool>("seqEnabled");
        const QString nothing = GetMLText(mlWriteDetailsNothing);
        // The motor-data box starts unchecked because m_operation has no settings store. Both H
        // parameters therefore drop out, nothing is left to write and OK is disabled, although the
        // box itself can be used.
        QTest::newRow("motor data only, box unchecked")
            << QStringList{"H030", "H031"} << QString() << nothing << false << true << false;
        QTest::newRow("motor data box checked")
            << QStringList{"H030", "H031"} << "motor" << "H030, H031" << true << true << false;
        // The sequence box starts checked, so P100 stays in the list without a click. No motor
        // data is marked, hence the disabled motor box.
        QTest::newRow("sequence parameters are written by default")
            << QStringList{"A001", "P100"} << QString() << "A001, P100" << true << false << true;
        // Unchecking takes out P100 alone; A001 belongs to neither box and keeps OK enabled.
        QTest::newRow("sequence box unchecked")
            << QStringList{"A001", "P100"} << "seq" << "A001" << true << false << true;
        QTest::newRow("ordinary parameters only")
            << QStringList{"A001"} << QString() << "A001" << true << false << false;
        QTest::newRow("nothing marked") << QStringList{} << QString() << nothing << false
                                        << false << false;
    }
    void writeConfirmationLists() {
        QFETCH(QStringList, marked);
        QFETCH(QString, click);
        QFETCH(QString, listed);
        QFETCH(bool, ok);
        QFETCH(bool, motorEnabled);
        QFETCH(bool, seqEnabled);
        QTemporaryDir dir;
        qvtest::TOwnInverterContext context;
        auto inv = LoadInverter(dir, context);
        QVERIFY(inv);
        TWriteConfirmation c(m_operation);
        // Prepare sets the boxes and the first list, so the clicks have to come after it. The last
        // argument is true for a script's write.
        c.Prepare(inv.get(), Params(*inv, marked), false);
        if (click == QLatin1String("motor"))
            c.ClickMotorBox(true);
        if (click == QLatin1String("seq"))
            c.ClickSeqParamBox(false);
        QCOMPARE(c.Message, GetMLText(mlWrtieConfirm));
        // Details holds the caption first and the names second. value() gives an empty string for
        // a missing entry, so a list that is too short fails the comparison instead of stopping
        // the program.
        QCOMPARE(c.Details.value(0), GetMLText(mlWriteDetailsCapt));
        QCOMPARE(c.Details.value(1), listed);
        QCOMPARE(c.OkEnabled, ok);
        QCOMPARE(c.SomethingToWrite, ok);
        QCOMPARE(c.MotorBox.Enabled, motorEnabled);
        QCOMPARE(c.SeqParamBox.Enabled, seqEnabled);
        // The expected count comes from the commas: "H030, H031" has one, which makes 2. The text
        // for an empty list is not a list of names, so that case expects 0 directly.
        QCOMPARE(c.ToWrite().size(), ok ? listed.count(QLatin1Char(',')) + 1 : 0);
    }

    // The motor-data box starts as the settings store of the confirmation's
    // operation context remembers it and is kept there at the close: two
    // contexts in one program keep their own; with a context without a
    // store the box starts unchecked and nothing is kept.
    void motorBoxIsRememberedPerContext_data() {
        QTest::addColumn<int>("storedFirst");
        QTest::addColumn<int>("storedSecond");
        // Different values in the two stores show a mix-up at once: a shared state could not start
        // one box checked and the other unchecked.
        QTest::newRow("first checked") << 1 << 0;
        QTest::newRow("second checked") << 0 << 1;
        QTest::newRow("both checked") << 1 << 1;
    }
    void motorBoxIsRememberedPerContext() {
        QFETCH(int, storedFirst);
        QFETCH(int, storedSecond);
        QTemporaryDir dir;
        qvtest::TOwnInverterContext context;
        auto inv = LoadInverter(dir, context);
        QVERIFY(inv);
        // The contexts get pointers to these stores, so the stores are declared first and outlive
        // both the contexts and the confirmations made from them.
        TSettings stores[2];
        TMainServices services;
        TOperationContext contexts[2]{TOperationContext(services), TOperationContext(services)};
        const int stored[2] = {storedFirst, storedSecond};
        for (int i = 0; i < 2; ++i) {
            stores[i].SetUserFile(dir.filePath(QStringLiteral("user%1.conf").arg(i)));
            stores[i].RegisterOptions();
            stores[i].Load();
            // Set after Load, so that a loaded value cannot replace the one the row asks for.
            stores[i].SetOption(TWriteConfirmation::SettingMotorData, stored[i]);
            contexts[i].SetSettings(&stores[i]);
        }
        // H030 gives the motor-data box something to act on, while A001 is left to write even with
        // the box unchecked.
        const QList<TInvParam*> marked = Params(*inv, {"A001", "H030"});
        TWriteConfirmation first(contexts[0]);
        TWriteConfirmation second(contexts[1]);
        TWriteConfirmation without(m_operation);
        // All three are prepared before one of them closes, so a starting state cannot come from
        // another confirmation's close.
        for (TWriteConfirmation* c : {&first, &second, &without})
            c->Prepare(inv.get(), marked, false);
        QCOMPARE(first.MotorBox.Checked, storedFirst != 0);
        QCOMPARE(second.MotorBox.Checked, storedSecond != 0);
        QVERIFY(!without.MotorBox.Checked);

        // The first confirmation's box flips; only its store keeps that.
        first.ClickMotorBox(storedFirst == 0);
        first.Close(MrOK);
        // Closed without a click, so its store must still hold the value it started with, whatever
        // the first confirmation kept.
        second.Close(MrOK);
        without.ClickMotorBox(true);
        without.Close(MrOK);
        // The click gave the box the opposite of its start: a stored 1 becomes 0, and a stored 0
        // becomes 1.
        QCOMPARE(stores[0].Int(TWriteConfirmation::SettingMotorData), storedFirst != 0 ? 0 : 1);
        QCOMPARE(stores[1].Int(TWriteConfirmation::SettingMotorData), storedSecond);
        // The previous confirmation on this context was closed with the box checked. A new one
        // starting unchecked shows that the state was not kept in the context either.
        TWriteConfirmation later(m_operation);
        later.Prepare(inv.get(), marked, false);
        QVERIFY(!later.MotorBox.Checked);
    }

    // Writing the sequence program disables the sequence-parameter box and
    // gives it back its last state when unchecked again.
    void vexoBoxKeepsSequenceBoxState() {
        QTemporaryDir dir;
        qvtest::TOwnInverterContext context;
        auto inv = LoadInverter(dir, context);
        QVERIFY(inv);
        TWriteConfirmation c(m_operation);
        c.Prepare(inv.get(), Params(*inv, {"A001", "P100"}), false);
        // Set by hand after Prepare, so that Prepare cannot override it: the box can be used and
        // is not yet checked.
        c.VexoBox = {true, false}; // the inverter holds a sequence program
        // The sequence box starts checked, so it is unchecked first. Otherwise a return to the
        // default could not be told from a return to the last state.
        c.ClickSeqParamBox(false);
        c.ClickVexoBox(true);
        QVERIFY(c.WriteVexo());
        QVERIFY(!c.SeqParamBox.Enabled);
        QVERIFY(!c.SeqParamBox.Checked);
        QVERIFY(c.Details.contains(QStringLiteral("Vexo Programm wird beschrieben")));
        QVERIFY(c.OkEnabled);
        c.ClickVexoBox(false);
        QVERIFY(c.SeqParamBox.Enabled);
        QVERIFY(!c.SeqParamBox.Checked); // as it was before
        QVERIFY(!c.Details.contains(QStringLiteral("Vexo Programm wird beschrieben")));
        // P100 stays out because its box came back unchecked, which shows that the list follows
        // the restored state.
        QCOMPARE(c.Details.value(1), QStringLiteral("A001"));
    }

    // A script's write offers no sequence program.
    void scriptWriteOffersNoVexo() {
        QTemporaryDir dir;
        qvtest::TOwnInverterContext context;
        auto inv = LoadInverter(dir, context);
        QVERIFY(inv);
        TWriteConfirmation c(m_operation);
        c.Prepare(inv.get(), Params(*inv, {"A001"}), true);
        QVERIFY(!c.VexoBox.Enabled);
        QVERIFY(!c.WriteVexo());
    }

    void storeNeededText() {
        QTemporaryDir dir;
        qvtest::TOwnInverterContext context;
        auto inv = LoadInverter(dir, context);
        QVERIFY(inv);
        const QString text = StoreNeededText(Params(*inv, {"A001", "H030"}));
        QVERIFY(text.startsWith(GetMLText(mlGoOffLineStrNded)));
        // The names come last, in the order given and in brackets after an empty line, so this
        // text ends with "A001, H030)".
        QVERIFY(text.endsWith(QStringLiteral("\r\n\r\n(") + GetMLText(mlACParDetailsTitle) +
                              QStringLiteral(" A001, H030)")));
    }

    void remoteCaptions_data() {
        QTest::addColumn<bool>("frequency");
        QTest::addColumn<bool>("newCodes");
        QTest::addColumn<QString>("caption");
        // The caption is the base text with the parameter and its value in brackets. Frequency
        // uses A001 or AA101, run uses A002 or AA111, and the 3 is the value passed in.
        QTest::newRow("frequency") << true << false << "Frequency control (A001=3)";
        QTest::newRow("run") << false << false << "Run control (A002=3)";
        QTest::newRow("frequency, new codes") << true << true << "Frequency control (AA101=3)";
        QTest::newRow("run, new codes") << false << true << "Run control (AA111=3)";
    }
    void remoteCaptions() {
        QFETCH(bool, frequency);
        QFETCH(bool, newCodes);
        QFETCH(QString, caption);
        const QString base = frequency ? QStringLiteral("Frequency control") : QStringLiteral("Run control");
        QCOMPARE(RemoteCaption(base, frequency, newCodes, 3), caption);
    }

    // Message texts break their lines with "\n\r"; a window shows one line
    // break for each.
    void lineBreaks_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // The pair counts as one break; turning both characters into "\n" separately would show an
        // empty line here.
        QTest::newRow("table form") << "a\n\rb" << "a\nb";
        QTest::newRow("windows form") << "a\r\nb" << "a\nb";
        QTest::newRow("blank line") << "a\r\n\r\nb" << "a\n\nb";
        QTest::newRow("single breaks") << "a\rb\nc" << "a\nb\nc";
        // The pairs must be taken from the left. Replacing "\r\n" first would match the middle two
        // characters and leave a break on either side, giving three breaks instead of two.
        QTest::newRow("two table breaks") << "a\n\r\n\rb" << "a\n\nb";
        QTest::newRow("none") << "ab" << "ab";
    }
    void lineBreaks() {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(NormalizeLineBreaks(text), shown);
    }
};

// This main creates no GUI application, so the tests here must not create widgets.
QTEST_GUILESS_MAIN(tst_OperationDialogs)
#include "tst_OperationDialogs.moc"
