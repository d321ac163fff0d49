#pragma once

// Parameter rows dragged from a grid of the active inverter onto the project
// tree. The rows come from a parameter group or the master view (the source
// view); the node under the mouse names the target view: a view's node that
// view, an inverter's node the inverter's property view, for the user
// inverters of the collection. Views of kind 0 to 3 take drops. On a view of
// the same inverter the rows' parameters are added to the view; on another
// inverter's the rows' values are converted for it and, after the "Copy
// Parameters" question, applied to it. The work of a drop runs from the
// deferred-call queue, outside the drag.

#include <QObject>
#include <QPointer>

#include <memory>

class QMimeData;
class QModelIndex;
class QTreeView;
class TInverter;
class TTemplate;
class TVisualGroup;
class TMainHost;
class TQvSession;

class TParamDropHandler : public QObject {
    Q_OBJECT
public:
    explicit TParamDropHandler(TQvSession& session, TMainHost& host);

    // Lets the project tree take rows (once).
    static TParamDropHandler* Install(TQvSession& session, TMainHost& host);
    static TParamDropHandler* Of(const TMainHost& host);

    // The view rows dropped on the node would go to; nullptr when none.
    TVisualGroup* TargetViewOf(const QModelIndex& node) const;
    // The view the dragged rows come from; nullptr when the drag is none
    // of ours or its view is not a parameter group or master view of the
    // active inverter.
    TVisualGroup* SourceViewOf(const QMimeData* data) const;
    // Whether rows of the drag may be dropped on the node.
    bool CanDropParamsOn(const QMimeData* data, const QModelIndex& node) const;
    // Takes the drop: the rows go to the node's view on the next turn of the
    // deferred-call queue. False when the drop is refused.
    bool DropParamsOnNode(const QMimeData* data, const QModelIndex& node);

    // The drop itself: the source view's selected parameters in a template
    // of its inverter, added to a view of the same inverter or pasted to
    // another inverter.
    void DropParams(TVisualGroup* source, TVisualGroup* target);
    // The template's parameters added to the view (the ones it has already
    // are kept), all of them selected; message 14 with the count added,
    // message 96 with the identifiers the view's inverter lacks.
    void DropTemplateOnView(TVisualGroup* view, TTemplate& templ);
    // The template converted for the inverter and, confirmed, applied to it;
    // the view is selected then.
    void PasteTemplateToInverter(TInverter* inverter, std::unique_ptr<TTemplate> templ, TVisualGroup* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The user inverter that owns the view (a view of its list or its
    // property view); nullptr when none.
    TInverter* ownerOf(const TVisualGroup* view) const;

    TQvSession& m_session;
    TMainHost& m_host;
    QPointer<QTreeView> m_tree;
    // The tree's viewport, whose drag events are watched: only compared,
    // never called (its events also come while the tree is torn down).
    const QObject* m_viewport = nullptr;
};
