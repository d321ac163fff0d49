#pragma once

// The header of a parameter grid: paints the compare glyph of a compared
// column, tells its view where a click fell (the glyph toggles the column's
// comparison, elsewhere the column sorts), and shows the sort hint while the
// mouse is pressed on a column.

#include <QHeaderView>
#include <QLabel>
#include <QPointer>

class TVisualGroup;

class TParamGridHeader : public QHeaderView {
    Q_OBJECT
public:
    TParamGridHeader(TVisualGroup& view, QWidget* parent = nullptr);

    // The hint window while a press on the header lasts; nullptr otherwise.
    QLabel* HintWindow() const { return m_hint; }
    // The width the section needs to show its whole caption beside its
    // compare glyph.
    int CaptionWidth(int logicalIndex) const;
    // Room the compare glyph takes at a section's right end.
    static constexpr int GlyphRoom = 25;

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    QSize sizeHint() const override;

private:
    void clicked(int logicalIndex);

    TVisualGroup& m_view;
    int m_pressX = 0;
    int m_pressed = -1; // section of the left press
    bool m_moved = false;
    QPointer<QLabel> m_hint;
};
