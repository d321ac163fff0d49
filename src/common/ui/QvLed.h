#pragma once

// A lamp with a caption beside it: on or off, dark while disabled, and able
// to blink. Blink lights the lamp; the blink tick, called by the owner's lamp
// timer (or through WM_MYMSG_LEDBLINKSTEP), puts it out again after
// BlinkIntervals ticks, the first of which counts only once more than 90 ms
// have passed since the blink began.

#include "common/Clock.h"
#include "common/ui/QvAdvLed.h"

#include <QFrame>

class QLabel;

class TQvLed : public QFrame {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 150;
    static constexpr int DefaultHeight = 20;
    // Milliseconds a blink lasts at least before its ticks count.
    static constexpr qint64 BlinkMinMs = 90;

    explicit TQvLed(QWidget* parent = nullptr, TClock& clock = TClock::System());

    QString Caption() const;
    void SetCaption(const QString& value);
    // The state set last (cleared by disabling).
    bool ONOFF() const { return m_onOff; }
    // Applies when the value differs from the stored state or an update is
    // forced; the lamp lights only while not disabled.
    void SetONOFF(bool value);
    bool Disabled() const { return m_disabled; }
    void SetDisabled(bool value);
    void SetBlinkIntervals(qint32 value) { m_blinkIntervals = value; }
    TLedType LedType() const { return m_led->LedType(); }
    void SetLedType(TLedType value) { m_led->SetLedType(value); }

    // Lights the lamp for a blink; a lamp that is on already is left alone.
    void Blink();
    // One step of a running blink.
    void BlinkTick();
    void BlinkStep() { BlinkTick(); }
    // Whether the blink tick still has something to do: the lamp is lit and
    // its blink count has not run out. A lamp that is out, or lit for good
    // after its blink ended, needs no ticks.
    bool BlinkPending() const { return m_onOff && m_blinkCounter <= m_blinkIntervals; }

    TQvAdvLed* Led() const { return m_led; }
    QLabel* Label() const { return m_label; }

signals:
    // The lamp's mouse-down, which the panel hands on.
    void OnMouseDown(Qt::MouseButton button, const QPoint& pos);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void LayoutParts();

    TClock& m_clock;
    TQvAdvLed* m_led = nullptr;
    QLabel* m_label = nullptr;
    bool m_onOff = false;
    bool m_disabled = false;
    bool m_forceUpdate = true;
    qint32 m_blinkIntervals = 1;
    qint32 m_blinkCounter = 0;
    bool m_blinkStarted = false; // a blink start time is held
    qint64 m_blinkStartMs = 0;
};
