#pragma once

// What the user sees of a widget: whether it is shown at its size hint and
// lies wholly inside every parent up to its window, so that none of its text
// is cut off by a squeezed or clipping parent.

#include <QString>
#include <QWidget>

namespace qvtest {

// Empty when the widget is shown whole; otherwise what cuts it.
inline QString ClippedBy(const QWidget& widget) {
    if (!widget.isVisible())
        return QStringLiteral("%1 is hidden").arg(widget.objectName());
    const QSize hint = widget.sizeHint();
    if (widget.width() < hint.width() || widget.height() < hint.height())
        return QStringLiteral("%1 is %2x%3 of %4x%5")
            .arg(widget.objectName())
            .arg(widget.width())
            .arg(widget.height())
            .arg(hint.width())
            .arg(hint.height());
    for (const QWidget* parent = widget.parentWidget(); parent; parent = parent->parentWidget()) {
        const QRect inParent(widget.mapTo(parent, QPoint(0, 0)), widget.size());
        if (!parent->rect().contains(inParent))
            return QStringLiteral("%1 cut by %2 (%3x%4)")
                .arg(widget.objectName(), parent->objectName())
                .arg(parent->width())
                .arg(parent->height());
        if (parent->isWindow())
            break;
    }
    return {};
}

} // namespace qvtest
