/*
 * Keeps the switches and pointers that the views share and announces changes of the switches.
 * Their setters follow one pattern: an equal value returns at once, a new one is stored, then its
 * own signal goes out, then SwitchesChanged. Settings, active inverter and host are plain
 * assignments without a signal.
 */
#include "views/ViewContext.h"

#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QMetaMethod>

TViewContext::TViewContext(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

// Views may outlive their context (a window that keeps a template view goes
// after the session): they are let go of it first.
TViewContext::~TViewContext() {
    // The live views that ask this context ask nobody from now on; they
    // only go.
    const QList<TVisualGroup*> views = m_liveViews;
    // The loop runs over a copy, so a view that leaves m_liveViews meanwhile does not disturb it.
    for (TVisualGroup* view : views)
        view->ContextGone();
}

void TViewContext::SetSettings(TSettings* settings) {
    m_settings = settings;
}

void TViewContext::SetActiveInverter(const TParamOwner* inverter) {
    m_activeInverter = inverter;
}

void TViewContext::SetHost(TViewHost* host) {
    m_host = host;
}

// The field is set before the signals, so a slot that asks the context sees the new value; the
// early return stops slots that set the same value from looping.
void TViewContext::SetCompareMode(bool on) {
    if (m_compareMode == on)
        return;
    m_compareMode = on;
    emit CompareModeChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetHintDebugMode(bool on) {
    if (m_hintDebugMode == on)
        return;
    m_hintDebugMode = on;
    emit HintDebugModeChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetShowMonitorGraph(bool on) {
    if (m_showMonitorGraph == on)
        return;
    m_showMonitorGraph = on;
    emit ShowMonitorGraphChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetActiveGroup(TVisualGroup* view) {
    if (m_activeGroup == view)
        return;
    m_activeGroup = view;
    emit ActiveGroupChanged(view);
    emit SwitchesChanged();
}

void TViewContext::SetCompareGroup(TVisualGroup* view) {
    if (m_compareGroup == view)
        return;
    m_compareGroup = view;
    emit CompareGroupChanged(view);
    emit SwitchesChanged();
}

void TViewContext::SetComparedColumns(const QList<int>& columns) {
    if (m_comparedColumns == columns)
        return;
    m_comparedColumns = columns;
    emit ComparedColumnsChanged();
    emit SwitchesChanged();
}

// Counts connections to the signal; it emits nothing.
bool TViewContext::FollowsColumnMoves() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TViewContext::ColumnsMoved));
}
