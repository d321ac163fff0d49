/*
 * Lets the user order and tick columns in a list, and converts between that list and a stored
 * column layout. SetColumnOrder expands a layout into one item per column choice, dragging or the
 * two buttons rearrange the items, and GetColumnOrder reads them back from top to bottom. The list
 * widget is the only place where order and ticks are kept, so there is no copy to bring up to
 * date.
 */
#include "views/ui/frColumnOrder.h"

#include "views/ColumnLayout.h"
#include "views/HeaderColumn.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The header id travels with the item under this role, so reading the order back doesn't depend on
// the caption.
constexpr int HeaderIdRole = Qt::UserRole;

} // namespace

TfrColumnOrder::TfrColumnOrder(QWidget* parent)
    : QWidget(parent), m_caption(new QLabel(QStringLiteral("Columns"), this)),
      m_list(new QListWidget(this)), m_up(new QToolButton(this)), m_down(new QToolButton(this)) {
    setObjectName(QStringLiteral("frColumnOrder"));
    resize(331, 186);
    m_caption->setObjectName(QStringLiteral("lbCaption"));
    m_list->setObjectName(QStringLiteral("lbColumnOrder"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Items are dragged only inside the list; a drop moves the dragged item
    // to the place of the item under the mouse.
    m_list->setDragDropMode(QAbstractItemView::InternalMove);
    m_list->setDefaultDropAction(Qt::MoveAction);
    m_up->setObjectName(QStringLiteral("btUp"));
    m_up->setArrowType(Qt::UpArrow);
    m_down->setObjectName(QStringLiteral("btDown"));
    m_down->setArrowType(Qt::DownArrow);

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    buttons->addStretch();
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(m_caption, 0, 0, 1, 2);
    grid->addLayout(buttons, 1, 0);
    grid->addWidget(m_list, 1, 1);
    // Spare space goes to the list's row and column; the caption and the buttons keep their size.
    grid->setRowStretch(1, 1);
    grid->setColumnStretch(1, 1);

    connect(m_up, &QToolButton::clicked, this, &TfrColumnOrder::btUpClick);
    connect(m_down, &QToolButton::clicked, this, &TfrColumnOrder::btDownClick);
    // The embedding window's language section names the frame's title.
}

TfrColumnOrder::~TfrColumnOrder() = default;

void TfrColumnOrder::SetColumnOrder(const QList<qint32>& layout) {
    // The former items are deleted first, so a second call replaces the list and doesn't add to
    // it.
    m_list->clear();
    for (const RColumnChoice& c : ColumnChoicesOf(layout)) {
        // Constructing the item with the list as parent appends it and makes the list its owner.
        auto* item = new QListWidgetItem(GetHeaderIDCaption(c.HeaderId), m_list);
        item->setData(HeaderIdRole, c.HeaderId);
        // ItemIsDropEnabled is left out: an item that accepted drops could have its content
        // overwritten by the dragged one, where the drag is meant to change the order.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable
                       | Qt::ItemIsDragEnabled);
        item->setCheckState(c.Checked ? Qt::Checked : Qt::Unchecked);
    }
}

QList<qint32> TfrColumnOrder::GetColumnOrder() const {
    QList<RColumnChoice> choices;
    for (int i = 0; i < m_list->count(); ++i) {
        const QListWidgetItem* item = m_list->item(i);
        // Unticked columns are passed on too, with Checked false, so ColumnLayoutOf sees the whole
        // list with its order.
        choices.append({item->data(HeaderIdRole).toInt(), item->checkState() == Qt::Checked});
    }
    return ColumnLayoutOf(choices);
}

void TfrColumnOrder::SetCaption(const QString& caption) { m_caption->setText(caption); }

QString TfrColumnOrder::Caption() const { return m_caption->text(); }

void TfrColumnOrder::btUpClick() { moveSelected(-1); }

void TfrColumnOrder::btDownClick() { moveSelected(1); }

void TfrColumnOrder::moveSelected(int by) {
    const QList<QListWidgetItem*> selected = m_list->selectedItems();
    if (selected.isEmpty())
        return;
    const int row = m_list->row(selected.first());
    const int to = row + by;
    // At either end of the list the button does nothing; there is no wrapping round.
    if (to < 0 || to >= m_list->count())
        return;
    // takeItem hands the item over without deleting it, and insertItem gives it back with its id
    // and tick intact. The target row holds after the removal as well: in a list of four, moving
    // row 2 down takes it out, leaves three items and inserts at 3, the end.
    QListWidgetItem* item = m_list->takeItem(row);
    m_list->insertItem(to, item);
    // Taking the item out loses its selection. Restoring it lets repeated clicks on a button move
    // the same column further.
    m_list->setCurrentItem(item);
    item->setSelected(true);
}
