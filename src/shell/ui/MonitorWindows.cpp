/*
 * Keeps one controller per main window, found by object name among its direct children, and lets
 * the static calls reach the two tool windows through it. Each window is built at its first
 * request and then reused. The controller also passes the draw-history option to the session's
 * monitor and view context, once at construction and again at each change of that option. Before
 * Install the static show and stop calls do nothing.
 */
#include "shell/ui/MonitorWindows.h"

#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/ParamMonitor.h"
#include "operation/ui/frmParamMonitor.h"
#include "common/Settings.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainHost.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/frmFindParam.h"

#include <QMainWindow>
#include <QPointer>

TMonitorWindows::TMonitorWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("MonitorWindows"));
    // Has to be set before FollowDrawHistory runs, which uses the pointer without a test.
    m_monitor = &session.DriveTools().ParamMonitor();
    // Applies the stored value now; the connection below reports later changes alone.
    FollowDrawHistory();
    if (TSettings* settings = session.Settings())
        connect(settings, &TSettings::changed, this, [this](TOptionKey key) {
            if (key == TOptionKey::UseDrawHistory)
                FollowDrawHistory();
        });
}

void TMonitorWindows::FollowDrawHistory() {
    // The monitor line views' trends: drawn by the monitor's thread, shown
    // by the views' grids.
    const bool graph = m_session.Config().Option(TOptionKey::UseDrawHistory).toBool();
    m_session.ViewContext().SetShowMonitorGraph(graph);
    m_monitor->SetShowLineGraphs(graph);
}

TfrmFindParam* TMonitorWindows::Find() {
    if (m_find)
        return m_find;
    TfrmFindParam::TContext context;
    // The guarded pointer makes the list come back empty once the operation context is gone, just
    // as it does without an active inverter.
    context.InverterViews = [op = QPointer<TOperationContext>(&m_session.Operation())] {
        QList<TVisualGroup*> views;
        if (TInverter* inv = op ? op->ActiveInverter() : nullptr)
            for (const auto& view : inv->Groups)
                views.append(view.get());
        return views;
    };
    // This callback and the next hold a bare this, which is why the destructor deletes the find
    // window.
    context.ActiveGroup = [this] {
        return m_host.ActiveGroup();
    };
    context.ShowView = [this](TVisualGroup* view) {
        m_host.SelectTreeObject(view);
    };
    m_find = new TfrmFindParam(std::move(context), m_session.Settings(), m_session.Services(),
                               m_host.HostWindow());
    return m_find;
}

TfrmParamMonitor* TMonitorWindows::MonitorWindow() {
    if (!m_monitorWindow)
        m_monitorWindow = new TfrmParamMonitor(*m_monitor, m_session.Settings(), m_host.HostWindow());
    return m_monitorWindow;
}

TMonitorWindows::~TMonitorWindows() {
    // The windows are children of the main window, not of this object. Deleting them here also
    // takes them off their parent's child list, so they are not deleted twice; a window never made
    // is null and costs nothing.
    delete m_monitorWindow;
    delete m_find;
}

TMonitorWindows* TMonitorWindows::Install(TQvSession& session, TMainHost& host) {
    if (TMonitorWindows* existing = Of(host))
        return existing;
    return new TMonitorWindows(session, host);
}

TMonitorWindows* TMonitorWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TMonitorWindows*>(QStringLiteral("MonitorWindows"),
                                                          Qt::FindDirectChildrenOnly);
}

void TMonitorWindows::ShowFind(TMainHost& host) {
    if (TMonitorWindows* w = Of(host))
        w->Find()->ShowAtStoredPosition();
}

void TMonitorWindows::ShowMonitor(TMainHost& host) {
    if (TMonitorWindows* w = Of(host)) {
        w->MonitorWindow()->show();
        // Showing alone would leave a window that is already open behind the others.
        w->m_monitorWindow->raise();
        w->m_monitorWindow->activateWindow();
    }
}

void TMonitorWindows::Stop(TMainHost& host) {
    if (TMonitorWindows* w = Of(host)) {
        // An open monitor closes as the user would close it: its log ends,
        // its place and log file are stored.
        if (w->m_monitorWindow && w->m_monitorWindow->isVisible())
            w->m_monitorWindow->close();
        // Runs even if the monitor window was never made, because the trends are drawn without it.
        w->m_monitor->StopDrawHistory();
    }
}
