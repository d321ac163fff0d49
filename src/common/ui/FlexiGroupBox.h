#pragma once

// A group box whose frame is drawn on any chosen edges, with a caption placed
// left, right or centred and padded. The client area leaves room for the
// caption's height and for the frame lines of the chosen edges.

#include <QWidget>

enum TEdgeBorder { ebLeft = 0x1, ebTop = 0x2, ebRight = 0x4, ebBottom = 0x8 };
Q_DECLARE_FLAGS(TEdgeBorders, TEdgeBorder)
Q_DECLARE_OPERATORS_FOR_FLAGS(TEdgeBorders)

class TFlexiGroupBox : public QWidget {
    Q_OBJECT
public:
    explicit TFlexiGroupBox(QWidget* parent = nullptr);

    QString Caption() const { return m_caption; }
    void SetCaption(const QString& value);
    // Qt::AlignLeft, Qt::AlignRight or Qt::AlignHCenter.
    Qt::Alignment Alignment() const { return m_alignment; }
    void SetAlignment(Qt::Alignment value);
    TEdgeBorders EdgeBorders() const { return m_edges; }
    void SetEdgeBorders(TEdgeBorders value);
    // Caption distance from the left (left alignment) or right edge; negative
    // values are ignored, as for the paddings.
    int Ident() const { return m_ident; }
    void SetIdent(int value);
    int PadLeft() const { return m_padLeft; }
    void SetPadLeft(int value);
    int PadRight() const { return m_padRight; }
    void SetPadRight(int value);
    // Etched (two-line) frame, or a flat frame of single lines.
    void SetCtl3D(bool value);

    // The area left for the children.
    QRect ClientArea() const;
    // The rectangle the caption (with its paddings) takes; empty without one.
    QRect CaptionBox() const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void Realign();

    QString m_caption;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    TEdgeBorders m_edges = ebTop;
    int m_ident = 8;
    int m_padLeft = 4;
    int m_padRight = 4;
    bool m_ctl3D = true;
};
