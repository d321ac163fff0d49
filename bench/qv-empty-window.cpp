// qv-empty-window: the smallest Qt Widgets program with a main window. It shows
// the window and quits once the first show has been handled, so that
// qv-startup-bench can weigh the program's own start-up against Qt's.

#include <QApplication>
#include <QMainWindow>
#include <QTimer>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.resize(1024, 700);
    window.show();
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    return app.exec();
}
