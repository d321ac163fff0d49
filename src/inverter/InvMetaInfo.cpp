/*
 * Copies an inverter's identity and its user-set variation properties into plain values, compares
 * two such copies, lists one as text and writes one back to an inverter. Reading filters the
 * inverter's property view; comparing, listing and applying go by the entries' identifiers and
 * never follow their Param pointers, so a snapshot can outlive the inverter it came from.
 */
#include "inverter/InvMetaInfo.h"

#include "common/ExecFlow.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "views/VisualGroup.h"

#include <QFileInfo>

namespace {

bool IsLabelIdent(const QString& ident) {
    return ident.compare(QLatin1String("IDENT_Label"), Qt::CaseInsensitive) == 0;
}

// Whether the property joins the snapshot's entries: a variation property
// the user sets, not one the snapshot holds in a field of its own.
bool IsSnapshotEntry(const TInverter& inv, const TInvParam* p) {
    if (!p || !p->Desc().InverterProperty || !p->Desc().Visible ||
        p->Desc().AccessType != eatReadWrite || p->Desc().DisplayKind == edkString)
        return false;
    // Class, region and name have fields of their own in the snapshot; the port and the Modbus
    // address have none and are left out.
    if (p == inv.ClassParam || p == inv.RegionParam || p == inv.ComPortParam ||
        p == inv.ModbusAdrParam || p == inv.NameParam)
        return false;
    return !IsLabelIdent(p->Desc().Ident);
}

// Two unset values count as equal, whatever number they still carry; a set and an unset one
// differ.
bool SameValue(const RInverterValue& a, const RInverterValue& b) {
    return a.Valid == b.Valid && (!a.Valid || a.Value == b.Value);
}

} // namespace

void TInvMetaInfo::Clear() {
    IdfFile.clear();
    InvClass = 0;
    Region = 0;
    Entries.clear();
    InvName.clear();
    LabelText.clear();
    LabelValue.Clear();
}

void TInvMetaInfo::ReadFromInverter(const TInverter* inverter) {
    // Entries are appended below, so without this a second read would pile them up on the first.
    Clear();
    if (!inverter)
        return;
    IdfFile = QFileInfo(inverter->IdfFileName).fileName();
    InvClass = quint8(inverter->InvClass());
    Region = quint8(ParamASInt(inverter->RegionParam));
    InvName = inverter->Name();
    if (const TInvParam* label = inverter->Roles.Label) {
        LabelText = label->GetASText();
        LabelValue = label->GetAS();
    }
    if (!inverter->PropertyGroup)
        return;
    for (const TVGroupEntry* e : inverter->PropertyGroup->Entries()) {
        if (!IsSnapshotEntry(*inverter, e->Param))
            continue;
        TInvMetaEntry entry;
        entry.Param = e->Param;
        entry.Identifier = e->Param->Desc().Ident;
        entry.Value = e->Param->GetAS();
        Entries.push_back(std::move(entry));
    }
}

const TInvMetaEntry* TInvMetaInfo::FindEntry(const QString& identifier) const {
    for (const TInvMetaEntry& entry : Entries)
        if (entry.Identifier == identifier)
            return &entry;
    return nullptr;
}

bool TInvMetaInfo::OnlyDefVersionDiffers(const TInvMetaInfo& other) const {
    if (InvClass != DefVersionClass || other.InvClass != DefVersionClass ||
        !SameValue(LabelValue, other.LabelValue))
        return false;
    int differences = 0;
    bool defVersionDiffers = false;
    for (const TInvMetaEntry& entry : Entries) {
        const TInvMetaEntry* theirs = other.FindEntry(entry.Identifier);
        // An entry that is missing or unset on one side does not count as a difference, and
        // entries only the other snapshot has are not looked at. With def_version 3 against 4 and
        // all else equal, differences ends at 1 and the answer is true; one more differing
        // property makes it 2 and the answer false.
        if (!theirs || !entry.Value.Valid || !theirs->Value.Valid ||
            entry.Value.Value == theirs->Value.Value)
            continue;
        ++differences;
        if (entry.Identifier.compare(QLatin1String("def_version"), Qt::CaseInsensitive) == 0)
            defVersionDiffers = true;
    }
    return differences == 1 && defVersionDiffers;
}

void TInvMetaInfo::Describe(const TInverter* inverter,
                            const std::function<void(const QString&)>& line) const {
    if (!line)
        return;
    line(InvClassName(InvClass) + QStringLiteral(" (") + InvRegionName(Region) + QStringLiteral(", ") +
         LabelText + QLatin1Char(')'));
    for (const TInvMetaEntry& entry : Entries) {
        const TInvParam* p = inverter ? inverter->Params.FindByIdentifier(entry.Identifier) : nullptr;
        // An identifier that the inverter knows only as an ordinary parameter is listed raw, like
        // an unknown one.
        if (p && p->Desc().InverterProperty)
            line(QStringLiteral("    ") + p->Desc().Name + QLatin1Char('=') +
                 p->ValueToText(false, entry.Value, ehiActualValue));
        else
            line(QStringLiteral("    ") + entry.Identifier + QLatin1Char('=') +
                 QString::number(entry.Value.Value));
    }
}

void ApplyMetaInfo(TInverter* inverter, const TInvMetaInfo* snapshot) {
    if (!inverter || !snapshot)
        return;
    for (const TInvMetaEntry& entry : snapshot->Entries) {
        if (!entry.Value.Valid)
            continue;
        TInvParam* p = inverter->Params.FindByIdentOrCode(entry.Identifier);
        if (p && inverter->VariationParams.contains(p))
            p->SetAS(entry.Value.Value, true, NewFlow(eecInvSelectOKVariation));
    }
    // The label is no entry, as IsSnapshotEntry keeps it out, so it is set here through its role.
    if (snapshot->LabelValue.Valid && inverter->Roles.Label)
        inverter->Roles.Label->SetAS(snapshot->LabelValue.Value, true, NewFlow(eecInvSelectOKLabel));
}
