#include "views/ViewContext.h"

#include "common/MainServices.h"
#include "views/VisualGroup.h"

#include <QMetaMethod>

TViewContext::TViewContext(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

// Nobody listens to the idle services and they have no prompt: lines go to
// the debug output and questions take their default answers.
TViewContext::TViewContext(TIdleTag)
    : m_idleServices(std::make_unique<TMainServices>()), m_services(*m_idleServices), m_idle(true) {
}

// Views may outlive their context (a window that keeps a template view goes
// after the session): they are let go of it first.
TViewContext::~TViewContext() {
    // The live views that ask this context ask the idle one from now on.
    const QList<TVisualGroup*> views = m_liveViews;
    for (TVisualGroup* view : views)
        view->SetContext(nullptr);
}

TViewContext& TViewContext::Idle() {
    static TViewContext idle{TIdleTag{}};
    return idle;
}

void TViewContext::SetSettings(TSettings* settings) {
    if (!m_idle)
        m_settings = settings;
}

void TViewContext::SetActiveInverter(const TParamOwner* inverter) {
    if (!m_idle)
        m_activeInverter = inverter;
}

void TViewContext::SetHost(TViewHost* host) {
    if (!m_idle)
        m_host = host;
}

void TViewContext::SetCompareMode(bool on) {
    if (m_idle || m_compareMode == on)
        return;
    m_compareMode = on;
    emit CompareModeChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetHintDebugMode(bool on) {
    if (m_idle || m_hintDebugMode == on)
        return;
    m_hintDebugMode = on;
    emit HintDebugModeChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetShowMonitorGraph(bool on) {
    if (m_idle || m_showMonitorGraph == on)
        return;
    m_showMonitorGraph = on;
    emit ShowMonitorGraphChanged(on);
    emit SwitchesChanged();
}

void TViewContext::SetActiveGroup(TVisualGroup* view) {
    if (m_idle || m_activeGroup == view)
        return;
    m_activeGroup = view;
    emit ActiveGroupChanged(view);
    emit SwitchesChanged();
}

void TViewContext::SetCompareGroup(TVisualGroup* view) {
    if (m_idle || m_compareGroup == view)
        return;
    m_compareGroup = view;
    emit CompareGroupChanged(view);
    emit SwitchesChanged();
}

void TViewContext::SetComparedColumns(const QList<int>& columns) {
    if (m_idle || m_comparedColumns == columns)
        return;
    m_comparedColumns = columns;
    emit ComparedColumnsChanged();
    emit SwitchesChanged();
}

bool TViewContext::FollowsColumnMoves() const {
    return isSignalConnected(QMetaMethod::fromSignal(&TViewContext::ColumnsMoved));
}
