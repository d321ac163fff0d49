// Identifier codes of parameters: group letter and number, five-character code
// prefixes and the identifier hash of the parameter collection.

#include "common/Common.h"
#include "drivemodel/ParamCollection.h"

namespace {

// A group code: 3 or 4 characters, a letter followed by a digit.
bool HasGroupShape(const QString& ident) {
    return (ident.size() == 3 || ident.size() == 4) && IsAsciiLetter(ident[0]) &&
           IsAsciiDigit(ident[1]);
}

// The character as an unsigned byte of the 8-bit code page, folded onto upper case.
int FoldedByte(QChar c) {
    const char16_t u = c.unicode();
    const int b = u < 256 ? int(u) : int('?');
    return b > 'Z' ? b - 32 : b;
}

} // namespace

QChar GroupLetterOf(const QString& ident) {
    if (!HasGroupShape(ident))
        return QChar();
    return ident[0].toUpper();
}

int GroupNumberOf(const QString& ident) {
    if (!HasGroupShape(ident))
        return -1;
    int number = 0; // two or three digits
    for (int i = 1; i < ident.size(); ++i) {
        if (!IsAsciiDigit(ident[i]))
            return -1;
        number = number * 10 + (ident[i].unicode() - '0');
    }
    return number;
}

QString CodePrefixOf(const QString& ident) {
    if (ident.size() != 5)
        return QString();
    if (!IsAsciiLetter(ident[0]) || !IsAsciiLetter(ident[1]))
        return QString();
    if (ident[2] != QLatin1Char('-') && !IsAsciiDigit(ident[2]))
        return QString();
    if (!IsAsciiDigit(ident[3]) || !IsAsciiDigit(ident[4]))
        return QString();
    return ident.left(2);
}

int IdentBucket(const QString& ident) {
    if (ident.size() < 2)
        return 0;
    return (FoldedByte(ident[0]) + FoldedByte(ident[1])) % 29 + 1;
}
