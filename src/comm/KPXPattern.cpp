/*
 * Turns a display descriptor into positions, one per display character, and uses them to recognise
 * a display and to read a number or menu entry from it. Parse comes first; Matches and MatchValue
 * then hold position i against display column i, so the two must stay in step. Separately, a
 * navigation table keeps function numbers in the order learned from the panel, with -1 for a gap,
 * and predicts which number one key press leads to.
 */
#include "comm/KPXPattern.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

qint32 PowerOfTen(int power) {
    qint32 weight = 1;
    for (int i = 0; i < power; ++i)
        weight *= 10;
    return weight;
}

} // namespace

TKPXPattern TKPXPattern::Parse(const QString& descriptor) {
    TKPXPattern p;
    const qsizetype open = descriptor.indexOf(QLatin1Char('"'));
    const qsizetype close = open < 0 ? -1 : descriptor.indexOf(QLatin1Char('"'), open + 1);
    // Without a quoted template the pattern stays empty, and Matches then accepts any display of
    // the right length.
    if (close < 0)
        return p;
    const QString templ = descriptor.mid(open + 1, close - open - 1);
    bool decimals = false;
    for (qsizetype i = 0; i < templ.size(); ++i) {
        const QChar c = templ[i];
        if (c != u'[') {
            TPosition pos;
            pos.Kind = TPosition::Literal;
            pos.Char = c;
            p.m_positions << pos;
            if (c == u'.')
                decimals = true;
            continue;
        }
        // A bracket that is not closed takes the rest of the template, and i then ends the loop.
        const qsizetype end = templ.indexOf(QLatin1Char(']'), i + 1);
        const QString inner = templ.mid(i + 1, (end < 0 ? templ.size() : end) - i - 1);
        i = end < 0 ? templ.size() : end;
        if (inner.size() == 1 && inner[0] >= u'0' && inner[0] <= u'4') {
            TPosition pos;
            pos.Kind = TPosition::Digit;
            // In [2][1].[0] the digit after the point gets Decimal set; a display starting with
            // 12.5 reads as 100 + 20 + 5 = 125 with one decimal.
            pos.Power = inner[0].digitValue();
            pos.Decimal = decimals;
            p.m_positions << pos;
            continue;
        }
        if (!inner.isEmpty() && inner.count(QLatin1Char('$')) == inner.size()) {
            // Only the first run of $ becomes the menu field; later ones just take up columns.
            if (p.m_menuStart < 0) {
                p.m_menuStart = int(p.m_positions.size());
                p.m_menuLength = int(inner.size());
            }
            for (qsizetype k = 0; k < inner.size(); ++k)
                p.m_positions << TPosition{TPosition::MenuText, QChar(), 0, false};
            continue;
        }
        for (const QChar ic : inner) {
            TPosition pos;
            if (ic.isUpper()) {
                pos.Kind = TPosition::Letter;
                pos.Char = ic;
            } else if (ic == u'/') {
                pos.Kind = TPosition::Direction;
            } else {
                pos.Kind = TPosition::Any;
            }
            p.m_positions << pos;
        }
    }
    static const QRegularExpression entry(QStringLiteral("(-?\\d+)\\s*:\\s*'([^']*)'"));
    auto it = entry.globalMatch(descriptor.mid(close + 1));
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        p.m_menu << TMenuEntry{m.captured(1).toInt(), m.captured(2)};
    }
    return p;
}

// Digits, menu text and free characters are not checked, and columns beyond the template may hold
// anything.
bool TKPXPattern::Matches(const QString& display) const {
    if (display.size() != DisplayLength || m_positions.size() > DisplayLength)
        return false;
    for (int i = 0; i < m_positions.size(); ++i) {
        const TPosition& pos = m_positions[i];
        const QChar shown = display[i];
        switch (pos.Kind) {
        case TPosition::Literal:
        case TPosition::Letter:
            if (shown != pos.Char)
                return false;
            break;
        case TPosition::Direction:
            if (shown != u' ' && shown != u'F' && shown != u'R')
                return false;
            break;
        case TPosition::Any:
        case TPosition::Digit:
        case TPosition::MenuText:
            break;
        }
    }
    return true;
}

// On a wrong length or without a menu field, distance is left as the caller set it, so callers
// preset NoTargetEntry.
void TKPXPattern::MatchValue(const QString& display, qint32 target, qint32& value,
                             qint32& distance, int& decimalsSeen) const {
    value = 0;
    decimalsSeen = -1;
    if (display.size() != DisplayLength)
        return;
    for (int i = 0; i < m_positions.size() && i < DisplayLength; ++i) {
        const TPosition& pos = m_positions[i];
        if (pos.Kind != TPosition::Digit || !display[i].isDigit())
            continue;
        value += PowerOfTen(pos.Power) * display[i].digitValue();
        if (pos.Decimal)
            decimalsSeen = std::max(decimalsSeen, 0) + 1;
    }
    if (m_menuStart < 0)
        return;
    const QString shown = display.mid(m_menuStart, m_menuLength).trimmed();
    int shownAt = 0, targetAt = 0;
    value = -1;
    for (int k = 0; k < m_menu.size(); ++k) {
        if (!shownAt && m_menu[k].Text.trimmed().compare(shown, Qt::CaseInsensitive) == 0) {
            shownAt = k + 1;
            value = m_menu[k].Number;
        }
        if (!targetAt && m_menu[k].Number == target)
            targetAt = k + 1;
    }
    // With the second entry shown and the third as target the distance is 3 - 2 = 1. A shown text
    // that is no entry counts as place 0, so the third entry is then 3 away.
    distance = targetAt ? targetAt - shownAt : NoTargetEntry;
}

bool TKPXPattern::ValueEquals(qint32 target, qint32 read, int displayDecimals, int paramDecimals) {
    if (displayDecimals <= 0 || displayDecimals >= paramDecimals)
        return target == read;
    const QString t = QString::number(target);
    const QString r = QString::number(read);
    if (t.size() != r.size())
        return false;
    // Digits the display cannot show are cut off, not rounded: 1234 and 1230 with 1 of 2 decimals
    // shown compare as 123 and 123. If nothing is left, equal length is enough.
    const qsizetype keep = t.size() - (paramDecimals - displayDecimals);
    return keep <= 0 || t.left(keep) == r.left(keep);
}

// ---- The learned order of the function numbers --------------------------------

void TKPXNavigation::Learn(qint32 previous, qint32 current) {
    if (current < 0)
        return;
    const qsizetype prevAt = previous >= 0 ? m_table.indexOf(previous) : -1;
    const qsizetype curAt = m_table.indexOf(current);
    if (prevAt < 0 && curAt < 0) {
        qsizetype at = 0;
        // Gaps are passed over, so at ends up behind the last smaller number. An empty table
        // becomes -1, current, -1.
        for (qsizetype i = 0; i < m_table.size(); ++i)
            if (m_table[i] >= 0 && m_table[i] < current)
                at = i + 1;
        if (at < m_table.size() && m_table[at] < 0) {
            m_table.insert(at, current);
        } else {
            m_table.insert(at, -1);
            m_table.insert(at + 1, current);
            m_table.insert(at + 2, -1);
        }
    } else if (prevAt >= 0 && curAt < 0) {
        // The new number goes right beside the previous one, on the side its size tells: next to
        // 5, an 8 is put behind it and a 3 in front.
        m_table.insert(previous < current ? prevAt + 1 : prevAt, current);
    } else if (prevAt >= 0 && curAt >= 0) {
        // Neighbours: whatever stood between them goes. The same number read
        // twice (a panel that did not move) teaches nothing.
        const qsizetype from = std::min(prevAt, curAt), to = std::max(prevAt, curAt);
        if (to - from > 1)
            m_table.remove(from + 1, to - from - 1);
    }
}

qint32 TKPXNavigation::Neighbour(qint32 number, int direction) const {
    const qsizetype at = m_table.indexOf(number);
    // The sign test matters because -1 itself stands in the table as a gap and would be found.
    if (at < 0 || number < 0)
        return -1;
    const qsizetype next = at + (direction >= 0 ? 1 : -1);
    return next >= 0 && next < m_table.size() ? m_table[next] : -1;
}

QStringList TKPXNavigation::Lines() const {
    QStringList lines;
    for (const qint32 n : m_table)
        lines << (n < 0 ? QStringLiteral("....?....") : QString::number(n));
    return lines;
}
