/*
 * Builds a production line as two editable properties, name and comment; the object keeps no copy
 * of the texts, so Name() and Comment() read them from the properties on each call.
 */
#include "project/ProductionLine.h"

#include "common/MLConst.h"
#include "common/TViewNodeHandler.h"
#include "views/ViewContext.h"
#include "drivemodel/InvParam.h"
#include "views/VisualGroup.h"

TProductionLine::TProductionLine(const QString& name, TViewContext& views) {
    TreeNode = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, this, &views.NodeHandlers());
    PropertyGroup =
        std::make_unique<TVisualGroup>(QList<int>{ehiName, ehiActualValue}, nullptr, evgProperties, views);
    NameParam = PropertyGroup->AddProperty(QStringLiteral("Production line name"),
                                           GetMLText(mlProdLineName));
    CommentParam = PropertyGroup->AddProperty(QStringLiteral("Comment"), GetMLText(mlProdLineComment));
    // Set before OnChange is connected, so the initial name does not emit changed().
    NameParam->SetPrimaryASString(name);
    for (TInvParam* p : {NameParam, CommentParam})
        p->OnChange = [this](TInvParam*, TExecFlow*) { emit changed(); };
}

// Defined here because the unique_ptr members need their complete types to delete them.
TProductionLine::~TProductionLine() = default;

QString TProductionLine::Name() const {
    return NameParam->GetASString();
}

QString TProductionLine::Comment() const {
    return CommentParam->GetASString();
}
