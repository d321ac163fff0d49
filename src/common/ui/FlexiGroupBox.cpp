/*
 * Draws a frame on chosen edges with a caption set into the top line, and keeps the widget's
 * contents margins in step with it. ClientArea is the source of those margins: Realign turns it
 * into distances from the four sides, so a setter that changes the frame's thickness or edges has
 * to call Realign as well as update. The caption setters just repaint, because the caption's
 * height is reserved in any case.
 */
#include "common/ui/FlexiGroupBox.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

TFlexiGroupBox::TFlexiGroupBox(QWidget* parent) : QWidget(parent) {
    Realign();
}

void TFlexiGroupBox::SetCaption(const QString& value) {
    m_caption = value;
    update();
}

void TFlexiGroupBox::SetAlignment(Qt::Alignment value) {
    if (value == m_alignment)
        return;
    m_alignment = value;
    update();
}

void TFlexiGroupBox::SetEdgeBorders(TEdgeBorders value) {
    m_edges = value;
    Realign();
    update();
}

// Zero is accepted and puts the caption box flush with the edge.
void TFlexiGroupBox::SetIdent(int value) {
    if (value < 0 || value == m_ident)
        return;
    m_ident = value;
    update();
}

void TFlexiGroupBox::SetPadLeft(int value) {
    if (value < 0 || value == m_padLeft)
        return;
    m_padLeft = value;
    update();
}

void TFlexiGroupBox::SetPadRight(int value) {
    if (value < 0 || value == m_padRight)
        return;
    m_padRight = value;
    update();
}

void TFlexiGroupBox::SetCtl3D(bool value) {
    m_ctl3D = value;
    Realign();
    update();
}

QRect TFlexiGroupBox::ClientArea() const {
    // The caption's height is always left free at the top, whether or not a
    // caption or a top edge is shown; each framed edge takes its lines.
    const int line = m_ctl3D ? 2 : 1;
    QRect r = rect();
    r.setTop(r.top() + QFontMetrics(font()).height());
    if (m_edges & ebLeft)
        r.setLeft(r.left() + line);
    if (m_edges & ebTop)
        r.setTop(r.top() + line);
    if (m_edges & ebRight)
        r.setRight(r.right() - line);
    if (m_edges & ebBottom)
        r.setBottom(r.bottom() - line);
    return r;
}

// A box 58 pixels wide in a 200 pixel wide widget with an indent of 8 starts at 8 when left
// aligned, at 134 when right aligned and at 71 when centred, where the indent plays no part.
QRect TFlexiGroupBox::CaptionBox() const {
    if (m_caption.isEmpty())
        return {};
    const QFontMetrics metrics(font());
    const int tw = metrics.horizontalAdvance(m_caption);
    const int boxWidth = m_padLeft + tw + m_padRight;
    int left = m_ident;
    if (m_alignment & Qt::AlignRight)
        left = width() - boxWidth - m_ident;
    else if (m_alignment & Qt::AlignHCenter)
        left = (width() - boxWidth) / 2;
    return {left, 0, boxWidth, metrics.height()};
}

// The widget's size cancels out of these differences, so the margins hold after a resize and can
// be set in the constructor. With a 16 pixel high font and the default etched top edge they are 0,
// 18, 0, 0.
void TFlexiGroupBox::Realign() {
    const QRect client = ClientArea();
    setContentsMargins(client.left(), client.top(), width() - 1 - client.right(),
                       height() - 1 - client.bottom());
}

void TFlexiGroupBox::changeEvent(QEvent* e) {
    // The reserved caption height comes from the font, so the margins go stale when it changes.
    if (e->type() == QEvent::FontChange)
        Realign();
    QWidget::changeEvent(e);
}

void TFlexiGroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics metrics(font());
    // The top line runs at half the caption's height, so that the caption sits astride it.
    const int h2 = metrics.height() / 2;
    const int W = width();
    const int H = height();
    const QPalette& pal = palette();
    if (m_ctl3D) {
        // Etched lines: the shadow line and a light line one pixel inside.
        const QColor light = pal.color(QPalette::Light);
        const QColor shadow = pal.color(QPalette::Dark);
        if (m_edges & ebTop) {
            p.setPen(light);
            p.drawLine(0, h2 + 1, W - 1, h2 + 1);
            p.setPen(shadow);
            // Ends one pixel early beside a right edge, whose outermost column belongs to the
            // light line.
            p.drawLine(0, h2, (m_edges & ebRight) ? W - 2 : W - 1, h2);
        }
        if (m_edges & ebRight) {
            p.setPen(light);
            p.drawLine(W - 1, h2 + 1, W - 1, H - 1);
            p.setPen(shadow);
            p.drawLine(W - 2, h2 + 1, W - 2, (m_edges & ebBottom) ? H - 2 : H - 1);
        }
        if (m_edges & ebBottom) {
            p.setPen(light);
            p.drawLine((m_edges & ebLeft) ? 1 : 0, H - 1, W - 1, H - 1);
            p.setPen(shadow);
            p.drawLine(0, H - 2, (m_edges & ebRight) ? W - 2 : W - 1, H - 2);
        }
        if (m_edges & ebLeft) {
            p.setPen(light);
            // Stops at H - 3 above a bottom edge, because the row H - 2 holds that edge's shadow
            // line.
            p.drawLine(1, h2 + 1, 1, (m_edges & ebBottom) ? H - 3 : H - 1);
            p.setPen(shadow);
            p.drawLine(0, h2, 0, H - 1);
        }
    } else {
        p.setPen(pal.color(QPalette::WindowText));
        if (m_edges & ebTop)
            p.drawLine(0, h2, W - 1, h2);
        if (m_edges & ebRight)
            p.drawLine(W - 1, h2, W - 1, H - 1);
        if (m_edges & ebBottom)
            p.drawLine(0, H - 1, W - 1, H - 1);
        if (m_edges & ebLeft)
            p.drawLine(0, h2, 0, H - 1);
    }
    const QRect box = CaptionBox();
    if (box.isEmpty())
        return;
    // Painted after the frame: the fill breaks the top line behind the caption and its paddings.
    p.fillRect(box, pal.color(QPalette::Window));
    p.setPen(pal.color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(QPoint(box.left() + m_padLeft, metrics.ascent()), m_caption);
}
