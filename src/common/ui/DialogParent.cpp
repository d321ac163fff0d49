#include "common/ui/DialogParent.h"

#include <QApplication>
#include <QCoreApplication>
#include <QList>
#include <QPointer>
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

} // namespace

QWidget* DialogParent(QWidget* fallback, const QWidget* except) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return nullptr;
    if (QWidget* modal = QApplication::activeModalWidget(); CanBeParent(modal, except))
        return modal;
    if (QWidget* active = QApplication::activeWindow(); CanBeParent(active, except))
        return active;
    for (const QPointer<QWidget>& w : ActivationHistory())
        if (CanBeParent(w, except) && StaysOnTop(w))
            return w;
    fallback = fallback ? fallback->window() : nullptr;
    return CanBeParent(fallback, except) ? fallback : nullptr;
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
