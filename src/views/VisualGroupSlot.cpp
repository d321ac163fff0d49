// TVisualGroup: option-slot views. A drive carries up to three fieldbus
// option cards; the view of a slot shows the fixed parameters the card in
// that slot needs, whatever the filter listed, and greys the address set the
// card does not use. The card is read anew at every show.

#include "views/VisualGroup.h"

#include "drivemodel/InvParam.h"
#include "drivemodel/ParamOwner.h"

#include <array>
#include <span>

namespace {

// Builds the view of one option slot from fixed parameter lists. Show calls FillOptionSlotView,
// which reads the card kind from the slot's parameter, picks the matching ROptionCard and adds the
// parameters it names. GreyUnusedAddressSet then reads the selector parameter and marks the
// entries of the address set not in use. The identifiers must match the inverter's own, because
// one that is not found is skipped silently.
constexpr std::array<const char*, 12> AddressParams{
    "Addr1Ipv4A_Ip", "Addr1Ipv4B_Subnm", "Addr1Ipv4C_DefGatw", "Addr1Ipv6A_Ip",
    "Addr1Ipv6B_Subnp", "Addr1Ipv6C_DefGatw", "Addr2Ipv4A_Ip", "Addr2Ipv4B_Subnm",
    "Addr2Ipv4C_DefGatw", "Addr2Ipv6A_Ip", "Addr2Ipv6B_Subnp", "Addr2Ipv6C_DefGatw"};

constexpr std::array<const char*, 9> ModbusTcpParams{"AA101", "AA111", "CF-11", "oH-01", "oH-02",
                                                     "oH-03", "oH-04", "oH-05", "oH-06"};
constexpr std::array<const char*, 8> EtherCatParams{"AA101", "AA111", "AC126", "bA102",
                                                    "bA103", "CF-11", "FA-10", "FA-12"};
constexpr std::array<const char*, 13> ProfinetParams{"AA101", "AA111", "AC126", "AG-20", "AG-21",
                                                     "CE-10", "CE-11", "CF-11", "oH-30", "oH-31",
                                                     "oH-32", "oH-33", "oH-34"};

// Params only points at one of the arrays above and owns nothing, so those arrays must be static
// data like the table itself.
struct ROptionCard {
    std::span<const char* const> Params;
    bool WithAddresses;
    const char* Selector; // the address-set selector; nullptr none
    const char* Hint;
};

// Index = card kind - 1.
constexpr std::array<ROptionCard, 3> OptionCards{{
    {ModbusTcpParams, true, "oH-01",
     "In order to start the Inverter via Modbus TCP/IP and to be able to adjust the setpoint, "
     "use the setting 07 in paramter AA101 and the setting 03 in parameter AA111"},
    {EtherCatParams, false, nullptr,
     "In order to start the Inverter via EtherCAT and to be able to adjust the setpoint, use "
     "the setting 09 in paramter AA101 and the setting 04 in parameter AA111"},
    {ProfinetParams, true, "oH-30",
     "In order to start the Inverter via Profinet and to be able to adjust the setpoint, use "
     "the setting 09 in paramter AA101 and the setting 04 in parameter AA111"},
}};

// Kinds outside the table, 0 included, give nullptr, which callers take as no known card. Kind 2
// gives the entry at index 1.
const ROptionCard* CardOf(qint32 kind) {
    return kind >= 1 && kind <= qint32(OptionCards.size()) ? &OptionCards[size_t(kind - 1)] : nullptr;
}

constexpr std::array<const char*, 3> SlotParams{"def_Option1", "def_Option2", "def_Option3"};

} // namespace

// Only marks the group; the rows come with the next Show.
void TVisualGroup::MakeOptionSlotView(qint32 slot) {
    OptionSlotView = true;
    OptionSlot = slot;
}

void TVisualGroup::FillOptionSlotView() {
    // Emptied before any check, so a missing inverter or a slot outside 1 to 3 leaves an empty
    // view and not the rows of the card before.
    Clear();
    OptionCardKind = 0;
    if (!Inverter || OptionSlot < 1 || OptionSlot > qint32(SlotParams.size()))
        return;
    TInvParam* slotParam = Inverter->FindParam(QLatin1String(SlotParams[size_t(OptionSlot - 1)]));
    if (slotParam) {
        OptionCardKind = ParamASInt(slotParam);
        SlotCaption = slotParam->GetValueText();
    }
    if (const ROptionCard* card = CardOf(OptionCardKind)) {
        // The old value is put back rather than false, so a caller that is already adding in bulk
        // stays in that mode. The rows are sorted once, by Resort, after the last parameter is in.
        const bool bulk = BulkAdd;
        BulkAdd = true;
        const auto add = [this](const char* ident) {
            if (TInvParam* p = Inverter->FindParam(QLatin1String(ident)))
                AddParam(p);
        };
        for (const char* ident : card->Params)
            add(ident);
        if (card->WithAddresses)
            for (const char* ident : AddressParams)
                add(ident);
        BulkAdd = bulk;
        Resort();
        // Waits until the parameters are added, because the selector is looked up among this
        // view's own entries.
        if (card->Selector)
            if (TVGroupEntry* selector = FindEntryByName(QLatin1String(card->Selector)))
                selector->SlotSelector = true;
        SlotHint = QLatin1String(card->Hint);
    }
    GreyUnusedAddressSet();
}

// Starts by clearing the flag on each entry, so a switch from one set to the other leaves no old
// grey behind. A selector value of 0 greys the Addr2 entries and 1 the Addr1 entries; any other
// value, an invalid one, or a card without a selector greys none.
void TVisualGroup::GreyUnusedAddressSet() {
    for (const auto& entry : m_entries)
        entry->Greyed = false;
    const ROptionCard* card = CardOf(OptionCardKind);
    TVGroupEntry* selector =
        card && card->Selector ? FindEntryByName(QLatin1String(card->Selector)) : nullptr;
    if (selector && selector->Param && selector->Param->UserSetting.Valid) {
        const qint32 set = selector->Param->UserSetting.Value;
        const QString unused = set == 0   ? QStringLiteral("Addr2")
                               : set == 1 ? QStringLiteral("Addr1")
                                          : QString();
        if (!unused.isEmpty())
            for (const auto& entry : m_entries)
                if (entry->Param && entry->Param->Desc().Ident.startsWith(unused))
                    entry->Greyed = true;
    }
    // Repaints in every case, since clearing the flags can change the picture too.
    InvalidateView();
}
