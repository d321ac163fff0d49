/*
 * Paints a round lamp from three values: the on state, the lamp type and whether the widget is
 * enabled. The setters drop a value equal to the stored one, otherwise store it and request a
 * repaint, for which paintEvent takes the colour from LampColor. Mouse presses and releases go out
 * as signals, with a click derived from the pair.
 */
#include "common/ui/QvAdvLed.h"

#include <QMouseEvent>
#include <QPainter>
#include <QRadialGradient>

TQvAdvLed::TQvAdvLed(QWidget* parent) : QWidget(parent) {
    resize(DefaultSize, DefaultSize);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TQvAdvLed::SetLedOn(bool value) {
    if (value == m_ledOn)
        return;
    m_ledOn = value;
    ++m_numSwitch;
    // Sent after state and count are stored, so a receiver that reads LedOn sees the new state.
    // Both directions count: on and off again makes 2.
    emit OnLedStateChanged(this, m_ledOn, m_numSwitch);
    update();
}

void TQvAdvLed::SetLedType(TLedType value) {
    if (value == m_ledType)
        return;
    m_ledType = value;
    update();
}

QColor TQvAdvLed::OnColor(TLedType type) {
    return type == ltRED ? QColor(235, 20, 20) : QColor(30, 220, 30);
}

QColor TQvAdvLed::OffColor(TLedType type) {
    return type == ltRED ? QColor(95, 15, 15) : QColor(15, 85, 15);
}

QColor TQvAdvLed::DisabledColor() {
    return QColor(165, 165, 165);
}

QColor TQvAdvLed::LampColor() const {
    if (!isEnabled())
        return DisabledColor();
    return m_ledOn ? OnColor(m_ledType) : OffColor(m_ledType);
}

void TQvAdvLed::paintEvent(QPaintEvent*) {
    // The background stays the parent's: only the round lamp is painted, a
    // dark rim around a face in the state's colour with a small highlight.
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = qMin(width(), height());
    // The half-pixel inset keeps the 1-pixel rim inside the widget. A 20 by 14 widget gives side
    // 14, so the lamp sits at the left, from 0.5 to 13.5.
    const QRectF box(0.5, 0.5, side - 1.0, side - 1.0);
    const QColor face = LampColor();
    painter.setPen(QPen(face.darker(220), 1.0));
    QRadialGradient gradient(box.center() - QPointF(side / 5.0, side / 5.0), side / 1.6);
    gradient.setColorAt(0.0, face.lighter(135));
    gradient.setColorAt(0.35, face);
    gradient.setColorAt(1.0, face.darker(140));
    painter.setBrush(gradient);
    painter.drawEllipse(box);
}

void TQvAdvLed::changeEvent(QEvent* e) {
    // Enabling or disabling, and a new palette of the parent, repaint.
    if (e->type() == QEvent::EnabledChange || e->type() == QEvent::PaletteChange)
        update();
    QWidget::changeEvent(e);
}

// The base class is not called, so the press stays accepted and does not travel on to the parent
// widget.
void TQvAdvLed::mousePressEvent(QMouseEvent* e) {
    m_pressed = true;
    emit OnMouseDown(e->button(), e->position().toPoint());
}

void TQvAdvLed::mouseReleaseEvent(QMouseEvent* e) {
    emit OnMouseUp(e->button(), e->position().toPoint());
    if (m_pressed && rect().contains(e->position().toPoint()))
        emit OnClick();
    m_pressed = false;
}
