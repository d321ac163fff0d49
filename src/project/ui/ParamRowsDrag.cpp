/*
 * Traces dragged parameter rows back to the view they left. The grid named by the drag is resolved
 * within each view's context and compared by address with the grid that view holds, so just the
 * active inverter's own views are tried.
 */
#include "project/ui/ParamRowsDrag.h"

#include "inverter/Inverter.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QMimeData>

bool TParamRowsDrag::Carries(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(TParamGrid::RowsMime));
}

TVisualGroup* TParamRowsDrag::SourceView(const QMimeData* data, const TInverter* activeInverter) {
    if (!Carries(data) || !activeInverter)
        return nullptr;
    // The grid is looked up among those of the view's own context.
    const auto shows = [data](const TVisualGroup* view) {
        const TParamGrid* grid = view ? TParamGrid::DraggedGrid(data, view->Context()) : nullptr;
        // The cast gives both pointers the same type before the addresses are compared.
        return grid && view->Grid == static_cast<const TGridControl*>(grid);
    };
    if (shows(activeInverter->MasterGroup))
        return activeInverter->MasterGroup;
    const auto& views = activeInverter->Groups;
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (shows(it->get()))
            return it->get();
    return nullptr;
}
