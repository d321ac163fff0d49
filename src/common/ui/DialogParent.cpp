#include "common/ui/DialogParent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>
#include <QWindow>

namespace {

// The program's windows as they were activated, the latest first.
QList<QPointer<QWidget>>& ActivationHistory() {
    static QList<QPointer<QWidget>> history;
    return history;
}

constexpr qsizetype HistoryLength = 32;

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
    QList<QPointer<QWidget>>& history = ActivationHistory();
    history.removeIf([widget](const QPointer<QWidget>& w) { return !w || w == widget; });
    history.prepend(widget);
    if (history.size() > HistoryLength)
        history.resize(HistoryLength);
}

// Follows which window the user works in from the moment the application
// object exists.
void TrackActivation() {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        QObject::connect(app, &QGuiApplication::focusWindowChanged, app, &NoteActivated);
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
