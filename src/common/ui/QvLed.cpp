/*
 * Joins a TQvAdvLed and a text label in one panel and drives the lamp from a stored state, a
 * disabled flag and a blink counter. State changes run through SetONOFF, which lights the lamp
 * only if the disabled flag allows it. Blink takes a start time from the clock; the owner must
 * then keep the ticks coming until BlinkPending is false.
 */
#include "common/ui/QvLed.h"

#include "common/PrivateMessages.h"

#include <QLabel>
#include <QMouseEvent>

TQvLed::TQvLed(QWidget* parent, TClock& clock) : QFrame(parent), m_clock(clock) {
    setFrameShape(QFrame::NoFrame);
    m_led = new TQvAdvLed(this);
    m_label = new QLabel(QStringLiteral("TQvLed"), this);
    // The lamp's mouse-down is the panel's.
    connect(m_led, &TQvAdvLed::OnMouseDown, this, &TQvLed::OnMouseDown);
    resize(DefaultWidth, DefaultHeight);
    LayoutParts();
    // The forced first update puts the lamp out.
    SetONOFF(false);
}

QString TQvLed::Caption() const {
    return m_label->text();
}

void TQvLed::SetCaption(const QString& value) {
    m_label->setText(value);
    LayoutParts();
}

void TQvLed::SetONOFF(bool value) {
    if (value == m_onOff && !m_forceUpdate)
        return;
    m_forceUpdate = false;
    m_onOff = value;
    m_led->SetLedOn(value && !m_disabled);
}

void TQvLed::SetDisabled(bool value) {
    if (value == m_disabled)
        return;
    m_disabled = value;
    if (value)
        m_onOff = false;
    m_label->setEnabled(!value);
    m_led->setEnabled(!value);
    // The stored state applies again, and the next change applies in any case.
    m_forceUpdate = true;
    // SetONOFF clears the force flag, so it has to be set again afterwards. A true stored while
    // disabled lights the lamp here on enabling.
    SetONOFF(m_onOff);
    m_forceUpdate = true;
}

void TQvLed::Blink() {
    if (m_onOff)
        return;
    SetONOFF(true);
    m_blinkCounter = 0;
    m_blinkStarted = true;
    m_blinkStartMs = m_clock.MonotonicMs();
}

void TQvLed::BlinkTick() {
    // With 1 interval, a tick at 50 ms is not counted; one at 100 ms raises the counter to 1 and
    // puts the lamp out. The counter then rests at 2, so later ticks change nothing until the next
    // Blink.
    if (m_blinkCounter < m_blinkIntervals &&
        (!m_blinkStarted || m_clock.MonotonicMs() - m_blinkStartMs > BlinkMinMs)) {
        m_blinkStarted = false;
        ++m_blinkCounter;
    }
    if (m_blinkCounter == m_blinkIntervals) {
        ++m_blinkCounter; // once per blink
        SetONOFF(false);
    }
}

bool TQvLed::event(QEvent* e) {
    if (e->type() == WM_MYMSG_LEDBLINKSTEP) {
        BlinkStep();
        return true;
    }
    return QFrame::event(e);
}

void TQvLed::resizeEvent(QResizeEvent* e) {
    QFrame::resizeEvent(e);
    LayoutParts();
}

void TQvLed::mousePressEvent(QMouseEvent* e) {
    emit OnMouseDown(e->button(), e->position().toPoint());
}

void TQvLed::LayoutParts() {
    // The lamp at (4, 2); the caption 20 pixels in, centred vertically.
    m_led->move(4, 2);
    const int labelHeight = m_label->sizeHint().height();
    // A panel 150 wide gives the label 126, which leaves 4 pixels at the right; qMax prevents a
    // negative width in a narrow panel.
    m_label->setGeometry(20, (height() - labelHeight) / 2, qMax(0, width() - 24), labelHeight);
}
