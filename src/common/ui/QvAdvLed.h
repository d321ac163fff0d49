#pragma once

// A small round lamp, red or green, painted on, off or (while the widget is
// disabled) greyed. Every real switch is counted and reported.

#include <QColor>
#include <QWidget>

enum TLedType { ltRED, ltGREEN };

class TQvAdvLed : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultSize = 14;

    explicit TQvAdvLed(QWidget* parent = nullptr);

    bool LedOn() const { return m_ledOn; }
    // A change stores the state, counts the switch, reports it and repaints;
    // the current state again does nothing.
    void SetLedOn(bool value);
    TLedType LedType() const { return m_ledType; }
    void SetLedType(TLedType value);

    // The colour of the lamp's centre as painted now (on, off or disabled).
    QColor LampColor() const;
    // The colours of a lamp type in its three states.
    static QColor OnColor(TLedType type);
    static QColor OffColor(TLedType type);
    static QColor DisabledColor();

    QSize sizeHint() const override { return {DefaultSize, DefaultSize}; }

signals:
    void OnLedStateChanged(QObject* sender, bool ledOn, qint32 numSwitch);
    void OnClick();
    void OnMouseDown(Qt::MouseButton button, const QPoint& pos);
    void OnMouseUp(Qt::MouseButton button, const QPoint& pos);

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool m_ledOn = false;
    TLedType m_ledType = ltGREEN;
    qint32 m_numSwitch = 0;
    bool m_pressed = false;
};
