#include "common/Common.h"
#include "support/QvTest.h"

#include <QTest>

class tst_Common : public QObject {
    Q_OBJECT
private slots:
    void readFileAsUTF16_data();
    void readFileAsUTF16();
    void readFileAsUTF16_missingFile();
};

void tst_Common::readFileAsUTF16_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");

    QTest::newRow("utf8 with bom") << QByteArray("\xEF\xBB\xBF" "ab") << true << "ab";
    QTest::newRow("utf8 without bom") << QByteArray("a\xC3\xA4z") << true << QString::fromUtf8("a\xC3\xA4z");
    QTest::newRow("utf16 le") << qvtest::Utf16Le(QString::fromUtf8("x\xC4\x8Dy")) << true
                              << QString::fromUtf8("x\xC4\x8Dy");
    QTest::newRow("utf16 odd byte dropped") << (qvtest::Utf16Le("ab") + 'c') << true << "ab";
    QTest::newRow("cp1252 fallback") << QByteArray("5\xB0" "C \x80") << true
                                     << QString::fromUtf8("5\xC2\xB0" "C \xE2\x82\xAC");
    QTest::newRow("empty") << QByteArray() << false << "";
    QTest::newRow("only utf16 bom") << QByteArray("\xFF\xFE") << false << "";
    QTest::newRow("only utf8 bom") << QByteArray("\xEF\xBB\xBF") << false << "";
}

void tst_Common::readFileAsUTF16() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString path = qvtest::WriteFile(dir, "f.txt", bytes);
    QString got;
    QCOMPARE(ReadFileAsUTF16(path, got), ok);
    QCOMPARE(got, text);
}

void tst_Common::readFileAsUTF16_missingFile() {
    QString got, error;
    QVERIFY(!ReadFileAsUTF16(QStringLiteral("/nonexistent/x.idf"), got, &error));
    QVERIFY(error.isEmpty());
}

QTEST_GUILESS_MAIN(tst_Common)
#include "tst_Common.moc"
