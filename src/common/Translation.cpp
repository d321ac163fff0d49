#include "common/Translation.h"

namespace {

QString& languageCode() {
    static QString code;
    return code;
}

bool isTagLetter(QChar c) {
    const int low = c.unicode() & 0xFF;
    return (low >= 'A' && low <= 'Z') || (low >= 'a' && low <= 'z');
}

} // namespace

const QString& CurrentLanguageCode() { return languageCode(); }

void SetCurrentLanguageCode(const QString& code) { languageCode() = code; }

QString PickLangText(const QString& text) {
    const QString& code = CurrentLanguageCode();
    enum class EState { Between, Tag, Quoted } state = EState::Between;
    QString tag;
    QString quoted;
    QString first;
    bool haveFirst = false;
    for (QChar c : text) {
        switch (state) {
        case EState::Between:
            if (isTagLetter(c)) {
                tag = c;
                state = EState::Tag;
            } else if (c == QLatin1Char('"')) {
                quoted.clear();
                state = EState::Quoted;
            }
            break;
        case EState::Tag:
            if (isTagLetter(c))
                tag += c;
            else
                state = EState::Between; // this character only ends the tag
            break;
        case EState::Quoted:
            if (c != QLatin1Char('"')) {
                quoted += c;
            } else if (!quoted.isEmpty()) {
                if (!code.isEmpty() && tag.compare(code, Qt::CaseInsensitive) == 0)
                    return quoted;
                if (!haveFirst) {
                    first = quoted;
                    haveFirst = true;
                }
                tag.clear();
                state = EState::Between;
            }
            break;
        }
    }
    return haveFirst ? first : text;
}
