#include "common/MLConst.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTest>

// Lets a list of mixed arguments be a column of the test table.
Q_DECLARE_METATYPE(QList<TMLArg>)

class tst_MLConst : public QObject {
    Q_OBJECT

private slots:
    // The table is filled lazily by whichever call comes first: this case
    // runs alone in a fresh process of this test, whatever order the others
    // run in.
    void replacementAsFirstCallKeepsOtherDefaults();
    void idsNamesAndCount();
    void defaultTexts_data();
    void defaultTexts();
    void composedIdsKeepTheirDefaults();
    void safeFormatting_data();
    void safeFormatting();
    void wrongIdIsReportedNotRead();
};

void tst_MLConst::replacementAsFirstCallKeepsOtherDefaults() {
    // This environment variable tells the two runs apart: the parent does not find it and starts
    // the child, the child finds it and does the real check. Without it each child would start
    // another one.
    static const char* const childMark = "QV_MLCONST_FIRST_CALL";
    if (!qEnvironmentVariableIsSet(childMark)) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(childMark), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        // The link /proc/self/exe names the running program on Linux. The function name as
        // argument limits the child to this one test, so no other test can fill the table first.
        child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                    {QString::fromLatin1(QTest::currentTestFunction())});
        QVERIFY(child.waitForFinished(60000));
        // The child's own test log is used as the failure message, since its result is otherwise
        // seen only as an exit code.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
                 child.readAllStandardOutput().constData());
        return;
    }
    // This must stay the first call that touches the table: it shows that replacing one text does
    // not keep the defaults of the others from being filled in.
    SetMLText(MLProjectSaveCh, QStringLiteral("Projekt speichern?"));
    QCOMPARE(GetMLText(MLProjectSaveCh), QStringLiteral("Projekt speichern?"));
    QCOMPARE(GetMLText(mlDlgError), QStringLiteral("Error"));
    QCOMPARE(GetMLText(mlDefFrmCancel), QStringLiteral("Cancel"));
    SetMLText(MLProjectSaveCh, QStringLiteral("Project changed, save changes?"));
}

void tst_MLConst::idsNamesAndCount() {
    // Ids start at 0, so 536 entries end at id 535.
    QCOMPARE(MLConstCount, 536);
    QCOMPARE(int(MLConstHigh()), 535);
    QCOMPARE(int(mlParEditCommOptLimitA), 479);
    QSet<QString> names;
    for (int id = 0; id <= MLConstHigh(); ++id) {
        const QString name = MLConstName(quint16(id));
        QVERIFY2(!name.isEmpty(), qPrintable(QString::number(id)));
        names.insert(name.toLower()); // the language loader finds names ignoring case
    }
    // The names went into the set in lower case, so a full count proves that no two of them differ
    // by case alone.
    QCOMPARE(names.size(), 536);
    // Mixed prefixes are part of the names.
    QCOMPARE(MLConstName(MlMnuCopyPrjPath), QStringLiteral("MlMnuCopyPrjPath"));
    QCOMPARE(MLConstName(MLHeaderID_DrawHistory), QStringLiteral("MLHeaderID_DrawHistory"));
    QCOMPARE(MLConstName(mlLngValidationSuccess), QStringLiteral("mlLngValidationSuccess"));
    QCOMPARE(int(mlLngValidationSuccess), 249);
    QCOMPARE(int(mlEEPR120), 395);
}

void tst_MLConst::defaultTexts_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << int(mlNone) << QString();
    QTest::newRow("draw history column") << int(MLHeaderID_DrawHistory) << QString();
    QTest::newRow("one text, two ids a") << int(MLProjectUntitled) << QStringLiteral("Untitled");
    QTest::newRow("one text, two ids b") << int(MLTemplateUntitled) << QStringLiteral("Untitled");
    // This default separates its lines with LF CR, and the order must be kept exactly as it
    // stands.
    QTest::newRow("LF CR lines") << int(mlTimeOutStrNeeded)
                                 << QStringLiteral("Communication timed out\n\rWarning: changed "
                                                   "parameters not stored in EEPROM!");
    QTest::newRow("quotes") << int(MLFileNotWriteable)
                            << QStringLiteral("Can't write to file, please check if it's marked as "
                                              "\"Read-only\"");
    QTest::newRow("semicolon") << int(mlEnteredWrongModbAdr)
                               << QStringLiteral("Unsupported Modbus Address \"%s\"; Valid values "
                                                 "are %d-%d");
    // The percent sign at the end is plain text in the table and is not doubled.
    QTest::newRow("literal percent") << int(mlEEPR150) << QStringLiteral("B012 overload 150%");
    QTest::newRow("yes") << int(mlYes) << QStringLiteral("Yes");
    QTest::newRow("close") << int(mlDefFrmClose) << QStringLiteral("Close");
    QTest::newRow("last") << int(mlParEditCommOptLimitA)
                          << QStringLiteral("Option Slot %s is reset, because only one "
                                            "\"communication\" Option may be used");
    QTest::newRow("added after the language files' ids")
        << int(mlConvChoiceQuestion)
        << QStringLiteral("Beim wechseln der Leistungsgröße, stellt sich die Frage ob Parameter "
                          "Einstellungen wiz z.B. \"%s\" übernommen werden, oder lieber auf "
                          "Werkseinstellung gesetzt werden sollten");
    QTest::newRow("report line as written") << int(mlConvOtherPowerSize)
                                            << QStringLiteral("(Leistungsgröße unterschiedlich)");
}

void tst_MLConst::defaultTexts() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QCOMPARE(GetMLText(quint16(id)), text);
    // The narrow form is UTF-8, so a letter such as "ß" takes two bytes and the lengths of the two
    // forms may differ.
    QCOMPARE(GetMLTextA(quint16(id)), text.toUtf8());
}

void tst_MLConst::composedIdsKeepTheirDefaults() {
    QCOMPARE(GetMLText(MLHeaderID_ComparedDefault), QStringLiteral("Compared Default setting"));
    QCOMPARE(GetMLText(MLHeaderID_ComparedOFFLineEdit), QStringLiteral("Compared User setting"));
    QCOMPARE(GetMLText(MLHeaderID_ComparedActualValue), QStringLiteral("Compared Actual setting"));
    const QString saved = GetMLText(MLHeaderID_Default);
    SetMLText(MLHeaderID_Default, QStringLiteral("Werkseinstellung"));
    // The compared headers have texts of their own: changing the text of the plain header does not
    // change them, even though the default wording is similar.
    QCOMPARE(GetMLText(MLHeaderID_ComparedDefault), QStringLiteral("Compared Default setting"));
    SetMLText(MLHeaderID_Default, saved);
}

void tst_MLConst::safeFormatting_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QList<TMLArg>>("args");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("mismatch");
    // The mismatch flag is false unless given, so rows without it also state that the format and
    // its arguments fit without a warning.
    auto row = [](const char* name, const char* format, QList<TMLArg> args, const char* expected,
                  bool mismatch = false) {
        QTest::newRow(name) << QString::fromUtf8(format) << args << QString::fromUtf8(expected)
                            << mismatch;
    };
    row("text and integer", "%s has %d items", {"list", 3}, "list has 3 items");
    row("percent sign", "100%% done", {}, "100% done");
    row("trailing percent", "overload 120%", {}, "overload 120%");
    row("unknown conversion", "%z and %s", {"x"}, "%z and x");
    // A placeholder without an argument becomes empty and the text around it stays; nothing is
    // read beyond the list.
    row("too few arguments", "%s and %s", {"one"}, "one and ", true);
    row("no arguments at all", "Delete %s from %s?", {}, "Delete  from ?", true);
    row("index beyond arguments", "%3:s", {"a"}, "", true);
    // An argument of the wrong kind is still shown in its own form, 2 as "2", but the mismatch is
    // reported.
    row("integer where text is asked", "Slot %s", {2}, "Slot 2", true);
    row("text where integer is asked", "Address %d", {"C072"}, "Address C072", true);
    row("text where float is asked", "%f Hz", {"fifty"}, "fifty Hz", true);
    // An index also moves the position for what follows: after %0 the plain %s takes argument 1,
    // which is b.
    row("arguments by index", "%1:s before %0:s, then %s", {"a", "b"}, "b before a, then b");
    row("width", "[%5d][%-4s]", {42, "ab"}, "[   42][ab  ]");
    // Precision depends on the kind: 7 is filled with zeros to three digits, the text is cut to
    // two characters and the float gets one decimal.
    row("precision", "%.3d %.2s %.1f", {7, "abcdef", 2.5}, "007 ab 2.5");
    // The sign does not count as a digit, so -5 with precision 3 gets three digits after the
    // minus.
    row("negative with digits", "%.3d", {-5}, "-005");
    // Negative integers are written as 32-bit patterns, so -1 gives eight F digits; the %u row
    // below follows the same rule.
    row("hexadecimal", "%x %.4x %x", {255, 10, -1}, "FF 000A FFFFFFFF");
    row("integer as float", "%.2f", {3}, "3.00");
    row("unsigned of negative", "%u", {-1}, "4294967295");
    row("huge width is not read", "%999999999s", {"x"}, "%999999999s");
    // A star width is not supported: the placeholder stays as text and takes none of the
    // arguments.
    row("star width is not read", "%*d", {5, 1}, "%*d");
    row("extra arguments", "%s", {"a", "b"}, "a");
    row("missing argument keeps its width", "[%4s]", {}, "[    ]", true);
}

void tst_MLConst::safeFormatting() {
    QFETCH(QString, format);
    QFETCH(QList<TMLArg>, args);
    QFETCH(QString, expected);
    QFETCH(bool, mismatch);
    // The test borrows the entry mlNotImplYet, whose number 417 appears in the warning, as a place
    // for the format under test.
    const QString saved = GetMLText(mlNotImplYet);
    SetMLText(mlNotImplYet, format);
    if (mismatch)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^message 417 ")));
    const QString result = FormatMLText(mlNotImplYet, args);
    // The text is put back before the comparison, because a failing QCOMPARE leaves the function
    // at once and the next rows would start with a changed table.
    SetMLText(mlNotImplYet, saved);
    QCOMPARE(result, expected);
}

void tst_MLConst::wrongIdIsReportedNotRead() {
    // 536 is the first id past the end, so an off-by-one in the range check would show here.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("message id 536 ")));
    QCOMPARE(GetMLText(536), QStringLiteral("[message id 536]"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("message id 65535 ")));
    QCOMPARE(FormatMLText(65535, {"x"}), QStringLiteral("[message id 65535]"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("message id 60000 ")));
    // Writing with a wrong id must be refused with a warning too; the last line of this test
    // checks that the final entry is intact.
    SetMLText(60000, QStringLiteral("x"));
    QCOMPARE(MLConstName(536), QString());
    QCOMPARE(GetMLText(mlParEditCommOptLimitA).left(11), QStringLiteral("Option Slot"));
}

// No application object is created. The child process above is awaited with waitForFinished, which
// works without an event loop.
QTEST_APPLESS_MAIN(tst_MLConst)
#include "tst_MLConst.moc"
