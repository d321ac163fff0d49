#pragma once

// A label whose caption is drawn turned in steps of 45 degrees, optionally
// with a raised look; used for axis captions and vertical labels.

#include <QWidget>

enum TRotoAngle { ag0, ag45, ag90, ag135, ag180, ag225, ag270, ag315 };

class TQvRotoLabel : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultSize = 90;

    explicit TQvRotoLabel(QWidget* parent = nullptr);

    TRotoAngle Angle() const { return m_angle; }
    void SetAngle(TRotoAngle value);
    // The angle in tenths of a degree (ag45 = 450).
    int Escapement() const { return int(m_angle) * 450; }
    bool Text3D() const { return m_text3D; }
    void SetText3D(bool value);
    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool value);
    QString Caption() const { return m_caption; }
    void SetCaption(const QString& value);
    // The background painted unless transparent.
    void SetColor(const QColor& value);
    // The font's colour.
    QColor FontColor() const { return m_fontColor; }
    void SetFontColor(const QColor& value);

    // Where the caption's text cell starts (its top-left corner before the
    // turn) for a text of that size in a box of that size.
    static QPoint CaptionOrigin(TRotoAngle angle, QSize box, int textWidth, int textHeight);

signals:
    void OnClick();
    void OnMouseEnter();
    void OnMouseExit();

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    TRotoAngle m_angle = ag45;
    bool m_text3D = false;
    bool m_transparent = false;
    QString m_caption;
    QColor m_color;
    QColor m_fontColor = Qt::red;
};
