#include "common/TextPool.h"

#include <QTest>

class tst_TextPool : public QObject {
    Q_OBJECT
private slots:
    void equalTextsShareOneString();
    void emptyAndLongTexts();
};

// Equal texts come back as one shared string, also after the table has grown
// many times; different texts (case included) stay apart.
void tst_TextPool::equalTextsShareOneString() {
    TTextPool pool;
    const QString source = QStringLiteral("Hz,Hz,hz");
    const QString first = pool.Get(QStringView(source).first(2));
    const QString second = pool.Get(QStringView(source).sliced(3, 2));
    const QString lower = pool.Get(QStringView(source).sliced(6, 2));
    QCOMPARE(first, QStringLiteral("Hz"));
    QCOMPARE(second.constData(), first.constData());
    QCOMPARE(lower, QStringLiteral("hz"));
    QVERIFY(lower.constData() != first.constData());

    QList<QString> kept;
    for (int i = 0; i < 5000; ++i)
        kept.append(pool.Get(QString::number(i)));
    for (int i = 0; i < 5000; i += 7) {
        const QString again = pool.Get(QString::number(i));
        QCOMPARE(again, QString::number(i));
        QCOMPARE(again.constData(), kept[i].constData());
    }
    QCOMPARE(pool.Get(u"Hz").constData(), first.constData());
}

// An empty text is an empty, not a null string; a long text comes back equal.
void tst_TextPool::emptyAndLongTexts() {
    TTextPool pool;
    const QString empty = pool.Get(QStringView());
    QVERIFY(empty.isEmpty());
    QVERIFY(!empty.isNull());
    const QString longText(TTextPool::MaxPooledLength + 1, QLatin1Char('x'));
    const QString a = pool.Get(longText);
    const QString b = pool.Get(longText);
    QCOMPARE(a, longText);
    QCOMPARE(b, longText);
}

QTEST_APPLESS_MAIN(tst_TextPool)
#include "tst_TextPool.moc"
