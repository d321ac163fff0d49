// Where the main window's tool windows open: the first time beside the main
// window (over it when the screen has no room beside it), later where they
// were left, and always wholly on the screen; a window that keeps its own
// place (Find Parameter) is only kept on the screen.

#include "common/Settings.h"
#include "shell/ui/WindowPlaces.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class tst_WindowPlaces : public QObject {
    Q_OBJECT

    struct TScene {
        QTemporaryDir dir;
        TSettings settings;
        QWidget main;
        std::unique_ptr<TWindowPlaces> places;
        explicit TScene(const QRect& mainPlace) {
            settings.SetUserFile(dir.filePath(QStringLiteral("user.conf")));
            main.setObjectName(QStringLiteral("frmMain"));
            main.setGeometry(mainPlace);
            main.show();
            places = std::make_unique<TWindowPlaces>(&main, [this] { return &settings; });
        }
        // A tool window of the main window, shown.
        std::unique_ptr<QWidget> Show(const QString& name, QSize size = {300, 200}) {
            auto window = std::make_unique<QWidget>(&main, Qt::Window);
            window->setObjectName(name);
            window->resize(size);
            window->show();
            return window;
        }
    };

    static QRect Screen() { return QGuiApplication::primaryScreen()->availableGeometry(); }

private slots:
    // The first time: beside the main window where the screen has room,
    // else over it below its bars; wholly on the screen.
    void firstPlace_data() {
        QTest::addColumn<QRect>("main");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("beside");
        const QRect screen = Screen();
        const QRect roomBeside(screen.left() + 20, screen.top() + 30, 400, 300);
        QTest::newRow("Help beside the main window") << roomBeside << QStringLiteral("frmHelp") << true;
        QTest::newRow("USB information over a main window that fills the screen")
            << screen << QStringLiteral("frmAsisUSBInfo") << false;
        QTest::newRow("Find Parameter without a stored place: beside")
            << roomBeside << QStringLiteral("frmFindParam") << true;
    }
    void firstPlace() {
        QFETCH(QRect, main);
        QFETCH(QString, name);
        QFETCH(bool, beside);
        TScene s(main);
        const auto window = s.Show(name);
        const QRect mainFrame = s.main.frameGeometry();
        const QRect frame = window->frameGeometry();
        if (beside) {
            QCOMPARE(frame.topLeft(), QPoint(mainFrame.right() + 1, mainFrame.top()));
        } else {
            QCOMPARE(frame.right(), mainFrame.right() - 20);
            QCOMPARE(frame.top(), mainFrame.top() + 60);
        }
        QVERIFY(Screen().contains(frame));
    }

    // Hidden, a window's place is stored; the next one of that name opens
    // there, brought back onto the screen when the screen has shrunk since.
    void remembersItsPlace() {
        const QRect screen = Screen();
        TScene s(QRect(screen.left() + 20, screen.top() + 30, 400, 300));
        auto window = s.Show(QStringLiteral("frmTripHistory"));
        const QPoint left(screen.left() + 100, screen.top() + 150);
        window->move(left);
        window->hide();
        QCOMPARE(s.settings.StoredValue(QStringLiteral("Positions"), QStringLiteral("frmTripHistory")).toRect(),
                 QRect(left, QSize(300, 200)));
        window.reset();
        window = s.Show(QStringLiteral("frmTripHistory"), QSize(250, 150));
        QCOMPARE(window->pos(), left);
        QCOMPARE(window->size(), QSize(300, 200));

        s.settings.SetStoredValue(QStringLiteral("Positions"), QStringLiteral("frmHelp"),
                                  QRect(screen.right() + 500, screen.bottom() + 500, 300, 200));
        const auto help = s.Show(QStringLiteral("frmHelp"));
        QCOMPARE(help->frameGeometry().bottomRight(), screen.bottomRight());
        QCOMPARE(help->size(), QSize(300, 200));
    }

    // Find Parameter keeps its place itself: a place it took is kept (on
    // the screen) and nothing is stored for it here. A window not in the
    // list is left alone.
    void ownPlaceAndOthers() {
        const QRect screen = Screen();
        TScene s(QRect(screen.left() + 20, screen.top() + 30, 400, 300));
        auto find = std::make_unique<QWidget>(&s.main, Qt::Window);
        find->setObjectName(QStringLiteral("frmFindParam"));
        find->resize(300, 120);
        find->move(screen.right() - 100, screen.top() + 40);
        find->show();
        QCOMPARE(find->frameGeometry().right(), screen.right());
        QCOMPARE(find->pos().y(), screen.top() + 40);
        find->hide();
        QVERIFY(!s.settings.ContainsStored(QStringLiteral("Positions"), QStringLiteral("frmFindParam")));

        auto other = std::make_unique<QWidget>(&s.main, Qt::Window);
        other->setObjectName(QStringLiteral("frmSomethingElse"));
        other->move(screen.left() + 5, screen.top() + 6);
        other->show();
        QCOMPARE(other->pos(), QPoint(screen.left() + 5, screen.top() + 6));
    }
};

QTEST_MAIN(tst_WindowPlaces)
#include "tst_WindowPlaces.moc"
