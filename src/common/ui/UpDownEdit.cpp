/*
 * Converts between decimal text and fixed-point integers, and builds an edit with two step buttons
 * on that conversion. The text in the line edit is the only store of the value: colouring,
 * stepping, reading and leaving parse it afresh with the current magnifier. Programmatic writes go
 * through WriteText, which can silence the change handler that otherwise recolours the edit and
 * raises OnChange. Typed text is therefore only coloured, while a step or the loss of focus also
 * clamps it.
 */
#include "common/ui/UpDownEdit.h"

#include "common/QvError.h"

#include <QEvent>
#include <QLineEdit>
#include <QLocale>
#include <QToolButton>

#include <cstdlib>

namespace {

// A digit whose place value has reached this limit is refused, even a leading zero. With magnifier
// 100 seven integer digits pass, so the largest sum is 999999999, which fits qint32.
constexpr qint64 IntegerPlaceLimit = 1000000000;
const QColor OutOfRangeColor(Qt::red);

bool SupportedMagnifier(qint32 magnifier) {
    return magnifier == 1 || magnifier == 10 || magnifier == 100 || magnifier == 1000 ||
           magnifier == 10000;
}

// The text's value for the control's own handlers, which run from events:
// an unsupported magnifier reads as 0 there instead of raising.
qint32 ReadQuiet(const QString& text, qint32 magnifier) {
    // Tested first because UpDownTextToInt throws here, and an exception must not leave a Qt event
    // handler.
    return SupportedMagnifier(magnifier) ? UpDownTextToInt(text, magnifier) : 0;
}

} // namespace

qint32 UpDownTextToInt(const QString& text, qint32 magnifier, bool* valid) {
    if (!SupportedMagnifier(magnifier))
        throw EQvError(QStringLiteral("StrToInt magnifier out of reach (%1)").arg(magnifier));
    bool ok = true;
    qsizetype sep = -1;
    // Only the first separator splits the text. A second one fails as a non-digit if the fraction
    // scan gets that far.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('.') || text[i] == QLatin1Char(',')) {
            sep = i;
            break;
        }
    }
    const qsizetype intEnd = sep < 0 ? text.size() : sep;
    qint64 sum = 0;
    bool negative = false;
    // Integer part, last digit first, with place values from the magnifier up.
    qint64 place = magnifier;
    for (qsizetype i = intEnd - 1; i >= 0 && ok; --i) {
        const QChar c = text[i];
        // isDigit also accepts digits of other scripts, for which subtracting '0' would give a
        // wrong value.
        if (c.isDigit() && c.unicode() < 128) {
            if (place >= IntegerPlaceLimit) {
                ok = false;
                break;
            }
            sum += (c.unicode() - '0') * place;
            place *= 10;
        } else if (c == QLatin1Char('-')) {
            // A minus counts only as the first character. A lone "-" passes and reads as 0.
            if (i != 0)
                ok = false;
            negative = true;
        } else {
            ok = false;
        }
    }
    // Fraction part: as many digits as the magnifier has zeros count, one more
    // must still be a digit, the rest is not looked at.
    if (ok && sep >= 0) {
        // With magnifier 100, "-12.345" gives 1200 from the integer part, then 3 * 10 + 4 * 1. The
        // 5 meets place 0 and is only checked, so the result is -1234, cut and not rounded.
        qint64 fracPlace = magnifier;
        for (qsizetype i = sep + 1; i < text.size(); ++i) {
            fracPlace /= 10;
            const QChar c = text[i];
            if (!(c.isDigit() && c.unicode() < 128)) {
                ok = false;
                break;
            }
            if (fracPlace == 0)
                break;
            sum += (c.unicode() - '0') * fracPlace;
        }
    }
    if (valid)
        *valid = ok;
    if (!ok)
        return 0;
    return qint32(negative ? -sum : sum);
}

QString UpDownIntToText(qint32 value, qint32 magnifier) {
    if (magnifier == 0)
        return {};
    // Widened before taking the absolute value, since the lowest qint32 has no positive
    // counterpart in 32 bits.
    const qint64 absolute = std::llabs(qint64(value));
    const qint64 mag = std::llabs(qint64(magnifier));
    QString text = QString::number(absolute / mag);
    // The sign comes from the value, not the quotient: -5 with magnifier 10 has quotient 0 but
    // must show as -0.5.
    if (value < 0)
        text.prepend(QLatin1Char('-'));
    if (mag != 1) {
        int digits = 0;
        if (mag <= 10)
            digits = 1;
        else if (mag <= 100)
            digits = 2;
        else if (mag <= 1000)
            digits = 3;
        else if (mag <= 10000)
            digits = 4;
        else if (mag <= 100000)
            digits = 5;
        // The remainder is padded with zeros: 1205 with magnifier 100 leaves 5, which must become
        // "05" to read 12.05.
        if (digits > 0)
            text += QLocale().decimalPoint() +
                    QString::number(absolute % mag).rightJustified(digits, QLatin1Char('0'));
    }
    return text;
}

TUpDownEdit::TUpDownEdit(QWidget* parent) : QWidget(parent) {
    m_edit = new QLineEdit(this);
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {m_up, m_down}) {
        // Without focus of their own the buttons leave it in the edit, so a click does not run the
        // exit handler first.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
    }
    setFocusProxy(m_edit);
    // Taken before the first UpdateColor, which may replace the base colour with red.
    m_normalColor = m_edit->palette().color(QPalette::Base);
    connect(m_edit, &QLineEdit::textChanged, this, &TUpDownEdit::EditChanged);
    connect(m_up, &QToolButton::clicked, this, [this] { Step(true); });
    connect(m_down, &QToolButton::clicked, this, [this] { Step(false); });
    m_edit->installEventFilter(this);
    resize(DefaultWidth, DefaultHeight);
    // Called directly because a hidden widget gets its resize event only when it is about to be
    // shown.
    LayoutParts();
    SetValText(QString());
}

QString TUpDownEdit::ValText() const {
    return m_edit->text();
}

void TUpDownEdit::WriteText(const QString& text, bool quiet) {
    const bool old = m_suppressChange;
    m_suppressChange = quiet;
    m_edit->setText(text);
    m_suppressChange = old;
}

void TUpDownEdit::SetValText(const QString& value) {
    WriteText(value, true);
    // Invalid or empty text becomes zero here. Both writes are quiet, so the colour has to be
    // updated by hand afterwards.
    WriteText(UpDownIntToText(UpDownTextToInt(value, m_magnifier), m_magnifier), true);
    UpdateColor();
}

void TUpDownEdit::SetMaxVal(qint32 value) {
    m_maxVal = value;
    UpdateColor();
}

void TUpDownEdit::SetMinVal(qint32 value) {
    m_minVal = value;
    UpdateColor();
}

void TUpDownEdit::SetRangeLowWithZero(bool value) {
    m_rangeLowWithZero = value;
    UpdateColor();
}

qint32 TUpDownEdit::GetIntValue() const {
    const qint32 value = UpDownTextToInt(m_edit->text(), m_magnifier);
    if (value > m_maxVal)
        return m_maxVal;
    // With MinVal 500 and RangeLowWithZero a 0 stays 0, but 300 becomes 500.
    if (value < m_minVal && !(value == 0 && m_rangeLowWithZero))
        return m_minVal;
    return value;
}

bool TUpDownEdit::ShowsOutOfRange() const {
    return m_edit->palette().color(QPalette::Base) == OutOfRangeColor;
}

void TUpDownEdit::UpdateColor() {
    const qint32 value = ReadQuiet(m_edit->text(), m_magnifier);
    bool outside = false;
    if (value > m_maxVal)
        outside = true;
    else if (value < m_minVal)
        outside = !(value == 0 && m_rangeLowWithZero);
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::Base, outside ? OutOfRangeColor : m_normalColor);
    m_edit->setPalette(palette);
}

void TUpDownEdit::Step(bool up) {
    qint64 value = ReadQuiet(m_edit->text(), m_magnifier);
    // Starts from the unclamped text. With MinVal 500, magnifier 100 and RangeLowWithZero, a step
    // down from 500 gives 400 and lands on 0, and a step up from 0 gives 100 and lands on 500.
    value += up ? m_magnifier : -qint64(m_magnifier);
    if (value > m_maxVal)
        value = m_maxVal;
    else if (value < m_minVal)
        value = !up && m_rangeLowWithZero ? 0 : m_minVal;
    // Not quiet, so EditChanged recolours and raises OnChange. setText signals only a changed
    // text, so a step that stays at the limit raises nothing.
    WriteText(UpDownIntToText(qint32(value), m_magnifier), false);
}

void TUpDownEdit::EditExit() {
    if (!SupportedMagnifier(m_magnifier))
        return;
    WriteText(UpDownIntToText(GetIntValue(), m_magnifier), false);
    UpdateColor();
}

void TUpDownEdit::EditChanged() {
    if (m_suppressChange)
        return;
    UpdateColor();
    emit OnChange();
}

bool TUpDownEdit::eventFilter(QObject* watched, QEvent* e) {
    // The filter runs before the edit handles the event itself, and the event is then passed on.
    if (watched == m_edit && e->type() == QEvent::FocusOut)
        EditExit();
    return QWidget::eventFilter(watched, e);
}

QSize TUpDownEdit::sizeHint() const {
    const QSize least = minimumSizeHint();
    return {qMax(int(DefaultWidth), least.width()), least.height()};
}

QSize TUpDownEdit::minimumSizeHint() const {
    // Nine characters of a value ("-12345.67") and the edit's frame and
    // text margins, then the buttons' column.
    const int text = m_edit->fontMetrics().horizontalAdvance(QStringLiteral("-00000.00"));
    // A line edit's minimum width is about one widest character plus its margins, so the
    // difference leaves the margins.
    const int frame = m_edit->minimumSizeHint().width() - m_edit->fontMetrics().maxWidth();
    return {text + qMax(frame, 4) + ButtonWidth + 1,
            qMax(int(DefaultHeight), m_edit->sizeHint().height())};
}

void TUpDownEdit::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutParts();
}

void TUpDownEdit::LayoutParts() {
    // The edit fills all but the right 17 pixels; the buttons, 16 wide, stand
    // at the right edge, one above the other, as high as the edit together.
    const int editWidth = qMax(0, width() - (ButtonWidth + 1));
    m_edit->setGeometry(0, 0, editWidth, height());
    // With an odd height the lower button takes the extra pixel: 21 splits into 10 and 11.
    const int upHeight = height() / 2;
    m_up->setGeometry(width() - ButtonWidth, 0, ButtonWidth, upHeight);
    m_down->setGeometry(width() - ButtonWidth, upHeight, ButtonWidth, height() - upHeight);
}
