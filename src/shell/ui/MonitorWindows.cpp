#include "shell/ui/MonitorWindows.h"

#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/ParamMonitor.h"
#include "operation/ui/frmParamMonitor.h"
#include "shell/QvSession.h"
#include "shell/ui/frmMain.h"
#include "views/ViewServices.h"
#include "views/VisualGroup.h"
#include "views/ui/frmFindParam.h"

TMonitorWindows::TMonitorWindows(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("MonitorWindows"));
    TfrmFindParam::TContext context;
    context.InverterViews = [] {
        QList<TVisualGroup*> views;
        if (TInverter* inv = Operation().ActiveInverter())
            for (const auto& view : inv->Groups)
                views.append(view.get());
        return views;
    };
    context.ActiveGroup = [this] { return m_main.ActiveGroup(); };
    context.ShowView = [this](TVisualGroup* view) { m_main.SelectTreeObject(view); };
    TQvSession& session = main.Session();
    m_find = new TfrmFindParam(std::move(context), session.Settings(), &main);
    m_monitor = std::make_unique<TParamMonitor>(session.Inverters(), &main.ParamMonitorIdents);
    m_monitorWindow = new TfrmParamMonitor(*m_monitor, session.Settings(), &main);
    const bool graph = main.DialogSetting(TOptionKey::UseDrawHistory).toBool();
    ViewServices().ShowMonitorGraph = graph;
    m_monitor->SetShowLineGraphs(graph);
    connect(&session, &TQvSession::inverterAdded, m_monitor.get(), &TParamMonitor::InverterAdded);
}

TMonitorWindows::~TMonitorWindows() {
    delete m_monitorWindow;
    m_monitor.reset();
    delete m_find;
}

TMonitorWindows* TMonitorWindows::Install(TfrmMain& main) {
    if (TMonitorWindows* existing = Of(main))
        return existing;
    return new TMonitorWindows(main);
}

TMonitorWindows* TMonitorWindows::Of(const TfrmMain& main) {
    return main.findChild<TMonitorWindows*>(QStringLiteral("MonitorWindows"), Qt::FindDirectChildrenOnly);
}

void TMonitorWindows::ShowFind(TfrmMain& main) {
    if (TMonitorWindows* w = Of(main))
        w->m_find->ShowAtStoredPosition();
}

void TMonitorWindows::ShowMonitor(TfrmMain& main) {
    if (TMonitorWindows* w = Of(main)) {
        w->m_monitorWindow->show();
        w->m_monitorWindow->raise();
        w->m_monitorWindow->activateWindow();
    }
}

void TMonitorWindows::Stop(TfrmMain& main) {
    if (TMonitorWindows* w = Of(main))
        w->m_monitor->StopDrawHistory();
}
