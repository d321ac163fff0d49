#pragma once

// Parameter filters: the named groups and subgroups of an inverter's
// parameters, shown as parameter views beside its master view. A filter is
// an XML file (".ppf") in the common filter folder, read through the
// INI-like file engine's XML mode; one filter is active per inverter
// (TInverter::ParamFilter). Groups the user adds by hand turn the filter
// into "User defined", which "Save Parameter Filter" writes as a file of
// the same format.

#include "inverter/Inverter.h"

#include <QList>
#include <QString>

class TMainServices;
class TVisualGroup;

// The functions that look into the filter folder take it as `folder`, with a
// trailing "/". A change of an inverter's views is announced by its
// notifier's ViewsChanged.

// The files the program ships, which "Save Parameter Filter" never replaces.
bool IsShippedParamFilter(const QString& fileName);
// Copies the shipped filters that the filter folder lacks into it (first
// start); files already there, changed or not, stay.
void InstallShippedParamFilters(const QString& fromFolder, const QString& toFolder);

// Reads a filter file. Exactly one of `data` and `inverter` is given (both
// raise "Internal error 44356", neither "Internal error 356667"). With data
// only the header is read into it (name, class, flags; no views). With an
// inverter its filter views are replaced by those of the file and the file
// becomes its active filter. True when the file gave a class or the
// any-class flag. A file nested too deep is reported through `services`.
bool LoadParamFilter(const QString& filePath, TPFilterData* data, TInverter* inverter,
                     TMainServices& services);
inline bool LoadParamFilter(const QString& filePath, TInverter* inverter, TMainServices& services) {
    return LoadParamFilter(filePath, nullptr, inverter, services);
}

// Removes the inverter's filter views and loads the named file of the
// filter folder; a missing file is reported on the status line. An empty
// name only removes the views.
void ActivateParamFilter(const QString& folder, TInverter* inverter, const QString& fileName,
                         TMainServices& services);
// Removes every view of the inverter but its master view (the monitor line
// view is not among them).
void RemoveParamFilterViews(TInverter* inverter);

// An empty group with the stored column order, appended to the inverter's
// views; the filter becomes user defined.
TVisualGroup* AddNewParamGroup(TInverter* inverter);
// The filter becomes modified, named "User defined", file "UserDefined.ppf".
void MarkParamFilterUserDefined(TInverter* inverter);
// The user-defined filter's header when the folder holds no
// "UserDefined.ppf": any class, class 0, named "User defined".
void EnsureUserDefinedFilter();

// Writes the inverter's groups as the filter file of its filter's file name
// (".ppf" added when missing) in the filter folder, replacing the file
// only when the whole of it was written. A shipped filter file is never
// replaced: its groups go to "UserDefined.ppf" instead. The modified mark
// is cleared only when the file was written. False (with the reason on the
// status line) when nothing was written.
bool SaveInverterParamFilter(const QString& folder, TInverter* inverter, bool newName,
                             TMainServices& services);
// Writes the inverter's filter (its header and the groups of its views) to
// the path; false, and the path untouched, when it could not be written.
// The reason is in `error`.
bool WriteParamFilterFile(const TInverter& inverter, const QString& path, QString* error = nullptr);

// Whether a filter is offered to an inverter: its class is the inverter's,
// or it is for any class and the inverter's class accepts such filters.
bool ParamFilterFits(const TPFilterData& filter, const TInverter& inverter);
// The filters of the folder offered to the inverter, in file-name order
// (extension "ppf" in any case), each with its file name kept.
QList<TPFilterData> OfferedParamFilters(const QString& folder, const TInverter& inverter);
