/*
 * Takes parameter rows dragged from a view and dropped on a node of the project tree. An event
 * filter on the tree's viewport answers the drag events; a drop is checked, then queued, so that
 * the copying runs after the drag has ended. DropParams gathers the selected source rows in a
 * template. Within one inverter the rows are added to the target view and selected; for another
 * inverter the template is converted, confirmed by the user and applied. Views and inverters are
 * checked for membership in the session's user inverters before use.
 */
#include "shell/ui/ParamDropHandler.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/CopyPasteConfirmation.h"
#include "project/ParamFilters.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "project/ui/ParamRowsDrag.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "views/VisualGroup.h"

#include <QDropEvent>
#include <QMainWindow>
#include <QMimeData>
#include <QTreeView>

namespace {
// Set by the constructor and searched by Of, so both must use the same name for Install to find an
// existing handler.
const QString HandlerName = QStringLiteral("ParamDropHandler");
}

TParamDropHandler::TParamDropHandler(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host),
      m_tree(host.HostWindow()->findChild<QTreeView*>(QStringLiteral("tvView"))) {
    setObjectName(HandlerName);
    // The tree moves inverter nodes itself; rows are taken here, before it
    // sees them.
    if (m_tree) {
        // Item views receive drag and drop events on their viewport, so a filter on the tree
        // itself would miss them.
        m_tree->viewport()->installEventFilter(this);
        m_viewport = m_tree->viewport();
    }
}

TParamDropHandler* TParamDropHandler::Install(TQvSession& session, TMainHost& host) {
    if (TParamDropHandler* existing = Of(host))
        return existing;
    return new TParamDropHandler(session, host);
}

TParamDropHandler* TParamDropHandler::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TParamDropHandler*>(HandlerName,
                                                            Qt::FindDirectChildrenOnly);
}

// Compares addresses without reading through the given pointer, and covers the property group as
// well as the listed groups. Null means the view belongs to no user inverter.
TInverter* TParamDropHandler::ownerOf(const TVisualGroup* view) const {
    TInverterCollection* inverters = m_session.Inverters();
    if (!view || !inverters)
        return nullptr;
    for (TInverter* inv : inverters->UserInverters()) {
        if (inv->PropertyGroup.get() == view)
            return inv;
        for (const auto& group : inv->Groups)
            if (group.get() == view)
                return inv;
    }
    return nullptr;
}

TVisualGroup* TParamDropHandler::TargetViewOf(const QModelIndex& node) const {
    TVisualGroup* view = nullptr;
    const TTreeNode object = TreeNodeObject(node);
    switch (object.Kind()) {
    case ETreeNodeKind::View:
        view = object.As<TVisualGroup>();
        break;
    // An inverter node stands for its property group. The inverter is looked up in the user list
    // before it is read.
    case ETreeNodeKind::Inverter:
        if (TInverter* inv = object.As<TInverter>();
            inv && m_session.Inverters() && m_session.Inverters()->UserInverters().contains(inv))
            view = inv->PropertyGroup.get();
        break;
    default:
        break;
    }
    // Drops a view that belongs to no user inverter, so a non-null result has an owner.
    return ownerOf(view) ? view : nullptr;
}

TVisualGroup* TParamDropHandler::SourceViewOf(const QMimeData* data) const {
    TVisualGroup* view = TParamRowsDrag::SourceView(data, m_session.Projects().ActiveInverter());
    // Rows can be taken from parameter group and master views; a drag from another kind of view
    // counts as having no source.
    return view && (view->Kind == evgParamGroup || view->Kind == evgMaster) ? view : nullptr;
}

bool TParamDropHandler::CanDropParamsOn(const QMimeData* data, const QModelIndex& node) const {
    const TVisualGroup* target = TargetViewOf(node);
    // The comparison relies on the order of the kind enumeration: a kind placed after
    // evgProperties is refused as a target.
    return target && target->Kind <= evgProperties && target->Inverter && SourceViewOf(data);
}

bool TParamDropHandler::DropParamsOnNode(const QMimeData* data, const QModelIndex& node) {
    // Checked again here because the drop is judged by its own position, not by the answer given
    // to the last move.
    if (!m_session.Project() || !CanDropParamsOn(data, node))
        return false;
    TVisualGroup* source = SourceViewOf(data);
    TVisualGroup* target = TargetViewOf(node);
    // The copy may ask the user: not inside the drag, which holds the mouse.
    const TCallGuard sourceAlive = TCallGuard::Of(source);
    m_session.Services().QueueProc(
        this,
        [this, source, target, sourceAlive](QObject*) {
            if (sourceAlive.Alive())
                DropParams(source, target);
        },
        TCallGuard::Of(target));
    return true;
}

void TParamDropHandler::DropParams(TVisualGroup* source, TVisualGroup* target) {
    // The owners are looked up afresh, since the project may have changed between the drop and
    // this call.
    TInverter* sourceInverter = ownerOf(source);
    TInverter* targetInverter = ownerOf(target);
    if (!sourceInverter || !targetInverter || !m_session.Project())
        return;
    std::unique_ptr<TTemplate> templ = TTemplate::Create(nullptr, sourceInverter);
    templ->AddSelectedParams(source);
    // Inside one inverter only the view's rows change, as no template is applied; between
    // inverters the template is applied to the target.
    if (targetInverter == sourceInverter)
        DropTemplateOnView(target, *templ);
    else
        PasteTemplateToInverter(targetInverter, std::move(templ), target);
}

void TParamDropHandler::DropTemplateOnView(TVisualGroup* view, TTemplate& templ) {
    TInverter* inverter = ownerOf(view);
    if (!inverter)
        return;
    // Cleared first so that the selection ends up holding the dropped rows alone.
    view->UnselectAll();
    TVisualGroup* rows = templ.View();
    TVGroupEntry* first = nullptr;
    int added = 0;
    QStringList missing;
    for (TVGroupEntry* row = rows->FirstEntry(); row; row = rows->NextEntry(row)) {
        // The template row's identifier comes first, then the parameter's; a row with neither
        // gives an empty identifier.
        const QString ident = row->TemplateRow ? row->TemplateRow->Identifier
                                               : (row->Param ? row->Param->Desc().Ident : QString());
        TVGroupEntry* entry = view->FindEntryByName(ident);
        // Say three rows are dropped: one already in the view, one known to the inverter but not
        // in the view, one unknown to it. The first two end up selected, added becomes 1 if the
        // view takes the second, and the third goes to missing.
        if (!entry) {
            TInvParam* param = inverter->Params.FindByIdentifier(ident);
            if (!param) {
                missing << ident;
                continue;
            }
            entry = view->AddParam(param);
            if (entry)
                ++added;
            else
                entry = view->FindEntry(param); // there already, without a row
        }
        view->SelectEntry(entry);
        // An entry without a visible row has a negative row number and cannot serve as the place
        // to focus and scroll to.
        if (!first && view->RowOf(entry) >= 0)
            first = entry;
    }
    if (first) {
        // Shown for the first time the view would focus and select its
        // first row besides the dropped ones.
        if (!view->FocusedEntry())
            view->SetFocusedEntry(first);
        m_host.SelectTreeObject(view);
        view->ScrollToEntry(first);
        if (view->IsShown())
            view->BringToFront();
    }
    TMainServices& services = m_session.Services();
    // Reported even for 0, which tells the user that the dropped rows were there already or could
    // not be added.
    services.ShowStatusMsg(FormatMLText(MLNParametersAdded, {QString::number(added)}));
    if (added > 0) {
        try {
            MarkParamFilterUserDefined(m_session.Projects().ActiveInverter() ? m_session.Projects().ActiveInverter()
                                                                  : inverter);
        } catch (const EQvError& e) {
            // Without parameter filters there is nothing to mark.
            services.DebugTrace(e.message());
        }
    }
    // Names the skipped parameters in one message, joined as in "A, B"; the rows that were found
    // stay added.
    if (!missing.isEmpty())
        services.ShowStatusMsg(FormatMLText(mlPasteSomeParamsFail, {missing.join(QStringLiteral(", "))}), 1, 3);
}

void TParamDropHandler::PasteTemplateToInverter(TInverter* inverter, std::unique_ptr<TTemplate> templ,
                                                TVisualGroup* view) {
    if (!templ || !inverter)
        return;
    // The converted template names the target in its identity; the question
    // names where the rows come from.
    const QString sourceName = templ->MetaInfo.InvName;
    std::unique_ptr<TTemplate> converted =
        ConvertTemplateClass(templ, inverter, 1, m_session.Services());
    // No converted template ends the paste before anything is applied.
    if (!converted)
        return;
    const TCopyPasteConfirmation question = TCopyPasteConfirmation::PrepareInfoMessage(converted.get(), sourceName);
    // The question comes before the apply step, so a refusal leaves the target inverter as it was.
    if (!question.Ask(m_session.Services()))
        return;
    converted->ApplyToInverter();
    m_host.SelectTreeObject(view);
}

bool TParamDropHandler::eventFilter(QObject* watched, QEvent* event) {
    // Events also come while the tree is torn down: the viewport is only
    // compared, and the tree is looked at for drag events alone. isNull()
    // asks the guard without casting the object, which may no longer be a
    // complete tree view at that moment.
    if (watched != m_viewport)
        return false;
    const QEvent::Type type = event->type();
    // Returning false hands the event on to the tree, so everything but these three types keeps
    // its normal handling.
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    if (m_tree.isNull())
        return false;
    switch (type) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // The enter event class derives from the move event class, so this cast fits both cases.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!TParamRowsDrag::Carries(drag->mimeData()))
            return false; // an inverter's node: the tree's own
        // Entering, the drag is taken as long as it carries rows of ours; the
        // moves say where they may go.
        const bool accepted = event->type() == QEvent::DragEnter
                                  ? SourceViewOf(drag->mimeData()) != nullptr
                                  : CanDropParamsOn(drag->mimeData(),
                                                    m_tree->indexAt(drag->position().toPoint()));
        // A copy action, so the drag's source is not told that its rows were moved away.
        drag->setDropAction(Qt::CopyAction);
        drag->setAccepted(accepted);
        // True even when the drag is refused; otherwise the tree would handle the event too and
        // could change the answer.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (!TParamRowsDrag::Carries(drop->mimeData()))
            return false;
        drop->setDropAction(Qt::CopyAction);
        // Acceptance means the copy was queued. The user can still decline it later, when the drag
        // is over.
        drop->setAccepted(DropParamsOnNode(drop->mimeData(), m_tree->indexAt(drop->position().toPoint())));
        return true;
    }
    default:
        return false;
    }
}
