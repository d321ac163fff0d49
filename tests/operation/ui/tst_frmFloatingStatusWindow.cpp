// The control-bar window as a window of its own: made floating it shows the
// whole bar without scroll bars; its buttons are reached with Tab, while a
// click leaves the focus where it was.

#include "operation/ui/frInvControlBarPanel.h"
#include "operation/ui/frmFloatingStatusWindow.h"

#include <QAbstractButton>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

class tst_frmFloatingStatusWindow : public QObject {
    Q_OBJECT

private slots:
    void floatingShowsTheWholeBar() {
        QMainWindow window;
        auto* dock = new TfrmFloatingStatusWindow(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.resize(640, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
        QVERIFY(scroll);
        QVERIFY(scroll->horizontalScrollBar()->isVisible()); // docked in a narrow window
        dock->setFloating(true);
        QTRY_VERIFY(dock->isVisible());
        QTRY_VERIFY(!scroll->horizontalScrollBar()->isVisible());
        QVERIFY(!scroll->verticalScrollBar()->isVisible());
        QVERIFY(dock->width() >= dock->Panel()->sizeHint().width());
    }

    // Docked in a small window the bar takes a third of its height (the
    // rest stays the views'), scrolling what does not fit; the window made
    // large again, the whole bar shows.
    void dockedBarShrinksWithTheWindow() {
        QMainWindow window;
        auto* central = new QWidget(&window);
        window.setCentralWidget(central);
        auto* dock = new TfrmFloatingStatusWindow(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* scroll = qobject_cast<QScrollArea*>(dock->widget());
        QVERIFY(scroll);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
        const int whole = dock->height();

        window.resize(640, 420);
        QTRY_VERIFY(dock->height() <= window.height() / 3);
        QVERIFY(central->height() >= window.height() / 2);
        QVERIFY(scroll->verticalScrollBar()->isVisible());

        window.resize(1000, 700);
        QTRY_COMPARE(dock->height(), whole);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    }

    void buttonsTakeTabNotClicks() {
        QMainWindow window;
        auto* dock = new TfrmFloatingStatusWindow(&window);
        window.addDockWidget(Qt::BottomDockWidgetArea, dock);
        for (const char* name : {"btReadAllUS", "btWriteUserSettings", "btStore", "btDirectOnLine",
                                 "btSimpleOnLine", "btOffLine", "btRunFwd", "btStop"}) {
            auto* button = dock->Panel()->findChild<QAbstractButton*>(QLatin1String(name));
            QVERIFY2(button, name);
            QCOMPARE(button->focusPolicy(), Qt::TabFocus);
        }
    }
};

QTEST_MAIN(tst_frmFloatingStatusWindow)
#include "tst_frmFloatingStatusWindow.moc"
