/*
 * Matches typed keys against a table of words, with one progress counter per word kept between key
 * presses. The constructors fill in the words, KeyDown runs MatchKeyword over the table rows, and
 * the counters together with the previous key carry the state into the next call.
 */
#include "shell/DevKeywords.h"

#include "common/ConfigFile.h"

#include <algorithm>

TDevKeywords::TDevKeywords() {
    for (const RDevKeywordRow& row : kDevKeywordTable)
        m_words[row.Keyword] = QString::fromLatin1(row.DefaultWord);
}

TDevKeywords::TDevKeywords(const TConfigFile& machineFile) : TDevKeywords() {
    const QString section = QLatin1String(Section);
    for (const RDevKeywordRow& row : kDevKeywordTable) {
        const QString name = QLatin1String(row.Name);
        if (machineFile.Contains(section, name))
            m_words[row.Keyword] = machineFile.Value(section, name).trimmed().toUpper();
    }
}

bool TDevKeywords::Unlocks(Enum_DevKeyword keyword, const QString& stored) const {
    // Without the emptiness test, an empty stored text would equal the word of a switched-off
    // keyword.
    return !m_words[keyword].isEmpty() && stored == m_words[keyword];
}

// With the word MARZOPLEK, the keys M, M, A take the counter to 1, 0 and 2: the second M fails
// where A is due, and on A the remembered M counts as the first letter.
bool TDevKeywords::MatchKeyword(qint32& counter, const QString& keyword, int previousKey, int key) {
    if (keyword.isEmpty()) {
        counter = 0;
        return false;
    }
    auto charAt = [&keyword](qint32 i) { return int(keyword.at(i).toUpper().unicode()); };
    if (counter >= 0 && counter < keyword.size() && key == charAt(counter)) {
        if (++counter == keyword.size()) {
            counter = 0;
            return true;
        }
        return false;
    }
    // A restart that began one key earlier: the first character typed twice.
    counter = keyword.size() >= 2 && previousKey == charAt(0) && key == charAt(1) ? 2 : 0;
    // After a restart this holds for a two-letter word alone, which the restart completes at once.
    if (counter == keyword.size()) {
        counter = 0;
        return true;
    }
    return false;
}

qint32 TDevKeywords::Progress() const {
    return *std::max_element(m_counters.begin(), m_counters.end());
}

QList<Enum_DevKeyword> TDevKeywords::KeyDown(int key, bool modifierHeld) {
    QList<Enum_DevKeyword> done;
    if (modifierHeld && key != 0) {
        m_counters.fill(0);
        return done;
    }
    for (const RDevKeywordRow& row : kDevKeywordTable)
        if (MatchKeyword(m_counters[row.Keyword], m_words[row.Keyword], m_previousKey, key))
            done << row.Keyword;
    m_previousKey = key;
    return done;
}
