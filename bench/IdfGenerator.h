#pragma once

// Synthetic definition files of any size for the load benchmark and the
// statistics tool: a serial model whose parameters use the keys a real
// definition uses (two-language names, menus, limits, scripts, version rules).

#include <QString>

// Writes a definition file of `count` parameters, stamped with a valid check
// line. False, with the reason in `error`, when it cannot be written.
bool GenerateIdf(const QString& fileName, int count, QString* error = nullptr);
