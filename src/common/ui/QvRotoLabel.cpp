/*
 * Draws one line of text turned by a multiple of 45 degrees. The setters store their value and
 * request a repaint; paintEvent measures the caption, asks CaptionOrigin for the start point and
 * turns the painter about it. The enabled state and the 3D flag decide how many copies of the text
 * are drawn and in which colours. Mouse entry, exit and release are passed on as signals.
 */
#include "common/ui/QvRotoLabel.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

TQvRotoLabel::TQvRotoLabel(QWidget* parent) : QWidget(parent) {
    QFont f(QStringLiteral("Arial"));
    f.setPointSize(10);
    f.setBold(true);
    setFont(f);
    m_color = palette().color(QPalette::Window);
    resize(DefaultSize, DefaultSize);
}

void TQvRotoLabel::SetAngle(TRotoAngle value) {
    m_angle = value;
    update();
}

void TQvRotoLabel::SetText3D(bool value) {
    m_text3D = value;
    update();
}

void TQvRotoLabel::SetTransparent(bool value) {
    m_transparent = value;
    setAttribute(Qt::WA_TranslucentBackground, value);
    update();
}

void TQvRotoLabel::SetCaption(const QString& value) {
    m_caption = value;
    update();
}

void TQvRotoLabel::SetColor(const QColor& value) {
    m_color = value;
    update();
}

void TQvRotoLabel::SetFontColor(const QColor& value) {
    m_fontColor = value;
    update();
}

// The straight angles centre the text, the diagonal ones start near a corner and do not use the
// text width. In a box of 90 by 90 with a text of 40 by 15, ag90 gives (37, 65), from where the
// text runs up to 25; ag45 gives (5, 75), near the lower left corner.
QPoint TQvRotoLabel::CaptionOrigin(TRotoAngle angle, QSize box, int tw, int th) {
    const int W = box.width();
    const int H = box.height();
    switch (angle) {
    case ag0:
        return {(W - tw) / 2, (H - th) / 2};
    case ag45:
        return {th / 3, H - th};
    case ag90:
        return {(W - th) / 2, H - (H - tw) / 2};
    case ag135:
        return {W - th, H - th / 3};
    case ag180:
        return {W - (W - tw) / 2, th + (H - th) / 2};
    case ag225:
        return {W - th / 3, th};
    case ag270:
        return {th + (W - th) / 2, (H - tw) / 2};
    case ag315:
        return {th, th / 3};
    }
    return {};
}

void TQvRotoLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!m_transparent)
        painter.fillRect(rect(), m_color);
    if (m_caption.isEmpty())
        return;
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(m_caption);
    const int th = metrics.height();
    const QPoint origin = CaptionOrigin(m_angle, size(), tw, th);
    // The caption's cell turns counter-clockwise about its top-left corner;
    // the text is drawn on its base line inside the cell.
    auto drawAt = [&](QPoint offset, const QColor& colour) {
        painter.save();
        // Moving comes before turning, so that the origin is still measured along the widget's own
        // axes.
        painter.translate(origin + offset);
        // Positive angles turn clockwise in QPainter, hence the minus sign: ag90 becomes -90.
        painter.rotate(-double(int(m_angle) * 45));
        painter.setPen(colour);
        painter.drawText(QPoint(0, metrics.ascent()), m_caption);
        painter.restore();
    };
    const QPalette& pal = palette();
    if (isEnabled()) {
        // The light copy lies one pixel up and left and is drawn first, so the caption itself
        // covers it and only an edge shows.
        if (m_text3D)
            drawAt(QPoint(-1, -1), pal.color(QPalette::Light));
        drawAt(QPoint(0, 0), m_fontColor);
    } else {
        // A disabled label gets the two-tone look whether or not the 3D flag is set, and the font
        // colour is not used.
        drawAt(QPoint(1, 1), pal.color(QPalette::Light));
        drawAt(QPoint(0, 0), pal.color(QPalette::Dark));
    }
}

void TQvRotoLabel::changeEvent(QEvent* e) {
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::FontChange ||
        e->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(e);
}

void TQvRotoLabel::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    emit OnMouseEnter();
}

void TQvRotoLabel::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    emit OnMouseExit();
}

void TQvRotoLabel::mouseReleaseEvent(QMouseEvent* e) {
    // A release outside the label does not count as a click.
    if (rect().contains(e->position().toPoint()))
        emit OnClick();
}
