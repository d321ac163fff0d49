// The hidden keywords: the words from the machine-wide file, and the matcher
// over Qt key codes.

#include "common/ConfigFile.h"
#include "shell/DevKeywords.h"

#include <QtTest>

namespace {

// The keys of a text: letters and digits by their Qt key codes; "+" before a
// character holds Shift for it.
QList<Enum_DevKeyword> Type(TDevKeywords& words, const QString& keys) {
    QList<Enum_DevKeyword> done;
    bool shift = false;
    for (QChar c : keys) {
        if (c == QLatin1Char('+')) {
            shift = true;
            continue;
        }
        done += words.KeyDown(c.toUpper().unicode(), shift);
        shift = false;
    }
    return done;
}

} // namespace

class tst_DevKeywords : public QObject {
    Q_OBJECT
private slots:
    void matching_data() {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<int>("matches");
        QTest::newRow("typed") << "quilbarn" << 1;
        QTest::newRow("twice") << "QUILBARNQUILBARN" << 2;
        QTest::newRow("wrong key restarts") << "QUILXBARN" << 0;
        QTest::newRow("wrong key, then typed again") << "QUILXQUILBARN" << 1;
        QTest::newRow("first character twice") << "QQUILBARN" << 1;
        QTest::newRow("shift resets") << "QUIL+BARN" << 0;
        QTest::newRow("shift resets, typed again") << "QUI+LQUILBARN" << 1;
        QTest::newRow("text around") << "xxQUILBARNyy" << 1;
    }
    void matching() {
        QFETCH(QString, keys);
        QFETCH(int, matches);
        TDevKeywords words;
        const QList<Enum_DevKeyword> done = Type(words, keys);
        QCOMPARE(done.size(), matches);
        for (Enum_DevKeyword k : done)
            QCOMPARE(k, edkProtocolTest);
    }

    // Digits count whether from the main keyboard or the keypad (the same
    // code, with the keypad modifier, which does not reset).
    void digits() {
        TDevKeywords words;
        QCOMPARE(Type(words, QStringLiteral("KUDWEL7")), QList<Enum_DevKeyword>{edkEeprom120});
        QCOMPARE(Type(words, QStringLiteral("TOLVMIK8+4")), QList<Enum_DevKeyword>{});
    }

    // Words from the file's [Keywords]: a named entry replaces the built-in
    // word, an empty one switches the keyword off (and its check switch can
    // no longer be unlocked), an unnamed one keeps its word.
    void wordsFromMachineFile() {
        const TConfigFile file = TConfigFile::Parse(
            "[Keywords]\r\nProtocolTestWindow=zebra\r\nIgnoreIdfCheck=\r\n", QStringLiteral("machine.ini"));
        QVERIFY(file.Parsed());
        TDevKeywords words(file);
        QCOMPARE(words.Word(edkProtocolTest), QStringLiteral("ZEBRA"));
        QCOMPARE(words.Word(edkIgnoreIdfCheck), QString());
        QCOMPARE(words.Word(edkIgnoreLngCheck), QStringLiteral("VORMAQUELBINTO"));
        QCOMPARE(Type(words, QStringLiteral("QUILBARN ZEBRA TAPWELDUM")), QList<Enum_DevKeyword>{edkProtocolTest});
        QVERIFY(!words.Unlocks(edkIgnoreIdfCheck, QString()));
        QVERIFY(!words.Unlocks(edkIgnoreIdfCheck, QStringLiteral("TAPWELDUM")));
        QVERIFY(words.Unlocks(edkIgnoreLngCheck, QStringLiteral("VORMAQUELBINTO")));
        QVERIFY(!TDevKeywords().Unlocks(edkIgnoreLngCheck, QStringLiteral("-")));
    }

    // The shipped machine-wide file lists every keyword with its built-in word.
    void shippedFileListsTheWords() {
        const TConfigFile file = TConfigFile::Read(QStringLiteral(QV_SOURCE_DATA_DIR "/quorvel.ini"));
        QVERIFY(file.Parsed());
        for (const RDevKeywordRow& row : kDevKeywordTable)
            QCOMPARE(file.Value(QLatin1String(TDevKeywords::Section), QLatin1String(row.Name)),
                     QLatin1String(row.DefaultWord));
    }
};

QTEST_GUILESS_MAIN(tst_DevKeywords)
#include "tst_DevKeywords.moc"
