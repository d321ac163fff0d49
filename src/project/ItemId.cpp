/*
 * Turns item identifiers into parameters and keeps a wizard interface for each client server
 * object that needs one. FindOPCItem splits the identifier and goes either to FindWizardItem, for
 * the wizard prefix, or through FindInverter to that inverter's parameters. Wizard interfaces are
 * matched by the address of the server object. ServerGone marks one as exited, and
 * TakeWizardInterfaces later hands it to the caller. The collection is fetched from the owner at
 * each lookup and may be null.
 */
#include "project/ItemId.h"

#include "drivemodel/InvParam.h"
#include "drivemodel/ParamCollection.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "project/WizardOPCInterface.h"

#include <algorithm>

bool SplitItemId(const QString& itemId, QString& prefix, QString& ident) {
    prefix.clear();
    ident.clear();
    const QString id = itemId.trimmed().toLower();
    // " Pump.1.F001 " becomes the prefix "pump.1" and the identifier "f001". An identifier that
    // starts or ends with its one dot still succeeds, with one part empty.
    const qsizetype dot = id.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return false;
    prefix = id.left(dot);
    ident = id.mid(dot + 1);
    return true;
}

namespace {

// A collection that is there from the start; no wizard program runs.
class TFixedItemIdOwner final : public TItemIdOwner {
public:
    explicit TFixedItemIdOwner(const TInverterCollection& inverters) : m_inverters(inverters) {}
    const TInverterCollection* Inverters() const override { return &m_inverters; }

private:
    const TInverterCollection& m_inverters;
};

} // namespace

TItemIdResolver::TItemIdResolver(const TItemIdOwner& owner, TMainServices& services)
    : m_owner(owner), m_services(services) {}

// m_ownOwner is declared before m_owner, so the owner exists by the time the reference is bound to
// it.
TItemIdResolver::TItemIdResolver(const TInverterCollection& inverters, TMainServices& services)
    : m_ownOwner(std::make_unique<TFixedItemIdOwner>(inverters)), m_owner(*m_ownOwner), m_services(services) {}

// Defined here, where TWizardOPCInterface is a complete type, as the unique_ptr members need it to
// delete their objects.
TItemIdResolver::~TItemIdResolver() = default;

TWizardOPCInterface* TItemIdResolver::InterfaceOf(const void* server) const {
    // Interfaces whose server is gone are passed over, because a new server object may be created
    // at the same address.
    for (const auto& wizard : WizardInterfaces)
        if (wizard->Server == server && !wizard->ServerGone)
            return wizard.get();
    return nullptr;
}

void TItemIdResolver::ServerGone(const void* server) {
    if (TWizardOPCInterface* wizard = InterfaceOf(server)) {
        // ServerGone hides the interface from InterfaceOf, and Exited lets
        // TakeWizardInterfaces(true) collect it. The object itself stays in the list until then.
        wizard->ServerGone = true;
        wizard->Exited = true;
    }
}

std::vector<std::unique_ptr<TWizardOPCInterface>> TItemIdResolver::TakeWizardInterfaces(bool onlyExited) {
    std::vector<std::unique_ptr<TWizardOPCInterface>> taken;
    for (auto it = WizardInterfaces.begin(); it != WizardInterfaces.end();) {
        if (!onlyExited || (*it)->Exited) {
            taken.push_back(std::move(*it));
            // The pointer has been moved out already, so erase removes an empty slot and returns
            // the next position; the order of the interfaces is kept.
            it = WizardInterfaces.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

TInvParam* TItemIdResolver::FindOPCItem(const QString& itemId, const void* server, bool mayCreate) {
    QString prefix, ident;
    if (!SplitItemId(itemId, prefix, ident))
        return nullptr;
    // SplitItemId has lower-cased the prefix, so an exact comparison with the lower-case constant
    // is enough.
    if (prefix == QLatin1String(WizardItemPrefix))
        return FindWizardItem(prefix + QLatin1Char('.') + ident, server, mayCreate);
    TInverter* inverter = FindInverter(prefix);
    return inverter ? inverter->Params.FindByIdentifier(ident) : nullptr;
}

TInverter* TItemIdResolver::FindInverter(const QString& name) const {
    const TInverterCollection* collection = inverters();
    if (!collection)
        return nullptr;
    // Should two inverters share a name, the first in collection order is taken.
    for (TInverter* inverter : collection->UserInverters())
        if (inverter->Name().compare(name, Qt::CaseInsensitive) == 0)
            return inverter;
    return nullptr;
}

QStringList TItemIdResolver::InverterNames() const {
    QStringList names;
    if (const TInverterCollection* collection = inverters())
        for (const TInverter* inverter : collection->UserInverters())
            names << inverter->Name();
    return names;
}

QStringList TItemIdResolver::ParamIdents(const QString& name) const {
    const TInverter* inverter = FindInverter(name);
    if (!inverter)
        return {};
    QList<TInvParam*> params;
    for (TInvParam* param : inverter->Params.Params)
        if (param->IsRegularParam())
            params << param;
    std::sort(params.begin(), params.end(),
              [](const TInvParam* a, const TInvParam* b) { return CompareParamsForSort(a, b, false) < 0; });
    QStringList idents;
    idents.reserve(params.size());
    for (const TInvParam* param : std::as_const(params))
        idents << param->Desc().Ident;
    return idents;
}

TInvParam* TItemIdResolver::FindWizardItem(const QString& lowerItemId, const void* server,
                                           bool mayCreate) {
    // Only the wizard program the main program started may use the channel
    // (any client with -ALLOWEXTW).
    const bool wizardRuns = m_owner.WizardRunning() && m_owner.IsWizardClient(server);
    // A client's wrong item is answered by the error result and a status and
    // log line; a box would let any bus client put one modal box after
    // another on the screen.
    if (!wizardRuns && !AllowExternalWizards) {
        m_services.ShowStatusMsg(QStringLiteral("External wizard can only be started from main application"),
                                 1, 0);
        return nullptr;
    }
    // Checked before an interface is made, so that an unknown tag adds nothing to
    // WizardInterfaces.
    if (!TWizardOPCInterface::IsItem(lowerItemId)) {
        m_services.ShowStatusMsg(QStringLiteral("Unknown OPC tag: ") + lowerItemId, 1, 0);
        return nullptr;
    }
    TWizardOPCInterface* wizard = InterfaceOf(server);
    if (!wizard && mayCreate) {
        WizardInterfaces.push_back(std::make_unique<TWizardOPCInterface>(server, Host));
        wizard = WizardInterfaces.back().get();
    }
    if (!wizard) {
        // Nothing is made for a question about the item: a stand-in tells
        // its type and rights.
        if (!m_standIn)
            m_standIn = std::make_unique<TWizardOPCInterface>(nullptr);
        wizard = m_standIn.get();
    }
    return wizard->ParamOfItem(lowerItemId);
}
