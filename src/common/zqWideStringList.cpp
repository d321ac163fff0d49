/*
 * Splits text into lines and joins a list of lines back into one text. AddText scans with two
 * states, inside a line and after a break, and sends the lines it finds through one helper that
 * trims and drops them as asked. Join walks the stored lines and stops early at a given index.
 */
#include "common/zqWideStringList.h"

#include "common/QvError.h"

namespace {

QString trimmedControls(const QString& line) {
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && line[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && line[end - 1].unicode() <= 0x20)
        --end;
    return line.mid(begin, end - begin);
}

} // namespace

const QString& TzqWideStringList::Get(int index) const {
    if (index < 0 || index >= m_lines.size())
        throw EQvError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return m_lines[index];
}

void TzqWideStringList::AddText(const QString& text, bool trim, bool skipEmpty) {
    auto addLine = [&](const QString& line) {
        const QString l = trim ? trimmedControls(line) : line;
        if (!(skipEmpty && l.isEmpty()))
            m_lines.append(l);
    };

    enum class State { InLine, AfterBreak };
    State state = State::InLine;
    // An empty text adds no line at all, even when empty lines are wanted.
    bool lineStarted = !text.isEmpty();
    qsizetype start = 0;
    QChar partner;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const bool isBreak = c == u'\r' || c == u'\n';
        if (state == State::InLine) {
            if (isBreak) {
                addLine(text.mid(start, i - start));
                // The partner is the other half of a two-character break and is swallowed when it
                // follows. "a", CR, LF, CR, LF, "b" gives "a", an empty line and "b".
                partner = c == u'\r' ? QChar(u'\n') : QChar(u'\r');
                state = State::AfterBreak;
                lineStarted = false;
            }
        } else if (c == partner) {
            // absorbed
        } else if (isBreak) {
            addLine(QString());
            partner = c == u'\r' ? QChar(u'\n') : QChar(u'\r');
        } else {
            start = i;
            state = State::InLine;
            lineStarted = true;
        }
    }
    if (state == State::InLine && lineStarted)
        addLine(text.mid(start));
}

QString TzqWideStringList::Join(const QString& prefix, int maxIndex,
                                const QString& moreMark) const {
    QString result;
    bool stoppedAtMax = false;
    for (int i = 0; i < m_lines.size(); ++i) {
        if (!result.isEmpty())
            result += QStringLiteral("\r\n");
        result += prefix + m_lines[i];
        if (maxIndex > 0 && i >= maxIndex) {
            stoppedAtMax = true;
            break;
        }
    }
    if (stoppedAtMax && !moreMark.isEmpty())
        result += QStringLiteral("\r\n") + prefix + moreMark;
    return result;
}
