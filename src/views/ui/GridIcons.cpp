/*
 * Paints small 16 x 16 icons with QPainter and keeps each finished picture in a hash. GridIcon
 * looks the index up first and calls MakeIcon only on a miss, so later requests for the same index
 * cost one lookup.
 */
#include "views/ui/GridIcons.h"

#include <QHash>
#include <QPainter>

namespace {

QPixmap MakeIcon(int index) {
    QPixmap pixmap(16, 16);
    // A new pixmap has undefined contents; without this fill the area around the shape would show
    // garbage.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 28: // unchanged: a small grey dot
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(160, 160, 160));
        p.drawEllipse(QRectF(5, 5, 6, 6));
        break;
    case 29: // changed: an orange dot with a dark ring
        p.setPen(QPen(QColor(120, 60, 0), 1));
        p.setBrush(QColor(255, 140, 0));
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        break;
    case 51: // included in the comparison: a ticked box
    case 52: // excluded: an empty box
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(2.5, 2.5, 11, 11));
        if (index == 51) {
            p.setPen(QPen(QColor(0, 128, 0), 2));
            p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 11), QPointF(11.5, 4.5)}));
        }
        break;
    case 62: // help
    case 63: // help under the mouse
        p.setPen(Qt::NoPen);
        p.setBrush(index == 63 ? QColor(0, 90, 200) : QColor(90, 130, 190));
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(Qt::white);
        p.setFont(QFont(p.font().family(), 8, QFont::Bold));
        p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QStringLiteral("?"));
        break;
    default:
        break;
    }
    return pixmap;
}

} // namespace

// The reference points into the hash, and inserting another index may move its values, so copy the
// pixmap to keep it. An index without a drawing yields a transparent picture, cached too.
const QPixmap& GridIcon(int index) {
    static QHash<int, QPixmap> icons;
    auto it = icons.find(index);
    if (it == icons.end())
        it = icons.insert(index, MakeIcon(index));
    return *it;
}
