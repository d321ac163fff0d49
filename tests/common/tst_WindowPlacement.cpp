/*
 * Checks the placement of windows on plain rectangles: fitting one to a work area, putting a tool
 * window beside the main window, finding the nearest screen and rejecting unusable sizes. Qt Test
 * calls each test once per row of its _data function, and the QFETCH names must match the column
 * names there. No widget is created, so the test runs without a GUI application.
 */
#include "common/WindowPlacement.h"

#include <QTest>

class TestWindowPlacement : public QObject {
    Q_OBJECT
private slots:
    void fit_data() {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("work");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("too large: shrunk and placed at the top left")
            << QRect(100, 50, 2000, 1500) << QRect(0, 0, 1280, 1024) << QRect(0, 0, 1280, 1024);
        QTest::newRow("inside stays") << QRect(10, 20, 400, 300) << QRect(0, 0, 1280, 1024) << QRect(10, 20, 400, 300);
        // The size is kept and the position pulled back until the far edges meet: 1280 - 400 = 880
        // and 1024 - 300 = 724.
        QTest::newRow("off the right and bottom")
            << QRect(1100, 900, 400, 300) << QRect(0, 0, 1280, 1024) << QRect(880, 724, 400, 300);
        // The work area starts at y 32, so the window moves to that origin and not to 0.
        QTest::newRow("above and left of a panel")
            << QRect(-50, 0, 400, 300) << QRect(0, 32, 1280, 992) << QRect(0, 32, 400, 300);
        // The limit is the area's own right edge: 1920 + 1280 - 800 = 2400, while y 100 already
        // fits.
        QTest::newRow("second screen's work area")
            << QRect(3000, 100, 800, 600) << QRect(1920, 0, 1280, 1024) << QRect(2400, 100, 800, 600);
        QTest::newRow("a work area of 300 pixels is left alone")
            << QRect(500, 500, 800, 600) << QRect(0, 0, 300, 1000) << QRect(500, 500, 800, 600);
    }
    void fit() {
        QFETCH(QRect, wanted);
        QFETCH(QRect, work);
        QFETCH(QRect, fitted);
        QCOMPARE(FitToWorkArea(wanted, work), fitted);
    }

    // A tool window's first place: beside the main window where there is
    // room, else over it below its bars; always wholly on the work area.
    void beside_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("placed");
        QTest::newRow("room on the right") << QRect(100, 50, 1000, 700) << QSize(500, 400) << QRect(1100, 50, 500, 400);
        // To the right, 1700 + 500 would pass 1920, so the window ends where the main one begins:
        // 700 - 500 = 200.
        QTest::newRow("room on the left only")
            << QRect(700, 50, 1000, 700) << QSize(500, 400) << QRect(200, 50, 500, 400);
        // The window sits 20 in from the main window's right edge and 60 below its top: 1920 - 640
        // - 20 = 1260.
        QTest::newRow("main window fills the screen: over it, below its bars")
            << QRect(0, 0, 1920, 1080) << QSize(640, 520) << QRect(1260, 60, 640, 520);
        // A top of 600 + 60 = 660 would end at 1180, so it is raised to 1080 - 520 = 560.
        QTest::newRow("taller than the room below: moved up onto the screen")
            << QRect(0, 600, 1900, 480) << QSize(640, 520) << QRect(1240, 560, 640, 520);
        QTest::newRow("main window partly off the right edge")
            << QRect(1500, 100, 1000, 700) << QSize(400, 300) << QRect(1100, 100, 400, 300);
    }
    void beside() {
        QFETCH(QRect, main);
        QFETCH(QSize, size);
        QFETCH(QRect, placed);
        const QRect work(0, 0, 1920, 1080);
        const QRect got = PlaceBeside(main, size, work);
        QCOMPARE(got, placed);
        // Holds for every row, whatever rectangle the row expects.
        QVERIFY(work.contains(got));
    }

    // The screen set shrank: the screen the window was saved on is gone, and
    // the window lands on the nearest screen there is, fitted to it.
    void screenSetThatShrank_data() {
        QTest::addColumn<QRect>("saved");
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::addColumn<int>("nearest");
        QTest::addColumn<QRect>("fitted");
        const QRect left(0, 0, 1920, 1080);
        const QRect right(1920, 0, 1280, 1024);
        QTest::newRow("both screens: stays on the right one")
            << QRect(2000, 100, 900, 700) << QList<QRect>{left, right} << 1 << QRect(2000, 100, 900, 700);
        // Only the left screen remains, so x becomes 1920 - 900 = 1020.
        QTest::newRow("right screen gone") << QRect(2000, 100, 900, 700) << QList<QRect>{left} << 0
                                           << QRect(1020, 100, 900, 700);
        QTest::newRow("smaller screen only")
            << QRect(100, 100, 1800, 1000) << QList<QRect>{QRect(0, 0, 1024, 768)} << 0 << QRect(0, 0, 1024, 768);
        QTest::newRow("no screens") << QRect(0, 0, 800, 600) << QList<QRect>{} << -1 << QRect(0, 0, 800, 600);
    }
    void screenSetThatShrank() {
        QFETCH(QRect, saved);
        QFETCH(QList<QRect>, monitors);
        QFETCH(int, nearest);
        QFETCH(QRect, fitted);
        QList<TScreenArea> screens;
        for (const QRect& m : monitors)
            screens.append({m, m});
        const int found = NearestScreen(saved, screens);
        QCOMPARE(found, nearest);
        // The index is -1 when there are no screens, so it must be tested before the list is read;
        // the saved rectangle then stays as it is.
        const QRect placed = found < 0 ? saved : FitToWorkArea(saved, screens[found].WorkArea);
        QCOMPARE(placed, fitted);
    }

    void usableRect_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<bool>("usable");
        QTest::newRow("never laid out") << QRect(0, 0, 0, 0) << false;
        // The width is ample here; the height of 20 alone makes it unusable.
        QTest::newRow("a sliver") << QRect(10, 10, 400, 20) << false;
        QTest::newRow("a window") << QRect(-5, -5, 640, 480) << true;
    }
    void usableRect() {
        QFETCH(QRect, rect);
        QFETCH(bool, usable);
        QCOMPARE(IsUsableWindowRect(rect), usable);
    }
};

QTEST_GUILESS_MAIN(TestWindowPlacement)
#include "tst_WindowPlacement.moc"
