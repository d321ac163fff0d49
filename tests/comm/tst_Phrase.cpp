// The phrase library: the alphabet, the digest and the scrambled form. The
// golden values pin the constants: a stored password digest and the relay
// server's user list stay valid only while they do not change.

#include "comm/Phrase.h"
#include "common/QvError.h"
#include "support/QvTest.h"

#include <QSet>
#include <QTest>

// A digest has 64 characters, and scrambling turns one character into two, so a stored scrambled
// digest is 128 characters long.
class TestPhrase : public QObject {
    Q_OBJECT
private slots:
    void alphabetIsAPermutation() {
        QSet<QChar> seen;
        for (int i = 0; i < phrase::AlphabetSize; ++i) {
            const QChar c = QChar::fromLatin1(phrase::Alphabet[i]);
            QVERIFY(c.isLetterOrNumber() || c == QLatin1Char('_'));
            seen.insert(c);
            QCOMPARE(PhraseCharIndex(c), i);
        }
        // 63 is 26 capitals, 26 small letters, 10 digits and the underscore. A set drops
        // duplicates, so a character listed twice would leave it smaller.
        QCOMPARE(seen.size(), 63);
        QCOMPARE(PhraseCharIndex(QLatin1Char('Y')), 0);
        QCOMPARE(PhraseCharIndex(QLatin1Char('y')), 62);
    }

    void unallowedCharacters_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("blank") << QStringLiteral("ab c");
        QTest::newRow("dash") << QStringLiteral("a-b");
        // Qt counts the umlaut as a letter, so a test with isLetterOrNumber() would let it
        // through. It is refused because the alphabet lacks it.
        QTest::newRow("umlaut") << QStringLiteral("M\u00fcller");
        QTest::newRow("quote") << QStringLiteral("a\"");
    }
    void unallowedCharacters() {
        QFETCH(QString, text);
        QVERIFY(!IsPhraseAllowed(text));
        try {
            HashPhrase(text);
            QFAIL("no error");
        } catch (const EQvError& e) {
            // Only the start is compared, because the character quoted after it differs from row
            // to row.
            QVERIFY2(e.message().startsWith(QStringLiteral("Phrase contains unallowed char \"")),
                     qPrintable(e.message()));
        }
        QVERIFY_THROWS_EXCEPTION(EQvError, ScramblePhrase(text));
        QVERIFY(IsPhraseAllowed(QStringLiteral("Station_07")));
        QVERIFY(IsPhraseAllowed(QString()));
    }

    void goldenValues_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("scrambled");
        // The empty phrase is valid input: its digest is 64 times 'Y', the character with index 0,
        // while its scrambled form stays empty.
        QTest::newRow("empty") << QString() << QString(64, QLatin1Char('Y')) << QString();
        QTest::newRow("one") << QStringLiteral("a")
            << QStringLiteral("WKNLNMvGWnMVJQ3SNCljY4qM5oTagxpeHxlqva11j7NtQirSHXLqubfCaR_fSzMB")
            << QStringLiteral("ZY");
        QTest::newRow("admin") << QStringLiteral("admin")
            << QStringLiteral("ctoxybcurJKRhq0O61LeZMSTpvkdhv5JWinJqY6opdSybw7zS8goPKRmGjf5yyhJ")
            << QStringLiteral("ZYnuGIP0Ib");
        QTest::newRow("password") << QStringLiteral("Secret_123")
            << QStringLiteral("SHFqCyuab7UiMqOy3sKoZJ50Dub9GPZ1MR7iA_Qy235GwJWgF9o_vnwJyTjYIY4c")
            << QStringLiteral("nYgR2czE38D2FRcC6kwz");
    }
    void goldenValues() {
        QFETCH(QString, text);
        QFETCH(QString, digest);
        QFETCH(QString, scrambled);
        QCOMPARE(HashPhrase(text), digest);
        QCOMPARE(ScramblePhrase(text), scrambled);
        QCOMPARE(UnscramblePhrase(scrambled), text);
        // What the configuration file keeps: the scrambled digest.
        QCOMPARE(UnscramblePhrase(ScramblePhrase(digest)), digest);
        // The digest is written in the alphabet itself, which is what lets ScramblePhrase take it
        // as input just above.
        QVERIFY(IsPhraseAllowed(digest));
    }

    void scrambledDigestGolden() {
        // The phrase and its digest both begin with 'S', so both scrambled forms begin with "nY";
        // from the second pair on they differ.
        QCOMPARE(ScramblePhrase(HashPhrase(QStringLiteral("Secret_123"))),
                 QStringLiteral("nYORRqmjueYzRBKksNPqERBjeELYsJ1BZ4C9vuOeRPq4mQpuKEyEpYpTO1VCec_L"
                                "FODzaILOaksuiN6LRzu9PKeQBbq4SQJ2K4_COeAPje_AQTT1rEnNkJq01PnEvCFL"));
    }

    void damagedStoredForms_data() {
        QTest::addColumn<QString>("stored");
        QTest::newRow("odd length") << QStringLiteral("nYg");
        QTest::newRow("foreign character") << QStringLiteral("nYg-");
        // Length and characters are fine here. The golden form of "Secret_123" has "gR" as its
        // second pair; with "gY" the pair itself must be recognised as impossible.
        QTest::newRow("wrong slot") << QStringLiteral("nYgY");
    }
    void damagedStoredForms() {
        QFETCH(QString, stored);
        QVERIFY_THROWS_EXCEPTION(EQvError, UnscramblePhrase(stored));
    }

    void similarPhrasesDiffer() {
        // Repeated and swapped characters give digests of their own.
        const QStringList texts{QStringLiteral(""), QStringLiteral("aa"), QStringLiteral("aaaa"),
                                QStringLiteral("ab"), QStringLiteral("ba"),
                                QStringLiteral("password"), QStringLiteral("Password")};
        // Two equal digests would fall together in the set and make it smaller than the list of
        // seven texts.
        QSet<QString> digests;
        for (const QString& t : texts)
            digests.insert(HashPhrase(t));
        QCOMPARE(digests.size(), texts.size());
    }
};

QTEST_GUILESS_MAIN(TestPhrase)
#include "tst_Phrase.moc"
