/*
 * Places a fixed set of top-level windows on their first show and stores their places on hide. The
 * application's event filter drives both: a first Show leads to Place, a later Hide to Remember.
 * Stored positions are those of the frame while sizes are those of the client area, so Place
 * converts between the two, taking the main window's frame as the model.
 */
#include "shell/ui/WindowPlaces.h"

#include "common/Settings.h"
#include "common/WindowPlacement.h"
#include "common/ui/LayoutUtils.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <array>

namespace {

const QString PlacesGroup = QStringLiteral("Positions");

struct RPlacedWindow {
    const char* Name;
    bool OwnPlace; // the window stores its place itself
};

constexpr std::array<RPlacedWindow, 7> PlacedWindows{{
    {"frmFindParam", true},
    {"frmHelp", false},
    {"frmTripHistory", false},
    {"frmAsisUSBInfo", false},
    {"frmKT63Operator", false},
    {"frmExpressionMonitor", false},
    {"frmTest", false},
}};

// Null means the window is not in the table; the callers then leave it alone.
const RPlacedWindow* PlacedWindow(const QString& name) {
    for (const RPlacedWindow& w : PlacedWindows)
        if (name == QLatin1String(w.Name))
            return &w;
    return nullptr;
}

} // namespace

TWindowPlaces::TWindowPlaces(QWidget* main, std::function<TSettings*()> settings)
    : QObject(main), m_main(main), m_settings(std::move(settings)) {
    setObjectName(QStringLiteral("WindowPlaces"));
    QCoreApplication::instance()->installEventFilter(this);
}

TWindowPlaces::~TWindowPlaces() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

QString TWindowPlaces::PlaceKey(const QWidget* window) { return window->objectName(); }

bool TWindowPlaces::Places(const QString& objectName) { return PlacedWindow(objectName) != nullptr; }

void TWindowPlaces::Place(QWidget* window) {
    const RPlacedWindow* row = PlacedWindow(window->objectName());
    if (!row || !m_main)
        return;
    // A frame as the main window's: the windows are placed by their frames,
    // and a window not yet framed is moved by its client area.
    const QRect mainFrame = m_main->frameGeometry();
    // With the main frame at (100,100) sized 816x639 and its client area at (108,131) sized
    // 800x600, margin is (8,31) and frameExtra 16x39.
    const QPoint margin = m_main->geometry().topLeft() - mainFrame.topLeft();
    const QSize frameExtra = mainFrame.size() - m_main->geometry().size();
    QSize client = window->size();
    QRect frame;
    TSettings* settings = m_settings ? m_settings() : nullptr;
    const QRect stored =
        !row->OwnPlace && settings ? settings->StoredValue(PlacesGroup, PlaceKey(window)).toRect() : QRect();
    // A missing entry reads as an empty rectangle and falls through to the branches below.
    if (!stored.isEmpty()) {
        client = stored.size().expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
        frame = QRect(stored.topLeft(), client + frameExtra);
    } else if (row->OwnPlace && window->testAttribute(Qt::WA_Moved)) {
        // The window was already moved before this show, so its position is kept and only fitted
        // to the screen.
        frame = QRect(window->pos(), client + frameExtra);
    } else {
        TMonitorInfo screen;
        const QRect work = GetMonitorInfoForRect(mainFrame, screen) ? screen.WorkArea : mainFrame;
        frame = PlaceBeside(mainFrame, client + frameExtra, work);
    }
    TMonitorInfo screen;
    if (GetMonitorInfoForRect(frame, screen))
        frame = FitToWorkArea(frame, screen.WorkArea);
    client = (frame.size() - frameExtra).expandedTo(window->minimumSize());
    if (client != window->size())
        window->resize(client);
    // A window whose frame is not known yet is moved by its client area:
    // it is placed as if its frame were as the main window's.
    const bool frameKnown = window->frameGeometry() != window->geometry();
    // With a margin of (8,31), a frame meant for (50,40) is then reached by moving to (58,71).
    const bool byClientArea = window->testAttribute(Qt::WA_WState_Created) && !frameKnown;
    window->move(byClientArea ? frame.topLeft() + margin : frame.topLeft());
}

void TWindowPlaces::Remember(const QWidget* window) const {
    const RPlacedWindow* row = PlacedWindow(window->objectName());
    TSettings* settings = m_settings ? m_settings() : nullptr;
    if (!row || row->OwnPlace || !settings)
        return;
    // pos() includes the frame and size() does not; Place relies on this pairing when it adds
    // frameExtra to the stored size.
    settings->SetStoredValue(PlacesGroup, PlaceKey(window), QRect(window->pos(), window->size()));
}

bool TWindowPlaces::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::Hide)
        return false;
    auto* window = qobject_cast<QWidget*>(watched);
    if (!window || !window->isWindow() || window == m_main || !Places(window->objectName()))
        return false;
    if (type == QEvent::Show) {
        // Only the first show places a window; shown again, it stays where the user left it.
        if (!m_placed.contains(window)) {
            m_placed.insert(window);
            // A new window may get the address of a destroyed one and would otherwise count as
            // already placed.
            connect(window, &QObject::destroyed, this, [this, window] { m_placed.remove(window); });
            Place(window);
        }
    } else if (m_placed.contains(window)) {
        Remember(window);
    }
    // The event is only observed, so it must still reach the window.
    return false;
}
