#include "common/ui/DialogParent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace {

constexpr qsizetype HistoryLength = 32;

// The program's windows as they were activated, the latest first. The
// application object owns it (it follows that application's focus window
// from the moment the application exists) and it goes with it.
class TActivationHistory : public QObject {
public:
    static constexpr const char* Name = "qvActivationHistory";

    explicit TActivationHistory(QGuiApplication* app) : QObject(app) {
        setObjectName(QLatin1String(Name));
        connect(app, &QGuiApplication::focusWindowChanged, this, &TActivationHistory::NoteActivated);
    }

    QList<QPointer<QWidget>> Windows;

private:
    void NoteActivated(QWindow* window) {
        if (!window)
            return;
        QWidget* widget = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == window) {
                widget = top;
                break;
            }
        if (!widget)
            return;
        Windows.removeIf([widget](const QPointer<QWidget>& w) { return !w || w == widget; });
        Windows.prepend(widget);
        if (Windows.size() > HistoryLength)
            Windows.resize(HistoryLength);
    }
};

// The running application's history; empty without an application.
QList<QPointer<QWidget>> ActivationHistory() {
    QCoreApplication* app = QCoreApplication::instance();
    QObject* child = app ? app->findChild<QObject*>(QLatin1String(TActivationHistory::Name),
                                                    Qt::FindDirectChildrenOnly)
                         : nullptr;
    const auto* history = dynamic_cast<const TActivationHistory*>(child);
    return history ? history->Windows : QList<QPointer<QWidget>>();
}

// Gives the application object its history as soon as it exists.
void TrackActivation() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        new TActivationHistory(app);
}
Q_COREAPP_STARTUP_FUNCTION(TrackActivation)

bool CanBeParent(const QWidget* w, const QWidget* except) {
    if (!w || w == except || !w->isVisible() || w->isMinimized())
        return false;
    const Qt::WindowType type = w->windowType();
    return type != Qt::Popup && type != Qt::ToolTip && type != Qt::SplashScreen && type != Qt::Desktop;
}

bool StaysOnTop(const QWidget* w) { return w->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

// A shown stay-on-top window of the program that lies over `window`: a box
// parented to `window` would open beneath it. The one last worked in first,
// then one that was shown without being activated yet (a tool window that
// asks its first question as it opens).
QWidget* StayOnTopOver(const QWidget* window, const QWidget* except) {
    if (StaysOnTop(window))
        return nullptr;
    const QRect area = window->frameGeometry();
    const auto over = [&](const QWidget* w) {
        return w != window && CanBeParent(w, except) && StaysOnTop(w) && w->frameGeometry().intersects(area);
    };
    for (const QPointer<QWidget>& w : ActivationHistory())
        if (over(w))
            return w;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && over(w))
            return w;
    return nullptr;
}

} // namespace

QWidget* DialogParent(QWidget* fallback, const QWidget* except) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); CanBeParent(modal, except))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); CanBeParent(active, except)) {
        if (QWidget* top = StayOnTopOver(active, except))
            return top;
        return active;
    }
    for (const QPointer<QWidget>& w : ActivationHistory())
        if (CanBeParent(w, except) && StaysOnTop(w))
            return w;
    fallback = fallback ? fallback->window() : nullptr;
    if (!CanBeParent(fallback, except))
        return nullptr;
    if (QWidget* top = StayOnTopOver(fallback, except))
        return top;
    return fallback;
}

void PlaceOverActiveWindow(QWidget* dialog) {
    if (!dialog)
        return;
    QWidget* over = DialogParent(dialog->parentWidget(), dialog);
    if (!over || !over->windowHandle())
        return;
    dialog->winId(); // the platform window the transient parent is set on
    if (QWindow* window = dialog->windowHandle(); window && window != over->windowHandle())
        window->setTransientParent(over->windowHandle());
}
