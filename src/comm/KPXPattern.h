#pragma once

// What the remote operator panel's 16-character display shows for a
// parameter, as the parameter's display pattern (its kpxdescriptor text)
// describes it, and what the panel master learns of its menu order.
//
// A pattern is a display template between double quotes, optionally followed
// by menu entries: a number, a colon and a text in single quotes, separated by
// commas, e.g.  "A001  [/][1][0]" 0:'Off',1:'On'. Every template character
// stands for one display position, except the brackets. Outside brackets a
// character must appear as it is. Inside brackets upper-case letters must
// appear as they are, "/" accepts a blank, "F" or "R", and anything else any
// character; a bracket holding one digit 0..4 is a value digit of weight 10
// to that power, a bracket of "$" characters a menu text. A "." before value
// digits makes the digits after it decimals.

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class TKPXPattern {
public:
    struct TPosition {
        enum TKind { Literal, Letter, Direction, Any, Digit, MenuText };
        TKind Kind = Literal;
        QChar Char;          // Literal and Letter: the character to show
        int Power = 0;       // Digit: the weight is 10 to this power
        bool Decimal = false; // Digit: behind a "."
    };
    struct TMenuEntry {
        qint32 Number = 0;
        QString Text;
    };
    // Distance when no menu entry has the target number.
    static constexpr qint32 NoTargetEntry = -7777;
    static constexpr int DisplayLength = 16;

    static TKPXPattern Parse(const QString& descriptor);

    const QList<TPosition>& Positions() const { return m_positions; }
    const QList<TMenuEntry>& Menu() const { return m_menu; }
    bool HasMenuField() const { return m_menuStart >= 0; }

    // The display shows the parameter: it has 16 characters and every
    // template position is satisfied.
    bool Matches(const QString& display) const;

    // Reads the value off the display: value, the decimals seen (-1 none), and
    // for a menu field the distance in entries from the shown entry to the
    // target's (NoTargetEntry when no entry has the target number). A
    // display of another length leaves value 0 and distance untouched.
    void MatchValue(const QString& display, qint32 target, qint32& value, qint32& distance,
                    int& decimalsSeen) const;

    // Whether a value read with `displayDecimals` decimals (-1 none seen)
    // equals the target of a parameter with `paramDecimals` decimal places.
    static bool ValueEquals(qint32 target, qint32 read, int displayDecimals, int paramDecimals);

private:
    QList<TPosition> m_positions;
    QList<TMenuEntry> m_menu;
    int m_menuStart = -1;  // position of the first "$"
    int m_menuLength = 0;
};

// The order in which the panel shows its function numbers when UP is
// pressed, learned from what the panel master reads while it walks; -1
// entries mark where the order between neighbours is not known.
class TKPXNavigation {
public:
    // A reading in function mode: `previous` the number read just before in
    // the same row of readings (-1 for the first), `current` the one read now.
    void Learn(qint32 previous, qint32 current);
    const QList<qint32>& Table() const { return m_table; }
    // The neighbour of number in the table in the direction (+1 UP, -1 DOWN);
    // -1 when it is not known.
    qint32 Neighbour(qint32 number, int direction) const;
    // One line per entry, "....?...." for a marker.
    QStringList Lines() const;

private:
    QList<qint32> m_table;
};
