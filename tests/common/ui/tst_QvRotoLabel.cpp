/*
 * Checks a label that draws its caption at a chosen angle. The placing arithmetic is a static
 * function and is tested as plain numbers in a table. The drawing is tested by grabbing the widget
 * into an image and letting InkBox reduce it to the rectangle around the caption's pixels;
 * direction and centring are read off that rectangle with a few pixels of tolerance, so no
 * reference picture is needed.
 */
#include "common/ui/QvRotoLabel.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

// The bounding box of the pixels in the caption's colour.
QRect InkBox(const QImage& image, const QColor& ink) {
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Each channel may differ by up to 59, which takes in some blended edge pixels of
            // smoothed text: for red ink (255, 50, 50) counts and (255, 60, 60) does not. Without
            // a match the box stays null, so isEmpty() means no ink.
            if (qAbs(c.red() - ink.red()) < 60 && qAbs(c.green() - ink.green()) < 60 &&
                qAbs(c.blue() - ink.blue()) < 60)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace

class TestQvRotoLabel : public QObject {
    Q_OBJECT
private slots:
    void defaults();
    void originTable_data();
    void originTable();
    void verticalCaptionIsCentred();
    void horizontalAndTurnedCaptionsInk_data();
    void horizontalAndTurnedCaptionsInk();
    void transparentAndDisabledLooks();
};

void TestQvRotoLabel::defaults() {
    TQvRotoLabel label;
    QCOMPARE(label.size(), QSize(90, 90));
    QCOMPARE(label.Angle(), ag45);
    // The escapement is in tenths of a degree: 45 degrees gives 450.
    QCOMPARE(label.Escapement(), 450);
    QVERIFY(!label.Text3D());
    QVERIFY(!label.Transparent());
    QVERIFY(label.font().bold());
    QCOMPARE(label.font().pointSize(), 10);
    QCOMPARE(label.FontColor(), QColor(Qt::red));
    label.SetAngle(ag315);
    QCOMPARE(label.Escapement(), 3150);
}

// Opposite angles mirror through the middle of the box, so their origins add up to (100, 60): (30,
// 24) at 0 and (70, 36) at 180. At 90 the text runs upwards: x is (100 - 12) / 2 = 44 and y is 60
// - (60 - 40) / 2 = 50.
void TestQvRotoLabel::originTable_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<QPoint>("origin");
    // box 100 x 60, text 40 x 12
    QTest::newRow("0") << int(ag0) << QPoint(30, 24);
    QTest::newRow("45") << int(ag45) << QPoint(4, 48);
    QTest::newRow("90") << int(ag90) << QPoint(44, 50);
    QTest::newRow("135") << int(ag135) << QPoint(88, 56);
    QTest::newRow("180") << int(ag180) << QPoint(70, 36);
    QTest::newRow("225") << int(ag225) << QPoint(96, 12);
    QTest::newRow("270") << int(ag270) << QPoint(56, 10);
    QTest::newRow("315") << int(ag315) << QPoint(12, 4);
}

void TestQvRotoLabel::originTable() {
    QFETCH(int, angle);
    QFETCH(QPoint, origin);
    QCOMPARE(TQvRotoLabel::CaptionOrigin(TRotoAngle(angle), QSize(100, 60), 40, 12), origin);
}

void TestQvRotoLabel::verticalCaptionIsCentred() {
    TQvRotoLabel label;
    // Odd sizes have an exact middle pixel, (9, 45), which the checks below compare with.
    label.resize(19, 91);
    label.SetAngle(ag90);
    label.SetCaption(QStringLiteral("HHHH"));
    label.SetColor(Qt::white);
    label.SetFontColor(Qt::black);
    const QRect ink = InkBox(label.grab().toImage(), Qt::black);
    QVERIFY(!ink.isEmpty());
    // Taller than wide: the caption stands upright, centred both ways.
    QVERIFY2(ink.height() > 2 * ink.width(), qPrintable(QStringLiteral("%1x%2").arg(ink.width()).arg(ink.height())));
    QVERIFY2(qAbs(ink.center().y() - 45) <= 3, qPrintable(QString::number(ink.center().y())));
    QVERIFY2(qAbs(ink.center().x() - 9) <= 4, qPrintable(QString::number(ink.center().x())));
}

void TestQvRotoLabel::horizontalAndTurnedCaptionsInk_data() {
    QTest::addColumn<int>("angle");
    QTest::addColumn<bool>("wide");
    QTest::newRow("0") << int(ag0) << true;
    QTest::newRow("180") << int(ag180) << true;
    QTest::newRow("270") << int(ag270) << false;
}

void TestQvRotoLabel::horizontalAndTurnedCaptionsInk() {
    QFETCH(int, angle);
    QFETCH(bool, wide);
    TQvRotoLabel label;
    label.resize(120, 120);
    label.SetAngle(TRotoAngle(angle));
    label.SetCaption(QStringLiteral("HHHHHH"));
    label.SetColor(Qt::white);
    const QImage image = label.grab().toImage();
    QCOMPARE(image.pixelColor(0, 0), QColor(Qt::white));
    const QRect ink = InkBox(image, Qt::red);
    QVERIFY(!ink.isEmpty());
    QCOMPARE(ink.width() > ink.height(), wide);
    // Centred within a few pixels.
    QVERIFY2(qAbs(ink.center().x() - 60) <= 4 && qAbs(ink.center().y() - 60) <= 4,
             qPrintable(QStringLiteral("%1,%2").arg(ink.center().x()).arg(ink.center().y())));
}

void TestQvRotoLabel::transparentAndDisabledLooks() {
    QWidget parent;
    parent.resize(100, 100);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, Qt::blue);
    parent.setPalette(pal);
    parent.setAutoFillBackground(true);
    auto* label = new TQvRotoLabel(&parent);
    label->SetColor(Qt::white);
    label->SetCaption(QStringLiteral("X"));
    // The label lies at the parent's origin, so (1, 1) is inside it, near the corner and clear of
    // the caption.
    QCOMPARE(parent.grab().toImage().pixelColor(1, 1), QColor(Qt::white));
    label->SetTransparent(true);
    QCOMPARE(parent.grab().toImage().pixelColor(1, 1), QColor(Qt::blue));
    // Disabled: no red caption, the shadow colour instead.
    label->SetTransparent(false);
    label->setEnabled(false);
    QVERIFY(InkBox(label->grab().toImage(), Qt::red).isEmpty());
    // While the label is disabled, palette() answers with the disabled colours. The check above
    // alone would also pass if nothing were drawn.
    QVERIFY(!InkBox(label->grab().toImage(), label->palette().color(QPalette::Dark)).isEmpty());
}

QTEST_MAIN(TestQvRotoLabel)
#include "tst_QvRotoLabel.moc"
