#include "common/LanguageFile.h"

#include "common/QvError.h"

bool CheckLngFileCrc(const QString& fileName, bool write) {
    // The language-file engine is not part of this build yet; say so rather
    // than answer for a file nobody looked at.
    throw EQvError(write ? QStringLiteral("Writing the check line of language files is not "
                                          "available in this build")
                         : QStringLiteral("Checking the check line of language files is not "
                                          "available in this build"),
                   fileName);
}
