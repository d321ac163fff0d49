#pragma once

// What the main window's action states read beside the tree's selection:
// the shown parameter view (its kind and whether a row of it is selected)
// and the active inverter's on-line monitor line (whether a row of it is
// selected). The watch fills those parts of the action context and follows
// the objects it read them from: a row selected or unselected in either
// view updates the actions at once.
//
// It also brings the whole update (actions, tree, control bar, a pending
// trouble report) when something else the states read changes, once on the
// next turn of the event loop however many changes came: the project (opened,
// loaded, kept, saved, modified, closed), its inverters and lines, the active
// inverter and its mode, run state, values, name and connection, and the
// clipboard. Nothing is polled.

#include <QObject>
#include <QPointer>

class QItemSelectionModel;
class TMainHost;
class TMainServices;
class TProjectWorkflow;
class TQvSession;
class TInverter;
class TInverterNotifier;
class TVisualGroup;
struct TActionContext;

class TMainActionWatch : public QObject {
    Q_OBJECT
public:
    // Follows the project workflow's changes; the services tell when the
    // program closes (no update is queued then).
    TMainActionWatch(TProjectWorkflow& projects, TMainServices& services, TMainHost& host);
    ~TMainActionWatch() override;

    static TMainActionWatch* Install(TQvSession& session, TMainHost& host);
    static TMainActionWatch* Of(const TMainHost& host);

    // The view's and the monitor line's parts of the context (c.OnLineBar
    // set before): View, ViewKind, ViewSelection, MonitorSelection.
    static void Fill(TActionContext& c, const TVisualGroup* view, const TInverter* active);
    // Fill, and from now on follow the view and the inverter.
    void FillAndFollow(TActionContext& c, TVisualGroup* view, TInverter* active);
    // The whole update on the next turn of the event loop (once for any
    // number of calls before it).
    void QueueUpdate();

private:
    void selectionMoved();

    TMainServices& m_services;
    TMainHost& m_host;
    // What the states were last read from; the pointers count only while
    // the guards live (a view's selection goes with it, the notifier with
    // its inverter).
    TVisualGroup* m_view = nullptr;
    QPointer<QItemSelectionModel> m_viewSelection;
    TInverter* m_inverter = nullptr;
    QPointer<TInverterNotifier> m_notifier;
    QPointer<QItemSelectionModel> m_monitorSelection;
    bool m_onLineBar = false;
    bool m_viewSelected = false;
    bool m_monitorSelected = false;
    bool m_updateQueued = false;
};
