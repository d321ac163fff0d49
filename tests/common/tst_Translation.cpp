/*
 * Checks which part of a text made of tagged, quoted pieces PickLangText returns: the piece with
 * the matching tag, else the first quoted piece, else the whole text. The rows come from
 * pickLangText_data, and QtTest runs pickLangText once for each.
 */
#include "common/Translation.h"

#include <QTest>

class tst_Translation : public QObject {
    Q_OBJECT
private slots:
    void pickLangText_data();
    void pickLangText();
};

void tst_Translation::pickLangText_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("picked");
    const QString two = QStringLiteral("en \"Speed\", de \"Drehzahl\"");
    QTest::newRow("matching tag") << "de" << two << "Drehzahl";
    QTest::newRow("tag in other case") << "DE" << two << "Drehzahl";
    QTest::newRow("no matching tag: first text") << "fr" << two << "Speed";
    QTest::newRow("empty code matches no tag") << "" << two << "Speed";
    QTest::newRow("no quotes: whole text") << "de" << "Plain name" << "Plain name";
    QTest::newRow("empty text") << "de" << "" << "";
    // Without a blank before the quote, de does not count as a tag, so the choice falls back to
    // the first text, Speed.
    QTest::newRow("quote right behind the tag is not seen")
        << "de" << "en \"Speed\" de\"Drehzahl\"" << "Speed";
    QTest::newRow("empty pair does not close")
        << "de" << "de \"\"Drehzahl\"" << "Drehzahl";
    QTest::newRow("untagged quoted text") << "de" << "\"Speed\"" << "Speed";
    // With no closing quote there is no quoted piece, so the input comes back whole, tag and quote
    // included.
    QTest::newRow("unclosed quote") << "de" << "de \"Dreh" << "de \"Dreh";
    QTest::newRow("tag and text with blanks") << "de" << "en \"a b\" de  \"c, d\"" << "c, d";
    QTest::newRow("tags joined by a comma") << "en" << "de \"Drehzahl\",en \"Speed\"" << "Speed";
}

void tst_Translation::pickLangText() {
    QFETCH(QString, code);
    QFETCH(QString, text);
    QTEST(PickLangText(text, code), "picked");
}

QTEST_GUILESS_MAIN(tst_Translation)
#include "tst_Translation.moc"
