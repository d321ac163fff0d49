#pragma once

// Language files (.lng): the translated texts of the program.

#include <QString>

// Verifies a language file's check line, or with `write` writes it. Answers
// whether the line matches. Throws EQvError when the file cannot be checked.
bool CheckLngFileCrc(const QString& fileName, bool write);
