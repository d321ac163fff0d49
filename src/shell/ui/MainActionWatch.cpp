/*
 * Keeps the main window's action states current by two routes. Signals of the project workflow,
 * the clipboard and the active inverter's notifier go through QueueUpdate, which gathers them into
 * one later call of mainActionsUpdate. Selection changes go to selectionMoved, which calls
 * UpdateMainActions directly, and only when a remembered answer has changed. FillAndFollow serves
 * both routes: it fills the context, remembers the answers and moves the connections to the
 * objects it just read. Until its first call only the project and the clipboard are followed.
 */
#include "shell/ui/MainActionWatch.h"

#include "common/MainServices.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "project/ProductionLine.h"
#include "shell/MainActionStates.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "views/VisualGroup.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QMainWindow>

namespace {

const QString WatchName = QStringLiteral("MainActionWatch");

bool HasSelectedParam(const TVisualGroup* view) { return view && view->FirstSelectedParam(); }

// Counts a selected row by its entry alone, where HasSelectedParam needs a parameter.
bool HasSelectedRow(const TVisualGroup* view) { return view && view->FirstSelectedEntry(); }

} // namespace

TMainActionWatch::TMainActionWatch(TProjectWorkflow& projects, TMainServices& services, TMainHost& host)
    : QObject(host.HostWindow()), m_services(services), m_host(host) {
    setObjectName(WatchName);
    // Queued for all of these, so the states are read on a later turn of the event loop and not
    // from inside the code that emits the signal.
    connect(&projects, &TProjectWorkflow::activeInverterChanged, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectClosed, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectOpened, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectLoaded, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectKept, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectSaved, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::projectModifiedChanged, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::inverterAdded, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::inverterRemoving, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::lineAdded, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::lineRemoving, this, &TMainActionWatch::QueueUpdate);
    connect(&projects, &TProjectWorkflow::troubleReportRequested, this, &TMainActionWatch::QueueUpdate);
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &TMainActionWatch::QueueUpdate);
}

TMainActionWatch::~TMainActionWatch() = default;

TMainActionWatch* TMainActionWatch::Install(TQvSession& session, TMainHost& host) {
    if (TMainActionWatch* existing = Of(host))
        return existing;
    return new TMainActionWatch(session.Projects(), session.Services(), host);
}

TMainActionWatch* TMainActionWatch::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TMainActionWatch*>(WatchName, Qt::FindDirectChildrenOnly);
}

void TMainActionWatch::Fill(TActionContext& c, const TVisualGroup* view, const TInverter* active) {
    c.View = view != nullptr;
    c.ViewKind = view ? int(view->Kind) : -1;
    c.ViewSelection = HasSelectedParam(view);
    // While c.OnLineBar is false, a row selected in the monitor line does not count and the line
    // is not looked at.
    c.MonitorSelection = c.OnLineBar && active && HasSelectedRow(active->MonitorLineGroup.get());
}

void TMainActionWatch::FillAndFollow(TActionContext& c, TVisualGroup* view, TInverter* active) {
    Fill(c, view, active);
    // The answers just given out become the baseline that selectionMoved compares with.
    m_onLineBar = c.OnLineBar;
    m_viewSelected = c.ViewSelection;
    m_monitorSelected = c.MonitorSelection;

    QItemSelectionModel* viewSelection = view ? view->SelectionModel() : nullptr;
    // Called again with the same view, this leaves the connection alone; connecting each time
    // would run selectionMoved several times for one change. An old model that has been deleted
    // reads as null here and has no connections left to remove.
    if (m_viewSelection != viewSelection) {
        if (m_viewSelection)
            disconnect(m_viewSelection, nullptr, this, nullptr);
        m_viewSelection = viewSelection;
        if (viewSelection)
            connect(viewSelection, &QItemSelectionModel::selectionChanged, this, &TMainActionWatch::selectionMoved);
    }
    m_view = view;

    TInverterNotifier* notifier = active ? active->Notifier() : nullptr;
    if (m_notifier != notifier) {
        if (m_notifier)
            disconnect(m_notifier, nullptr, this, nullptr);
        m_notifier = notifier;
        if (notifier) {
            for (auto signal : {&TInverterNotifier::ValuesChanged, &TInverterNotifier::Renamed,
                                &TInverterNotifier::ConnectionChanged})
                connect(notifier, signal, this, &TMainActionWatch::QueueUpdate);
            connect(notifier, &TInverterNotifier::OnLineModeChanged, this, &TMainActionWatch::QueueUpdate);
            connect(notifier, &TInverterNotifier::RunStateChanged, this, &TMainActionWatch::QueueUpdate);
            // Freed, the inverter takes its monitor line along: nothing of
            // it is read from then on.
            connect(notifier, &TInverterNotifier::Destroying, this, [this] {
                m_inverter = nullptr;
                if (m_monitorSelection)
                    disconnect(m_monitorSelection, nullptr, this, nullptr);
                m_monitorSelection = nullptr;
                QueueUpdate();
            });
        }
    }
    // Remembered only with a notifier: its Destroying signal is what clears this plain pointer,
    // which would otherwise outlive the inverter.
    m_inverter = notifier ? active : nullptr;
    QItemSelectionModel* monitorSelection =
        m_inverter && m_inverter->MonitorLineGroup ? m_inverter->MonitorLineGroup->SelectionModel() : nullptr;
    if (m_monitorSelection != monitorSelection) {
        if (m_monitorSelection)
            disconnect(m_monitorSelection, nullptr, this, nullptr);
        m_monitorSelection = monitorSelection;
        if (monitorSelection)
            connect(monitorSelection, &QItemSelectionModel::selectionChanged, this,
                    &TMainActionWatch::selectionMoved);
    }
}

// The plain view and inverter pointers are read only while the guarded selection models live, and
// a view marked Destroying counts as none. For example, clearing the last selected parameter row
// turns viewSelected from true to false, which updates the actions.
void TMainActionWatch::selectionMoved() {
    // Only a change of what the states read updates them (a selection
    // moving from row to row changes nothing).
    const TVisualGroup* view = m_viewSelection && !m_view->Destroying ? m_view : nullptr;
    const TVisualGroup* line = m_monitorSelection && m_inverter ? m_inverter->MonitorLineGroup.get() : nullptr;
    const bool viewSelected = HasSelectedParam(view);
    // The same condition as in Fill, with the remembered OnLineBar; a different one would make the
    // comparison below see changes where there are none.
    const bool monitorSelected = m_onLineBar && HasSelectedRow(line);
    if (viewSelected != m_viewSelected || monitorSelected != m_monitorSelected) {
        // Stored before the host is called, so a selection signal during that call is compared
        // with the new answers.
        m_viewSelected = viewSelected;
        m_monitorSelected = monitorSelected;
        if (!m_services.Closing)
            m_host.UpdateMainActions();
    }
}

void TMainActionWatch::QueueUpdate() {
    // Several changes in one turn (a mode change and its request) update
    // the actions once.
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    // With this object as the context, the pending call is dropped when the watch is deleted
    // first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the update, so a change made by the update itself queues another turn
            // instead of being lost.
            m_updateQueued = false;
            // Closing is read when the call runs, as it may have been set since the call was
            // queued.
            if (!m_services.Closing)
                m_host.mainActionsUpdate();
        },
        Qt::QueuedConnection);
}
