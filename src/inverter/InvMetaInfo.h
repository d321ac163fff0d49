#pragma once

// A snapshot of an inverter's identity: its definition file, class, region,
// name, label and the values of its variation properties. Templates and the
// clipboard carry one to recreate an inverter of the same kind or to compare
// two inverters' identities.

#include "common/InverterValue.h"

#include <QString>

#include <functional>
#include <vector>

class TInvParam;
class TInverter;

// One property of the snapshot: its identifier and value (the parameter it
// was read from while that inverter lives; nullptr for a snapshot read from
// a file).
struct TInvMetaEntry {
    QString Identifier;
    RInverterValue Value;
    TInvParam* Param = nullptr;
};

class TInvMetaInfo {
public:
    // The class whose snapshots may differ in their definition version alone.
    static constexpr quint8 DefVersionClass = 26;

    QString IdfFile; // without folder
    quint8 InvClass = 0;
    quint8 Region = 0;
    // The inverter properties in the order of the property view: identifier
    // and actual setting.
    std::vector<TInvMetaEntry> Entries;
    QString InvName;
    QString LabelText;
    RInverterValue LabelValue;

    void Clear();
    // Takes the identity of the inverter; nothing but a clear for nullptr.
    void ReadFromInverter(const TInverter* inverter);
    // The entry of the identifier (exact compare); nullptr when none.
    const TInvMetaEntry* FindEntry(const QString& identifier) const;
    // Both of class 26 with the same label value, and the only entry that is
    // set on both sides with different values is "def_version".
    bool OnlyDefVersionDiffers(const TInvMetaInfo& other) const;
    // "class (region, label)", then one line per entry: four blanks, the
    // name, "=" and the value text, named and formatted as the inverter's
    // property of that identifier shows it (when the inverter is given and
    // has it), else the identifier and the value as a number.
    void Describe(const TInverter* inverter, const std::function<void(const QString&)>& line) const;
};

// Gives the inverter the snapshot's variation values and label: each entry
// whose value is set and whose identifier names one of the inverter's
// variation parameters sets that parameter's actual setting, then the label.
// Nothing for nullptr arguments.
void ApplyMetaInfo(TInverter* inverter, const TInvMetaInfo* snapshot);
