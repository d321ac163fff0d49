#pragma once

// Where the main window's tool windows open. The first show of a tool
// window (Find Parameter, Help, Error History, USB information, the keypad,
// the expression monitor, the protocol test) puts it where it was when it
// was last hidden, or, the first time, beside the main window (over it
// where the screen has no room beside it), and always wholly on the screen
// it lands on. Its place is stored when it is hidden, under the key group
// "Positions" with the window's object name; a window that stores its place
// itself (Find Parameter) is only kept on the screen.
//
// It watches the show and hide events of every window of the application
// (an event filter of the application), so that windows made when first
// needed are placed as well.

#include <QObject>
#include <QRect>
#include <QSet>

#include <functional>

class QWidget;
class TSettings;

class TWindowPlaces : public QObject {
    Q_OBJECT
public:
    // `main`: the main window, beside which the windows open; `settings`
    // answers where their places are kept (nullptr: nowhere).
    TWindowPlaces(QWidget* main, std::function<TSettings*()> settings);
    ~TWindowPlaces() override;

    // The key (group "Positions") of a window's place: its object name.
    static QString PlaceKey(const QWidget* window);
    // Whether a window of that object name is placed here.
    static bool Places(const QString& objectName);

    // Puts the window at its place now (done by its first show).
    void Place(QWidget* window);
    // Stores the window's place (done when it is hidden).
    void Remember(const QWidget* window) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_main;
    std::function<TSettings*()> m_settings;
    QSet<const QWidget*> m_placed;
};
