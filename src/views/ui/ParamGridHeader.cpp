/*
 * Turns a press and release on one column header into a HeaderClick on the view, and draws the
 * compare glyph over the normal section. The press stores its position and section and clears the
 * moved flag, the base class may then drag the section, and the release reports a click if the
 * section is the same and nothing moved.
 */
#include "views/ui/ParamGridHeader.h"

#include "views/HeaderColumn.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/GridIcons.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

TParamGridHeader::TParamGridHeader(TVisualGroup& view, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), m_view(view) {
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setSectionsMovable(view.ColumnsMovable());
    connect(this, &QHeaderView::sectionMoved, this, [this] { m_moved = true; });
}

QSize TParamGridHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    // Integer arithmetic rounds down: a height of 24 becomes 28.
    size.setHeight(size.height() * 120 / 100);
    return size;
}

int TParamGridHeader::CaptionWidth(int logicalIndex) const {
    return sectionSizeFromContents(logicalIndex).width() + GlyphRoom;
}

void TParamGridHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    QHeaderView::paintSection(painter, rect, logicalIndex);
    const int glyph =
        model() ? model()->headerData(logicalIndex, Qt::Horizontal, TParamGridModel::CompareGlyphRole)
                      .toInt()
                : 0;
    // Other values, and the 0 used without a model, paint no glyph. In a section from x = 100 to
    // 180 the glyph starts at 180 - 23 = 157.
    if (glyph == 51 || glyph == 52) {
        const QPixmap& icon = GridIcon(glyph);
        // The glyph's click area runs from 21 to 9 pixels left of the right edge.
        const int x = rect.left() + rect.width() - (GlyphRoom - 2);
        painter->drawPixmap(x, rect.top() + (rect.height() - icon.height()) / 2, icon);
    }
}

void TParamGridHeader::mousePressEvent(QMouseEvent* e) {
    m_pressX = e->position().toPoint().x();
    const int logical = logicalIndexAt(e->position().toPoint());
    // Stays -1 for other buttons and where no section lies under the mouse, so the release reports
    // no click.
    m_pressed = e->button() == Qt::LeftButton ? logical : -1;
    m_moved = false;
    const QString text = HeaderHintText(m_view.ColumnHeaderID(logical), m_view.PanelOrder);
    if (!text.isEmpty()) {
        // A child widget is clipped to its parent, so the label belongs to the header's parent and
        // can hang below the header.
        QWidget* host = parentWidget() ? parentWidget() : this;
        if (!m_hint) {
            m_hint = new QLabel(host);
            m_hint->setAutoFillBackground(true);
            m_hint->setPalette(QPalette(QColor(255, 255, 225)));
            m_hint->setFrameShape(QFrame::Box);
            m_hint->setFocusPolicy(Qt::NoFocus);
            m_hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
        m_hint->setText(text);
        const QPoint at = mapTo(host, e->position().toPoint()) + QPoint(-12, 20);
        m_hint->setGeometry(at.x(), at.y(), m_hint->sizeHint().width() + 10, 19);
        m_hint->show();
        m_hint->raise();
    }
    QHeaderView::mousePressEvent(e);
}

void TParamGridHeader::mouseReleaseEvent(QMouseEvent* e) {
    if (m_hint)
        m_hint->hide();
    // The base class must run first: it carries out a section drag on release, and sectionMoved
    // then sets m_moved. A dragged section can end up under the mouse, so comparing sections
    // wouldn't be enough.
    QHeaderView::mouseReleaseEvent(e);
    // A click: pressed and released on one section that was not dragged.
    const int logical = logicalIndexAt(e->position().toPoint());
    if (e->button() == Qt::LeftButton && m_pressed >= 0 && logical == m_pressed && !m_moved)
        clicked(logical);
    m_pressed = -1;
}

void TParamGridHeader::clicked(int logicalIndex) {
    // Passes the x of the press, not of the release. A press at 170 in a section at 100 with width
    // 80 is 10 pixels from its right edge, within the glyph's click area.
    m_view.HeaderClick(logicalIndex, m_pressX, sectionViewportPosition(logicalIndex),
                       sectionSize(logicalIndex));
}
