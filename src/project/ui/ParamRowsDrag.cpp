#include "project/ui/ParamRowsDrag.h"

#include "inverter/Inverter.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QMimeData>

bool TParamRowsDrag::Carries(const QMimeData* data) {
    return data && data->hasFormat(QString::fromLatin1(TParamGrid::RowsMime));
}

TVisualGroup* TParamRowsDrag::SourceView(const QMimeData* data, const TInverter* activeInverter) {
    const TParamGrid* grid = TParamGrid::DraggedGrid(data);
    if (!grid || !activeInverter)
        return nullptr;
    const auto shows = [grid](const TVisualGroup* view) {
        return view && view->Grid == static_cast<const TGridControl*>(grid);
    };
    if (shows(activeInverter->MasterGroup))
        return activeInverter->MasterGroup;
    const auto& views = activeInverter->Groups;
    for (auto it = views.rbegin(); it != views.rend(); ++it)
        if (shows(it->get()))
            return it->get();
    return nullptr;
}
