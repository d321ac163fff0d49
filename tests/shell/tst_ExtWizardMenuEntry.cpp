/*
 * Checks how lines of the wizard and manual menu files become menu entries: a line such as
 * "Pair=p.exe,R41" is taken apart into caption, program path, file name and a set of classes. The
 * data table feeds parseLine, which calls ParseWizardMenuLine directly, while the file tests write
 * small files into a temporary folder and read them back as lists. The tests share no state, so
 * their order does not matter.
 */
#include "common/MLConst.h"
#include "drivemodel/InvClasses.h"
#include "shell/ExtWizardMenuEntry.h"
#include "support/QvTest.h"

#include <QTemporaryDir>
#include <QTest>

Q_DECLARE_METATYPE(QSet<int>)

class TestExtWizardMenuEntry : public QObject {
    Q_OBJECT
private slots:
    void parseLine_data();
    void parseLine();
    void wizardFileKeepsOrderAndSkipsShortLines();
    void manualFileGivesCaptionsWithoutExtension();
    void missingFilesGiveNothing();
};

void TestExtWizardMenuEntry::parseLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QSet<int>>("classes");

    QTest::newRow("caption and path") << "Set-up=C:\\Tools\\setup.exe" << true << "Set-up"
                                      << "C:\\Tools\\setup.exe" << "setup.exe" << QSet<int>{};
    QTest::newRow("slash path") << "Tune=/opt/tune/tuner" << true << "Tune" << "/opt/tune/tuner" << "tuner"
                                << QSet<int>{};
    QTest::newRow("path without folder") << "Mini=m.exe" << true << "Mini" << "m.exe" << "m.exe" << QSet<int>{};
    // The length decides here, not the form: "A=bc" has an equals sign and text on both sides, yet
    // four characters are too few.
    QTest::newRow("four characters skipped") << "A=bc" << false << "" << "" << "" << QSet<int>{};
    QTest::newRow("empty skipped") << "" << false << "" << "" << "" << QSet<int>{};
    // Long enough to be taken, so the result is true although no part of the entry gets a value.
    QTest::newRow("no equals sign") << "JustAName" << true << "" << "" << "" << QSet<int>{};
    // The blank before KT52 does not keep it from being recognised, and Nonsense leaves no trace
    // in the set.
    QTest::newRow("models, unknown ignored")
        << "Pair=p.exe,R41, KT52,Nonsense" << true << "Pair" << "p.exe" << "p.exe"
        << QSet<int>{int(eicR41), int(InvClassFromName(QStringLiteral("KT52")))};
    QTest::newRow("second equals belongs to the path")
        << "A=b=c.exe" << true << "A" << "b=c.exe" << "b=c.exe" << QSet<int>{};
    // The wizard's own text replaces the caption from the line, while path and file name keep
    // their spelling and case.
    QTest::newRow("known wizard gets its text")
        << "Old caption=C:\\W\\gs63.EXE" << true << GetMLText(mlWizExtGS63exe) << "C:\\W\\gs63.EXE"
        << "gs63.EXE" << QSet<int>{};
    QTest::newRow("known wizard without extension")
        << "Start=gskt52,KT52" << true << GetMLText(mlWizExtGSKT52exe) << "gskt52" << "gskt52"
        << QSet<int>{int(eicKT52)};
    QTest::newRow("known wizard by base name, other extension")
        << "Start=/opt/w/GSKT52_2.bin" << true << GetMLText(mlWizExtGSKT52_2exe) << "/opt/w/GSKT52_2.bin"
        << "GSKT52_2.bin" << QSet<int>{};
    // GS630 begins with the known name GS63, so matching by prefix would replace the caption Mine.
    QTest::newRow("similar name keeps its caption")
        << "Mine=C:\\W\\GS630.exe" << true << "Mine" << "C:\\W\\GS630.exe" << "GS630.exe" << QSet<int>{};
}

void TestExtWizardMenuEntry::parseLine() {
    QFETCH(QString, line);
    QFETCH(bool, taken);
    TExtWizardMenuEntry entry;
    QCOMPARE(ParseWizardMenuLine(line, entry), taken);
    // For a refused line only the return value is checked; the empty strings in its row are not
    // compared.
    if (!taken)
        return;
    QTEST(entry.Caption, "caption");
    QTEST(entry.ProgramPath, "path");
    QTEST(entry.FileName, "fileName");
    QTEST(entry.Classes, "classes");
}

void TestExtWizardMenuEntry::wizardFileKeepsOrderAndSkipsShortLines() {
    QTemporaryDir dir;
    const QString file = qvtest::WriteFile(
        dir, "Wizards.mnu", qvtest::Utf16Le(QStringLiteral("First=a.exe\r\nx\r\nSecond=b.exe,R41\r\n")));
    const QList<TExtWizardMenuEntry> entries = ReadWizardMenuFile(file);
    // A failed QCOMPARE leaves the test, so the indexing below does not run past the end of a
    // shorter list.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].Caption, QStringLiteral("First"));
    QCOMPARE(entries[1].Caption, QStringLiteral("Second"));
    QCOMPARE(entries[1].Classes, QSet<int>{int(eicR41)});
}

void TestExtWizardMenuEntry::manualFileGivesCaptionsWithoutExtension() {
    QTemporaryDir dir;
    const QString file = qvtest::WriteFile(dir, "Manual.mnu", "Guide one.pdf\nHandbook.PDF\n");
    // Both .pdf and .PDF are cut from the caption, while the file name stays whole.
    const QList<TManualMenuEntry> entries = ReadManualMenuFile(file);
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries[0].Caption, QStringLiteral("Guide one"));
    QCOMPARE(entries[0].FileName, QStringLiteral("Guide one.pdf"));
    QCOMPARE(entries[1].Caption, QStringLiteral("Handbook"));
}

void TestExtWizardMenuEntry::missingFilesGiveNothing() {
    QTemporaryDir dir;
    QVERIFY(ReadWizardMenuFile(dir.filePath("Wizards.mnu")).isEmpty());
    QVERIFY(ReadManualMenuFile(dir.filePath("Manual.mnu")).isEmpty());
}

QTEST_GUILESS_MAIN(TestExtWizardMenuEntry)
#include "tst_ExtWizardMenuEntry.moc"
