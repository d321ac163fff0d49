#pragma once

// What a parameter view asks of the program around it, and what it tells.
//
// The context answers the views' questions: the settings store (column
// widths, the column layout, the grid lines, the read-only mode), the
// inverter the commands act on, and the switches the user sets in the main
// window (compare mode and its source, the compared columns, the monitor
// graph, the debug hints) together with the view shown in the view holder.
// The context owns those switches and announces each change by a signal, so
// that views and windows follow them instead of reading shared state.
//
// The views reach the user (status line, boxes, the deferred-call queue)
// through the services the context is made with.
//
// Window work (the view holder, the parameter help, the main actions) is
// asked of the host the window side hands in (TViewHost); without one the
// views show their own grids and the help and actions do nothing.
//
// What a view tells (it is going, its columns were moved, a compared column
// was toggled) is a signal whoever cares connects to.
//
// The session owns the program's context and hands it to the views it and
// its inverters and project make; tests make their own. Every view is made
// with its context.
//
// Main thread only.

#include "common/TViewNodeHandler.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <memory>

class TInvParam;
class TMainServices;
class TParamOwner;
class TSettings;
class TVisualGroup;

// The window side's part of the views: the main window implements it.
class TViewHost {
public:
    virtual ~TViewHost() = default;
    // Shows the view in the view holder (creating its grid there first), or
    // hides it there.
    virtual void ShowInHolder(TVisualGroup* view, bool show) = 0;
    // Whether the help index gives the parameter a page (its name cell then
    // shows the help mark), and opening that page.
    virtual bool HasParamHelp(const TInvParam* /*param*/) const { return false; }
    virtual void ShowParamHelp(TInvParam* /*param*/) {}
    // Runs a main action by name (a key of the monitor line view, a press
    // in it, Escape in a template view): triggered while enabled;
    // "UpdateMainActions" recomputes the action states.
    virtual void RunMainAction(const char* action) = 0;
};

class TViewContext : public QObject {
    Q_OBJECT
public:
    // `services` outlive the context.
    explicit TViewContext(TMainServices& services, QObject* parent = nullptr);
    ~TViewContext() override;

    // The services through which the views reach the user.
    TMainServices& Services() const { return m_services; }

    // --- Questions ------------------------------------------------------------------
    // The settings store; nullptr: the built-in default widths, grid lines
    // shown, parameters editable.
    virtual TSettings* Settings() const { return m_settings; }
    void SetSettings(TSettings* settings);
    // The inverter selected in the project tree (the one commands act on).
    virtual const TParamOwner* ActiveInverter() const { return m_activeInverter; }
    void SetActiveInverter(const TParamOwner* inverter);

    // The window side; nullptr while there is no main window.
    TViewHost* Host() const { return m_host; }
    void SetHost(TViewHost* host);
    bool HasParamHelp(const TInvParam* param) const { return m_host && m_host->HasParamHelp(param); }

    // --- Switches (each change announced) ---------------------------------------------
    bool CompareMode() const { return m_compareMode; }
    void SetCompareMode(bool on);
    bool HintDebugMode() const { return m_hintDebugMode; }
    void SetHintDebugMode(bool on);
    bool ShowMonitorGraph() const { return m_showMonitorGraph; }
    void SetShowMonitorGraph(bool on);
    // The view shown in the view holder, and the compare source.
    TVisualGroup* ActiveGroup() const { return m_activeGroup; }
    void SetActiveGroup(TVisualGroup* view);
    TVisualGroup* CompareGroup() const { return m_compareGroup; }
    void SetCompareGroup(TVisualGroup* view);
    // The value columns that take part in a comparison (header ids 3..5 and
    // 73..75; kept between runs as setting 245).
    const QList<int>& ComparedColumns() const { return m_comparedColumns; }
    void SetComparedColumns(const QList<int>& columns);

    // Tells of a view (emitted by the view).
    void TellViewDestroyed(TVisualGroup* view) { emit ViewDestroyed(view); }
    void TellColumnsMoved(TVisualGroup* view) { emit ColumnsMoved(view); }
    void TellComparedColumnToggled(TVisualGroup* view, int headerId) {
        emit ComparedColumnToggled(view, headerId);
    }
    // Whether anyone follows the moved columns (else a move stores nothing).
    bool FollowsColumnMoves() const;

    // The handlers of the project tree's nodes of the objects these views
    // belong to (the project, its production lines and inverters).
    TViewNodeHandlers& NodeHandlers() { return m_nodeHandlers; }

    // The live views that ask this context, in the order they joined it
    // (each view joins as it is made and leaves as it goes). Views that
    // outlive the context are let go of it.
    const QList<TVisualGroup*>& LiveViews() const { return m_liveViews; }
    void AddLiveView(TVisualGroup* view) { m_liveViews.append(view); }
    void RemoveLiveView(TVisualGroup* view) { m_liveViews.removeOne(view); }

    // The grids of this context's views by the number their drags name them
    // with: a drop finds the grid a drag of rows came from. A grid joins as
    // it is made and leaves as it goes.
    void AddDragSource(quint64 id, QObject* grid) { m_dragSources.insert(id, grid); }
    void RemoveDragSource(quint64 id) { m_dragSources.remove(id); }
    QObject* DragSource(quint64 id) const { return m_dragSources.value(id, nullptr); }

signals:
    void CompareModeChanged(bool on);
    void HintDebugModeChanged(bool on);
    void ShowMonitorGraphChanged(bool on);
    void ActiveGroupChanged(TVisualGroup* view);
    void CompareGroupChanged(TVisualGroup* view);
    void ComparedColumnsChanged();
    // Any switch above changed (a grid repaints).
    void SwitchesChanged();

    // A view is being destroyed: the windows forget it.
    void ViewDestroyed(TVisualGroup* view);
    // The user moved a column of a view: its layout is stored and applied
    // to every parameter view (emitted from the deferred-call queue).
    void ColumnsMoved(TVisualGroup* view);
    // A compare glyph in a header was clicked and its column toggled in the
    // compared columns: they are stored.
    void ComparedColumnToggled(TVisualGroup* view, int headerId);

private:
    TMainServices& m_services;
    TSettings* m_settings = nullptr;
    const TParamOwner* m_activeInverter = nullptr;
    TViewHost* m_host = nullptr;
    bool m_compareMode = false;
    bool m_hintDebugMode = false;
    bool m_showMonitorGraph = false;
    TVisualGroup* m_activeGroup = nullptr;
    TVisualGroup* m_compareGroup = nullptr;
    QList<int> m_comparedColumns;
    TViewNodeHandlers m_nodeHandlers;
    QList<TVisualGroup*> m_liveViews;
    QHash<quint64, QObject*> m_dragSources;
};
