#pragma once

// Parameter filters: the parameter groups of an inverter, read from and
// written to filter files, and the parameter lists of files.

#include <QString>

class TIniLikeFileEngine;
class TInverter;
class TVisualGroup;

void ActivateParamFilter(TInverter* inverter, const QString& fileName);
TVisualGroup* AddNewParamGroup(TInverter* inverter);
void EnsureUserDefinedFilter();
bool LoadParamFilter(const QString& filePath, TInverter* inverter);
void MarkParamFilterUserDefined(TInverter* inverter);
void SaveInverterParamFilter(TInverter* inverter, bool newName);
