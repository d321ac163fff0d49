/*
 * Shows inverters with their parameters as a tree and collects the parameters selected in it. Each
 * show rebuilds the tree, so Inverter and ReadWriteOnly must be set before the dialog is shown.
 * FillTree picks the inverters, AddInverter filters their parameters, and btOKClick turns the
 * selection into m_result. The nodes point at parameters and inverters they do not own, so those
 * must outlive the tree's use of them.
 */
#include "project/ui/frmSelectParameter.h"

#include "common/ui/TranslateForm.h"

#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "views/ui/GridIcons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

constexpr int InverterIcon = 36;
constexpr int ParamIcon = 28;

// A tree node holds an inverter or a parameter; the sort compares two
// parameter nodes by the parameters' order and leaves inverter nodes in
// their order.
class TParamNode : public QTreeWidgetItem {
public:
    TParamNode(TInvParam* param, bool panelOrder)
        : QTreeWidgetItem(UserType), Param(param), PanelOrder(panelOrder) {}
    TParamNode(TInverter* inverter, int place)
        : QTreeWidgetItem(UserType), Inverter(inverter), Place(place) {}
    // The cast is unchecked, so the tree may hold TParamNode items only. Siblings are of one kind:
    // inverters at the top, parameters below.
    bool operator<(const QTreeWidgetItem& other) const override {
        const auto& o = static_cast<const TParamNode&>(other);
        if (Param && o.Param)
            return CompareParamsForSort(Param, o.Param, !PanelOrder) < 0;
        // Place is the position at insertion, so sorting leaves the inverters in the order they
        // were added.
        return Place < o.Place;
    }
    TInvParam* Param = nullptr;
    TInverter* Inverter = nullptr;
    bool PanelOrder = false;
    int Place = 0;
};

} // namespace

TfrmSelectParameter::TfrmSelectParameter(TInverterCollection* inverters, QWidget* parent)
    : QDialog(parent), m_inverters(inverters), m_tree(new QTreeWidget(this)),
      m_ok(new QPushButton(QStringLiteral("OK"), this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("frmSelectParameter"));
    setWindowTitle(QStringLiteral("Select parameter"));
    setWindowFlag(Qt::WindowStaysOnTopHint);
    resize(438, 544);
    m_tree->setObjectName(QStringLiteral("vStringTree"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_ok->setObjectName(QStringLiteral("btOK"));
    m_ok->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    // A double click on an inverter node selects no parameter, so btOKClick leaves the dialog
    // open.
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (m_tree->currentItem())
            btOKClick();
    });
    TranslateStartupForm(this);
}

TfrmSelectParameter::~TfrmSelectParameter() = default;

void TfrmSelectParameter::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    raise();
    FillTree();
}

// Clearing m_result here means a cancelled dialog ends with an empty result rather than the
// previous one.
void TfrmSelectParameter::FillTree() {
    m_tree->clear();
    m_result.clear();
    // A set Inverter is shown alone, even when it is auxiliary; the filter applies to the
    // collection only.
    if (Inverter) {
        AddInverter(Inverter);
    } else if (m_inverters) {
        for (TInverter* inv : m_inverters->Items())
            if (!inv->Auxiliary)
                AddInverter(inv);
    }
    // Sorts every level, so it has to follow the filling.
    m_tree->sortItems(0, Qt::AscendingOrder);
    // A lone inverter is opened at once; with several from the collection, all stay closed. The
    // count check covers an empty tree, where topLevelItem(0) would be null.
    if ((Inverter || m_tree->topLevelItemCount() == 1) && m_tree->topLevelItemCount() > 0)
        m_tree->topLevelItem(0)->setExpanded(true);
}

void TfrmSelectParameter::AddInverter(TInverter* inverter) {
    if (!inverter)
        return;
    // The count is taken before the node is added, so the first inverter gets place 0, the second
    // 1.
    auto* node = new TParamNode(inverter, m_tree->topLevelItemCount());
    node->setText(0, inverter->GetCaption());
    node->setIcon(0, QIcon(GridIcon(InverterIcon)));
    m_tree->addTopLevelItem(node);
    for (TInvParam* p : inverter->Params.Params) {
        if (!p->IsRegularParam() || p->Desc().InverterProperty || !p->Desc().Visible)
            continue;
        if (ReadWriteOnly && p->Desc().AccessType != eatReadWrite)
            continue;
        // ReadWriteOnly also chooses the sort order: the node hands its negation to
        // CompareParamsForSort.
        auto* child = new TParamNode(p, ReadWriteOnly);
        child->setText(0, p->Desc().Ident + QStringLiteral("  -  ") + p->Desc().Name);
        child->setIcon(0, QIcon(GridIcon(ParamIcon)));
        node->addChild(child);
    }
}

// The result follows the order on screen, not the order of clicking. Selected inverter nodes add
// nothing, and with no parameter selected the dialog stays open.
void TfrmSelectParameter::btOKClick() {
    m_result.clear();
    // Tree order: walk the nodes and keep the selected parameter nodes.
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = m_tree->topLevelItem(i);
        for (int j = 0; j < top->childCount(); ++j) {
            auto* node = static_cast<TParamNode*>(top->child(j));
            if (node->isSelected() && node->Param)
                m_result.append(node->Param);
        }
    }
    if (!m_result.isEmpty())
        accept();
}
