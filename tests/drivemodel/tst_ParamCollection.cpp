#include "drivemodel/ParamCollection.h"

#include <QTest>

class tst_ParamCollection : public QObject {
    Q_OBJECT
private slots:
    void identCodes_data();
    void identCodes();
    void codePrefix_data();
    void codePrefix();
    void bucket_data();
    void bucket();
};

void tst_ParamCollection::identCodes_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QChar>("letter");
    QTest::addColumn<int>("number");
    QTest::newRow("A001") << "A001" << QChar('A') << 1;
    QTest::newRow("A01") << "A01" << QChar('A') << 1;
    QTest::newRow("b031 upper-cased") << "b031" << QChar('B') << 31;
    QTest::newRow("two chars") << "A1" << QChar() << -1;
    QTest::newRow("five chars") << "A0001" << QChar() << -1;
    QTest::newRow("one char") << "A" << QChar() << -1;
    QTest::newRow("no integer") << "A00x" << QChar('A') << -1;
    QTest::newRow("digit first") << "1A01" << QChar() << -1;
    QTest::newRow("letter second") << "AB01" << QChar() << -1;
    QTest::newRow("long name") << "IDENT_Label" << QChar() << -1;
    QTest::newRow("empty") << "" << QChar() << -1;
}

void tst_ParamCollection::identCodes() {
    QFETCH(QString, ident);
    QFETCH(QChar, letter);
    QFETCH(int, number);
    QCOMPARE(GroupLetterOf(ident), letter);
    QCOMPARE(GroupNumberOf(ident), number);
}

void tst_ParamCollection::codePrefix_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("dash") << "dA-54" << "dA";
    QTest::newRow("digit") << "AA101" << "AA";
    QTest::newRow("four chars") << "AA10" << "";
    QTest::newRow("six chars") << "AA-101" << "";
    QTest::newRow("digit second") << "A1-01" << "";
    QTest::newRow("letter at end") << "AA-0x" << "";
    QTest::newRow("other third") << "AA_01" << "";
}

void tst_ParamCollection::codePrefix() {
    QFETCH(QString, ident);
    QFETCH(QString, prefix);
    QCOMPARE(CodePrefixOf(ident), prefix);
}

void tst_ParamCollection::bucket_data() {
    QTest::addColumn<QString>("ident");
    QTest::addColumn<int>("bucket");
    QTest::newRow("AB") << "AB" << 16;
    QTest::newRow("ab folds") << "ab" << 16;
    QTest::newRow("aB001 folds") << "aB001" << 16;
    QTest::newRow("one char") << "A" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("A0") << "A001" << (65 + 48) % 29 + 1;
    QTest::newRow("largest sum") << QString::fromLatin1("\xFF\xFF") << (223 + 223) % 29 + 1;
}

void tst_ParamCollection::bucket() {
    QFETCH(QString, ident);
    QFETCH(int, bucket);
    QCOMPARE(IdentBucket(ident), bucket);
    QVERIFY(bucket >= 0 && bucket < IdentBucketCount - 1);
}

QTEST_GUILESS_MAIN(tst_ParamCollection)
#include "tst_ParamCollection.moc"
