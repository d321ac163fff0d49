#pragma once

// The numeric entry of drive values with a fixed number of decimals: a text
// edit with up and down buttons at its right edge. Values are fixed-point
// integers, the shown value times Magnifier (1, 10, 100, 1000 or 10000). The
// edit turns red while its text lies outside MinVal..MaxVal, the value is
// clamped when the focus leaves, and the buttons step by one whole unit.

#include <QColor>
#include <QWidget>

class QLineEdit;
class QToolButton;

// Reads a fixed-point text: "." and "," both separate the decimals, extra
// decimals are cut off, at most 9 integer digits count with magnifier 1 (one
// fewer per decimal). Invalid text reads as 0 with valid false, empty text as
// 0 with valid true. Magnifiers other than 1, 10, 100, 1000 and 10000 raise
// EQvError.
qint32 UpDownTextToInt(const QString& text, qint32 magnifier, bool* valid = nullptr);
// The canonical text of a fixed-point value with the locale's decimal
// separator; magnifier 0 gives no text.
QString UpDownIntToText(qint32 value, qint32 magnifier);

class TUpDownEdit : public QWidget {
    Q_OBJECT
public:
    static constexpr int DefaultWidth = 150;
    static constexpr int DefaultHeight = 21;
    static constexpr int ButtonWidth = 16;

    explicit TUpDownEdit(QWidget* parent = nullptr);

    QString ValText() const;
    // Stores and reformats the text without OnChange; out-of-range values are
    // kept (and shown red).
    void SetValText(const QString& value);
    qint32 MaxVal() const { return m_maxVal; }
    void SetMaxVal(qint32 value);
    qint32 MinVal() const { return m_minVal; }
    void SetMinVal(qint32 value);
    bool RangeLowWithZero() const { return m_rangeLowWithZero; }
    void SetRangeLowWithZero(bool value);
    qint32 Magnifier() const { return m_magnifier; }
    // Stores only; the text is reformatted by the next ValText or exit.
    void SetMagnifier(qint32 value) { m_magnifier = value; }

    // The text as a fixed-point value, clamped to the range (0 stays 0 with
    // RangeLowWithZero).
    qint32 GetIntValue() const;
    // Whether the edit shows the out-of-range colour.
    bool ShowsOutOfRange() const;

    // One whole unit up or down, clamped; raises OnChange.
    void StepUp() { Step(true); }
    // The exit handler: the clamped canonical text replaces the text.
    void EditExit();

    QLineEdit* Edit() const { return m_edit; }
    QToolButton* UpButton() const { return m_up; }
    QToolButton* DownButton() const { return m_down; }

    // A layout gives the edit its default size, and never less than room
    // for a signed value with decimals beside the buttons.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void OnChange();

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void Step(bool up);
    void UpdateColor();
    void WriteText(const QString& text, bool quiet);
    void EditChanged();
    void LayoutParts();

    QLineEdit* m_edit = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    QColor m_normalColor;
    bool m_suppressChange = false;
    qint32 m_maxVal = 1000000;
    qint32 m_minVal = 0;
    bool m_rangeLowWithZero = false;
    qint32 m_magnifier = 1;
};
