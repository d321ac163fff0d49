/*
 * Checks the layout helpers by building small widget trees with hand-set geometry, calling a
 * helper and comparing the result with pixel values worked out by hand. Each slot builds its own
 * widgets on the stack, so no state passes from one to the next. The widgets made by child()
 * belong to their parent, which deletes them when the slot ends. Null entries and mixed parents
 * given to the align functions must end in an EQvError.
 */
#include "common/QvError.h"
#include "common/ui/LayoutUtils.h"

#include <QComboBox>
#include <QLocale>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolBar>
#include <QWidget>

class tst_LayoutUtils : public QObject {
    Q_OBJECT
private slots:
    void centerFormInRect();
    void alignCentres();
    void alignBlock();
    void alignSpread();
    void mixedParentsRaise();
    void centerPanelIgnoresHidden();
    void placeRightOfAndMaxRight();
    void memoEndsWithText_data();
    void memoEndsWithText();
    void comPortCombo();
    void toolbarMode();
    void monitorNearestToFarRect();
};

namespace {
QWidget* child(QWidget* parent, int x, int y, int w, int h) {
    auto* c = new QWidget(parent);
    c->setGeometry(x, y, w, h);
    return c;
}
} // namespace

void tst_LayoutUtils::centerFormInRect() {
    QWidget form;
    form.resize(101, 50);
    CenterFormInRect(&form, QRect(10, 20, 300, 200));
    // Half the free space goes before the form: (300 - 101) / 2 = 99 with the odd half pixel
    // dropped, so the form lands at (109, 95).
    QCOMPARE(form.pos(), QPoint(10 + 199 / 2, 20 + 75));
}

void tst_LayoutUtils::alignCentres() {
    QWidget parent;
    QWidget* a = child(&parent, 0, 5, 20, 10);
    QWidget* b = child(&parent, 100, 40, 51, 10);
    alignC(a, b);
    // Only x changes. The centre of b is 100 + 51 / 2 = 125, and a starts half its own width
    // before that, at 115.
    QCOMPARE(a->pos(), QPoint(100 + 25 - 10, 5));
    QVERIFY_THROWS_EXCEPTION(EQvError, alignC(nullptr, b));
    QVERIFY_THROWS_EXCEPTION(EQvError, alignC(a, nullptr));
}

void tst_LayoutUtils::alignBlock() {
    QWidget parent;
    parent.resize(200, 100);
    QWidget* a = child(&parent, 0, 0, 20, 10);
    QWidget* b = child(&parent, 30, 20, 20, 10); // block 50 x 30
    alignVH({a, b});
    // Both widgets move as one block and keep their offset of (30, 20): the block starts at (200 -
    // 50) / 2 = 75 and (100 - 30) / 2 = 35.
    QCOMPARE(a->pos(), QPoint(75, 35));
    QCOMPARE(b->pos(), QPoint(105, 55));
}

void tst_LayoutUtils::alignSpread() {
    QWidget parent;
    parent.resize(200, 100);
    QWidget* a = child(&parent, 150, 7, 30, 10);
    QWidget* b = child(&parent, 0, 9, 40, 10);
    // List order sets the order in the row, not the old x values (150 and 0). The row starts at
    // (200 - 80) / 2 = 60, and b follows at 60 + 30 + 10.
    alignH({a, b}, true, 10); // row 80
    QCOMPARE(a->pos(), QPoint(60, 7));
    QCOMPARE(b->pos(), QPoint(100, 9));
}

void tst_LayoutUtils::mixedParentsRaise() {
    QWidget p1, p2;
    QWidget* a = child(&p1, 0, 0, 10, 10);
    QWidget* b = child(&p2, 0, 0, 10, 10);
    try {
        alignV({a, b});
        QFAIL("no error");
    } catch (const EQvError& e) {
        QCOMPARE(e.message(), QStringLiteral("Parent may not differ in alignV function"));
    }
    QVERIFY_THROWS_EXCEPTION(EQvError, alignH({a, nullptr}, true, 0));
    QVERIFY_THROWS_EXCEPTION(EQvError, GetMaxRightPos({a, nullptr}));
}

void tst_LayoutUtils::centerPanelIgnoresHidden() {
    QWidget panel;
    panel.resize(100, 100);
    QWidget* shown = child(&panel, 0, 0, 20, 20);
    QWidget* hidden = child(&panel, 90, 90, 10, 10);
    hidden->hide();
    // The panel is never shown, so isVisible() is false for both children and only the explicit
    // hide() tells them apart. Counting the hidden one would stretch the block to 100 x 100, and
    // nothing would move.
    CenterPanelControls(&panel);
    QCOMPARE(shown->pos(), QPoint(40, 40));
    QCOMPARE(hidden->pos(), QPoint(90, 90));
}

void tst_LayoutUtils::placeRightOfAndMaxRight() {
    QWidget parent;
    QWidget* label = child(&parent, 10, 5, 40, 10);
    QWidget* edit = child(&parent, 0, 30, 60, 10);
    PlaceRightOf(label, edit);
    QCOMPARE(edit->pos(), QPoint(52, 30));
    // The right edge is x + width, 52 + 60 = 112, one more than QRect::right() would give.
    QCOMPARE(GetMaxRightPos({label, edit}), 112);
    QCOMPARE(GetMaxRightPos({}), -9999999);
}

void tst_LayoutUtils::memoEndsWithText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("endsWithText");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("text") << "a\nb" << true;
    QTest::newRow("empty last line") << "a\n" << false;
}

void tst_LayoutUtils::memoEndsWithText() {
    QFETCH(QString, text);
    QFETCH(bool, endsWithText);
    QPlainTextEdit memo;
    memo.setPlainText(text);
    const int blocks = memo.blockCount();
    QCOMPARE(MemoEndsWithText(&memo, true), endsWithText);
    // The true argument asks for a line break after trailing text: "a\nb" grows from 2 blocks to
    // 3, while an empty last line adds none.
    QCOMPARE(memo.blockCount(), blocks + (endsWithText ? 1 : 0));
    QVERIFY(!MemoEndsWithText(nullptr, true));
}

void tst_LayoutUtils::comPortCombo() {
    QComboBox combo;
    combo.addItem(QStringLiteral("stale"));
    FillComPortCombo(&combo, true);
    // The stale item must be gone: one default entry plus 32 ports. With the default entry the
    // index equals the port number, without it the index is one less.
    QCOMPARE(combo.count(), 33);
    QCOMPARE(combo.itemText(0), QStringLiteral("Default serial port"));
    QCOMPARE(combo.itemText(1), QStringLiteral("Com 1"));
    QCOMPARE(combo.itemText(32), QStringLiteral("Com 32"));
    FillComPortCombo(&combo, false);
    QCOMPARE(combo.count(), 32);
    QCOMPARE(combo.itemText(0), QStringLiteral("Com 1"));
}

void tst_LayoutUtils::toolbarMode() {
    QToolBar bar;
    SetToolbarTextMode(&bar, true);
    QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    SetToolbarTextMode(&bar, false);
    QCOMPARE(bar.toolButtonStyle(), Qt::ToolButtonIconOnly);
}

void tst_LayoutUtils::monitorNearestToFarRect() {
    TMonitorInfo info;
    // The rectangle touches no screen, yet the call must succeed with the nearest one, which is
    // the primary when there is a single screen.
    QVERIFY(GetMonitorInfoForRect(QRect(-50000, -50000, 10, 10), info));
    QVERIFY(info.Primary);
    QVERIFY(info.Monitor.isValid());
    QVERIFY(info.Monitor.contains(info.WorkArea));
}

QTEST_MAIN(tst_LayoutUtils)
#include "tst_LayoutUtils.moc"
