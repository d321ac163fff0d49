/*
 * Checks the path of a language file from bytes on disk to the texts the program shows: verifying
 * and writing its check line, loading it, keeping its sections and formatting translated messages.
 * The message texts, the kept lines and the parser's current section are state shared by the whole
 * process, so init resets them before and after every test. ProcessLngLine works line by line and
 * needs a section header before the message lines. File tests work in temporary folders, except
 * the one that reads the shipped file.
 */
#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/Translation.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A file that cannot be opened reads as empty, so callers that compare or split the content fail
// there and not here.
QByteArray readFile(const QString& name) {
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// An existing file of that name is truncated and replaced, which lets a test overwrite its file
// several times. A failed open is not reported; the path is returned either way.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return path;
}

} // namespace

class tst_LanguageFile : public QObject {
    Q_OBJECT
private slots:
    void init();
    // Running the same reset afterwards keeps the translated texts of one test from being seen by
    // whatever runs next.
    void cleanup() { init(); }
    void translatedPlaceholdersNeverReadPastTheArguments_data();
    void translatedPlaceholdersNeverReadPastTheArguments();
    void lineBreaksAndLists_data();
    void lineBreaksAndLists();
    void failedBackupLeavesTheFileAndSaysWhy();
    void missingFileIsNotValidAndNotWritten();
    void checkLineHoldsWhateverTheLinesEndWith_data();
    void checkLineHoldsWhateverTheLinesEndWith();
    void keptSectionsByName_data();
    void keptSectionsByName();
    void shippedLanguageFileCarriesItsCheckLine();
    void loaderSwallowsNothingItShouldApply();
    void messageLinesFindTheirTextByNameInAnyCase_data();
    void messageLinesFindTheirTextByNameInAnyCase();
    void unknownMessageNameChangesNoText();
};

// Puts back the three pieces of shared state: the message texts, the kept lines and the section
// the line parser is in. Without the parser reset, a message line could still be taken as
// belonging to the section of an earlier test.
void tst_LanguageFile::init() {
    InitMLTexts();
    SetKeptLngLines({});
    ResetLngParser();
}

// A translation asks for other placeholders than the built-in text: the
// arguments the program passes stay the same.
void tst_LanguageFile::translatedPlaceholdersNeverReadPastTheArguments_data() {
    QTest::addColumn<QString>("translation");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("mismatch");
    // mlLngValidationSuccess is formatted with one text, the file name.
    QTest::newRow("as built in") << "Sprachdatei %s geprüft" << "Sprachdatei a.lng geprüft" << false;
    // The single argument goes to the first placeholder; the other two have none left and become
    // empty, which is reported by a warning.
    QTest::newRow("missing placeholder becomes empty") << "%s: %s und %s" << "a.lng:  und " << true;
    QTest::newRow("surplus argument is ignored") << "Geprüft" << "Geprüft" << false;
    // A text argument is inserted as it is even where %d asks for a number; %f and %x find no
    // argument and leave just the separators ", , ".
    QTest::newRow("wrongly typed placeholder") << "Datei %d, %f, %x" << "Datei a.lng, , " << true;
    // Two rules meet here: the bar in a language file stands for a line break, and index 5 has no
    // argument and gives an empty text, so the result starts with CR LF.
    QTest::newRow("index past the arguments") << "%5:s|%0:s" << "\r\na.lng" << true;
    // A placeholder with such a width is not recognised as one: it stays in the text literally and
    // takes no argument, so there is no mismatch to warn about.
    QTest::newRow("huge width is not read") << "%2147483647s" << "%2147483647s" << false;
    QTest::newRow("pointer placeholder without argument") << "%p%n%m" << "a.lng" << true;
}

void tst_LanguageFile::translatedPlaceholdersNeverReadPastTheArguments() {
    QFETCH(QString, translation);
    QFETCH(QString, expected);
    QFETCH(bool, mismatch);
    // The header puts the parser into the message section; the line after it is then looked up as
    // a message name.
    ProcessLngLine(QStringLiteral("[MLConsts]"), nullptr);
    ProcessLngLine(QStringLiteral("mlLngValidationSuccess=") + translation, nullptr);
    // The expected warning starts with the number of the message, 249 for mlLngValidationSuccess.
    // ignoreMessage also fails the test if the warning does not come, so it is set up just for the
    // rows that must warn.
    if (mismatch)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^message 249 ")));
    QCOMPARE(FormatMLText(mlLngValidationSuccess, {QStringLiteral("a.lng")}), expected);
}

void tst_LanguageFile::lineBreaksAndLists_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lngText");
    QTest::addColumn<QString>("lines");
    QTest::newRow("CR LF") << "a\r\nb" << "a|b" << "a\r\nb";
    // LF followed by CR counts as one break, not two; otherwise an empty line would appear between
    // a and b.
    QTest::newRow("LF CR is one break") << "a\n\rb" << "a|b" << "a\r\nb";
    QTest::newRow("lone LF") << "a\nb" << "a|b" << "a\r\nb";
    // A break at the end is dropped on the way to the file form, so converting there and back does
    // not restore it.
    QTest::newRow("break at the end") << "a\r\n" << "a" << "a";
    QTest::newRow("no break") << "plain" << "plain" << "plain";
}

void tst_LanguageFile::lineBreaksAndLists() {
    QFETCH(QString, text);
    QFETCH(QString, lngText);
    QFETCH(QString, lines);
    QCOMPARE(LinesToLngText(text), lngText);
    QCOMPARE(LngTextToLines(lngText), lines);

    int index = 0;
    QString item;
    QStringList items;
    // The walk gives x, y and the empty text between the two bars as items and then stops with
    // index 3; z is not among the items collected.
    while (NextLngListItem(QStringLiteral("x|y||z"), index, item))
        items << item;
    QCOMPARE(items, (QStringList{"x", "y", ""}));
    QCOMPARE(index, 3);
}

void tst_LanguageFile::failedBackupLeavesTheFileAndSaysWhy() {
    QTemporaryDir dir;
    // The stored check value 0001 does not match this content, so the call with true has a reason
    // to rewrite the file and needs its backup first.
    const QByteArray content = "LanguageCode=de\r\nCRC=$0001\r\n[MLConsts]\r\nmlDlgError=Fehler\r\n";
    const QString path = writeFile(dir, QStringLiteral("x.lng"), content);
    // The copy cannot be made: a folder stands where it goes.
    QVERIFY(QDir().mkpath(path + QStringLiteral(".bkp/inside")));
    QString report;
    QVERIFY(!CheckLngFileCrc(path, true, &report));
    QCOMPARE(readFile(path), content);
    QVERIFY2(report.contains(QStringLiteral("left as it was")), qPrintable(report));
    QVERIFY(!report.contains(FormatMLText(mlLngValidationSuccess, {path})));
    // The file still has its wrong check line, so a plain check goes on failing after the refused
    // rewrite.
    QVERIFY(!CheckLngFileCrc(path, false));
}

void tst_LanguageFile::missingFileIsNotValidAndNotWritten() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("none.lng"));
    QString report;
    // Even with writing requested, a missing file gives false and an empty report, and neither the
    // file nor a backup is created.
    QVERIFY(!CheckLngFileCrc(path, true, &report));
    QVERIFY(report.isEmpty());
    QVERIFY(!QFile::exists(path));
    QVERIFY(!QFile::exists(path + QStringLiteral(".bkp")));
    QVERIFY(!LoadLanguageFile(path, nullptr));
}

// The check line stamped on a file stays right when its lines end in LF,
// CR or both instead, or the last line has no break; a line "CRC=" beyond
// the first 101 lines is text like any other; a changed text fails.
void tst_LanguageFile::checkLineHoldsWhateverTheLinesEndWith_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QByteArray>("ending"); // what each CR LF of the stamped file becomes; "mixed": LF, CR, CR LF in turn
    QTest::addColumn<bool>("lastBreak");
    // The content starts with a UTF-8 byte order mark and has blank lines, indented text and
    // blanks around "=", so the check value is tested on more than tidy lines.
    const QByteArray plain = "\xEF\xBB\xBFLanguageCode=de\r\n\r\n[MLConsts]\r\n  mlDlgError = Fehler \r\n\r\n";
    QTest::newRow("CR LF") << plain << QByteArray("\r\n") << true;
    QTest::newRow("LF") << plain << QByteArray("\n") << true;
    QTest::newRow("CR") << plain << QByteArray("\r") << true;
    QTest::newRow("mixed") << plain << QByteArray("mixed") << true;
    // The plain content ends in two line breaks. Taking off one leaves a complete last line, whose
    // own break is removed later through lastBreak.
    QTest::newRow("no break at the end") << plain.chopped(2) << QByteArray("\n") << false;
    QByteArray late = "LanguageCode=de\r\n[MLConsts]\r\n";
    for (int i = 0; i < 101; ++i)
        late += "mlDlgError=Fehler\r\n";
    late += "CRC=$1234\r\n";
    QTest::newRow("check line beyond line 101") << late << QByteArray("mixed") << true;
}

void tst_LanguageFile::checkLineHoldsWhateverTheLinesEndWith() {
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, ending);
    QFETCH(bool, lastBreak);
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("x.lng"), content);
    QString report;
    // The first call returns false because the content had no valid check line when it was read,
    // but it writes one; the second call must then accept the file.
    QVERIFY(!CheckLngFileCrc(path, true, &report));
    QVERIFY2(CheckLngFileCrc(path, false), qPrintable(report));
    const QList<QByteArray> lines = readFile(path).split('\n');
    QByteArray changed;
    // The stamped file ends in CR LF, so the last piece of the split is empty and is left out. The
    // other pieces still end in the CR that chopped(1) removes before the new ending is added.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY(lines[i].endsWith('\r'));
        static const QByteArray turns[] = {"\n", "\r", "\r\n"};
        const QByteArray end = ending == "mixed" ? turns[i % 3] : ending;
        // The condition i + 2 < size holds for every line but the last, which gets its break only
        // if lastBreak is set.
        changed += lines[i].chopped(1) + (i + 2 < lines.size() || lastBreak ? end : QByteArray());
    }
    QVERIFY(changed.count('\n') + changed.count('\r') > 0);
    writeFile(dir, QStringLiteral("x.lng"), changed);
    QVERIFY(CheckLngFileCrc(path, false));
    // The value is the four hex digits right after the five characters "CRC=$". The first match is
    // taken, so the stamped line must stand before a later "CRC=$1234" in the text.
    const QByteArray stored = changed.mid(changed.indexOf("CRC=$") + 5, 4);
    // The value is padded to four upper-case digits, the way it is stored: 0x1A would be compared
    // as "001A".
    QCOMPARE(QByteArray::number(LngFileCrc(changed), 16).toUpper().rightJustified(4, '0'), stored);
    // The replacement has the same length, so the check has to notice changed letters and not just
    // a changed size.
    writeFile(dir, QStringLiteral("x.lng"), QByteArray(changed).replace("Fehler", "Fehlen"));
    QVERIFY(!CheckLngFileCrc(path, false));
}

// A kept section is found by its name in any case: its lines up to the next
// header; of two equal headers the first; the lines of a later load or of
// lines set anew, never those of the lines before.
void tst_LanguageFile::keptSectionsByName_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("first") << "frmMain" << QStringList{"Caption=Haupt", "mnFile=Datei"};
    QTest::newRow("other case") << "FRMMAIN" << QStringList{"Caption=Haupt", "mnFile=Datei"};
    QTest::newRow("last") << "hints" << QStringList{"frmMain.mnFile=Tipp"};
    QTest::newRow("empty") << "frmEmpty" << QStringList{};
    QTest::newRow("first of two equal headers") << "frmTwice" << QStringList{"a=1"};
    QTest::newRow("missing") << "frmNone" << QStringList{};
    QTest::newRow("a line that is no header") << "Caption=Haupt" << QStringList{};
}

void tst_LanguageFile::keptSectionsByName() {
    QFETCH(QString, section);
    QFETCH(QStringList, lines);
    const QStringList kept{"LanguageCode=de", "[frmMain]", "Caption=Haupt", "mnFile=Datei", "[frmEmpty]",
                           "[frmTwice]", "a=1", "[FRMtwice]", "a=2", "[Hints]", "frmMain.mnFile=Tipp"};
    // The older lines use a section name that also occurs in the new ones, so a lookup table not
    // rebuilt by SetKeptLngLines would still answer "old=1".
    SetKeptLngLines({"[frmMain]", "old=1"});
    QCOMPARE(KeptLngSection(QStringLiteral("frmMain")), QStringList{"old=1"});
    SetKeptLngLines(kept);
    QCOMPARE(KeptLngSection(section), lines);
    QTemporaryDir dir;
    QByteArray file;
    for (const QString& line : kept)
        file += line.toUtf8() + "\r\n";
    // The file differs from the kept lines in one value. After loading, that value must come from
    // the file, which shows that a load also replaces the lines set before.
    file.replace("Caption=Haupt", "Caption=Neu");
    QVERIFY(LoadLanguageFile(writeFile(dir, QStringLiteral("x.lng"), file), nullptr));
    QCOMPARE(KeptLngSection(section), lines.replaceInStrings(QStringLiteral("Haupt"), QStringLiteral("Neu")));
}

// The language file we ship is stamped by qv-stamp; after any change to it
// the stamp must be written again.
void tst_LanguageFile::shippedLanguageFileCarriesItsCheckLine() {
    const QString shipped = QStringLiteral(QV_SOURCE_DATA_DIR "/Deutsch.lng");
    QVERIFY2(CheckLngFileCrc(shipped, false),
             "data/Deutsch.lng: run qv-stamp data/Deutsch.lng after changing it");
    QString code;
    QVERIFY(LoadLanguageFile(shipped, nullptr, &code));
    QCOMPARE(code, QStringLiteral("DE"));
    QCOMPARE(GetMLText(mlDlgError), QStringLiteral("Fehler"));
    QVERIFY(!KeptLngSection(QStringLiteral("frmMain")).isEmpty());
}

void tst_LanguageFile::loaderSwallowsNothingItShouldApply() {
    QTemporaryDir dir;
    // Lines are trimmed; the last line has no line break; a later section
    // does not end the message texts before it.
    const QString path = writeFile(dir, QStringLiteral("x.lng"),
                                   "  LanguageCode = fr \r\n\r\n[MLConsts]\r\n  mlDlgError=\"Erreur\"\r\n"
                                   "[frmNone]\r\nlbX=y\r\n[MLCONSTS]\r\nmlDlgWarning=Attention");
    // The code starts out filled, so the test sees that the loader empties it when no language
    // code is found.
    QString code = QStringLiteral("left over");
    QVERIFY(LoadLanguageFile(path, nullptr, &code));
    // The key is what stands before "="; blanks around it stay part of it.
    QCOMPARE(code, QString());
    // The quotes around the value in the file are not part of the text.
    QCOMPARE(GetMLText(mlDlgError), QStringLiteral("Erreur"));
    QCOMPARE(GetMLText(mlDlgWarning), QStringLiteral("Attention"));
    // The content has eight lines, one of them blank; seven are kept, so the message sections
    // count among them but the blank line does not.
    QCOMPARE(KeptLngLines().size(), 7);
}

void tst_LanguageFile::messageLinesFindTheirTextByNameInAnyCase_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("id");
    QTest::newRow("as declared") << QStringLiteral("mlDlgError") << int(mlDlgError);
    QTest::newRow("upper case") << QStringLiteral("MLDLGERROR") << int(mlDlgError);
    QTest::newRow("lower case") << QStringLiteral("mldlgwarning") << int(mlDlgWarning);
    // The first and last ids are the edges of the name lookup, where a search with a wrong bound
    // would miss an entry.
    QTest::newRow("the last text") << MLConstName(MLConstHigh()).toUpper() << int(MLConstHigh());
    QTest::newRow("the first text") << MLConstName(1) << 1;
}

void tst_LanguageFile::messageLinesFindTheirTextByNameInAnyCase() {
    QFETCH(QString, name);
    QFETCH(int, id);
    ProcessLngLine(QStringLiteral("[MLConsts]"), nullptr);
    ProcessLngLine(name + QStringLiteral("=eins|zwei"), nullptr);
    // The bar in the value must come back as CR LF, so this also shows that the text was converted
    // on its way into the table.
    QCOMPARE(GetMLText(quint16(id)), QStringLiteral("eins\r\nzwei"));
}

void tst_LanguageFile::unknownMessageNameChangesNoText() {
    QStringList before;
    for (quint16 id = 1; id <= MLConstHigh(); ++id)
        before << GetMLText(id);
    ProcessLngLine(QStringLiteral("[MLConsts]"), nullptr);
    // One name is unknown, one is a real name cut short and one is a real name with a letter
    // added: a name must match in full, not by its beginning.
    for (const QString& name : {QStringLiteral("mlNoSuchText"), QStringLiteral("mlDlgErro"), QStringLiteral("mlDlgErrorX")})
        ProcessLngLine(name + QStringLiteral("=anders"), nullptr);
    QStringList after;
    for (quint16 id = 1; id <= MLConstHigh(); ++id)
        after << GetMLText(id);
    QCOMPARE(after, before);
}

QTEST_GUILESS_MAIN(tst_LanguageFile)
#include "tst_LanguageFile.moc"
