#pragma once

// Item identifiers of the data-access server: "inverter name.parameter
// identifier", trimmed, compared without case and split at the last "." (so
// inverter names may hold dots and parameter identifiers may not), resolved
// to parameters of the project's inverters (the user inverters of the
// inverter collection; detection probes and forwarding buffers are no
// items). Identifiers under "sys.wizardinterface" name the pseudo-parameters
// of the wizard channel of the calling client's server object. The same
// inverters and parameters make the address space clients browse.

#include "common/MainServices.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TInvParam;
class TInverter;
class TInverterCollection;
class TWizardHost;
class TWizardOPCInterface;

// The lower-cased prefix of the wizard channel's items.
inline constexpr auto WizardItemPrefix = "sys.wizardinterface";

// Splits an identifier after trimming and lower-casing it: the part before
// its last "." and the part after. False (both empty) without a ".".
bool SplitItemId(const QString& itemId, QString& prefix, QString& ident);

// What the resolver asks of whoever owns the inverters and starts the
// wizard program (the session).
class TItemIdOwner {
public:
    virtual ~TItemIdOwner() = default;
    // The inverter collection, asked for on every call: the program makes
    // it after its data server is up, and none (null) resolves nothing.
    virtual const TInverterCollection* Inverters() const = 0;
    // A wizard program the main program started is running; the wizard
    // items resolve only then, or when the program was started with
    // -ALLOWEXTW.
    virtual bool WizardRunning() const { return false; }
    // Whether the server object belongs to the wizard program the main
    // program started (its client's process is the wizard's); an owner that
    // cannot tell lets any client in while a wizard runs. -ALLOWEXTW lets
    // every client in.
    virtual bool IsWizardClient(const void* /*server*/) const { return true; }
};

class TItemIdResolver {
public:
    // `owner` and `services` outlive the resolver.
    explicit TItemIdResolver(const TItemIdOwner& owner, TMainServices& services);
    // Over a collection that is there from the start, with no wizard
    // program running.
    explicit TItemIdResolver(const TInverterCollection& inverters, TMainServices& services);
    ~TItemIdResolver();
    TItemIdResolver(const TItemIdResolver&) = delete;
    TItemIdResolver& operator=(const TItemIdResolver&) = delete;

    // Started with -ALLOWEXTW: every client may use the wizard items,
    // whether a wizard runs or not.
    bool AllowExternalWizards = false;
    // What the wizard interfaces made from now on work with; not owned.
    TWizardHost* Host = nullptr;

    // The parameter `itemId` names for the client's server object `server`
    // (null for queries without one), or null. The first wizard item a
    // server object resolves with `mayCreate` makes its wizard interface;
    // without it nothing is made, and a server object without interface
    // gets the pseudo-parameter of a stand-in interface for what it asks
    // about the item (type, rights).
    TInvParam* FindOPCItem(const QString& itemId, const void* server, bool mayCreate = true);

    // One per server object that resolved a wizard item, in that order.
    std::vector<std::unique_ptr<TWizardOPCInterface>> WizardInterfaces;
    TWizardOPCInterface* InterfaceOf(const void* server) const;
    // The server object is being destroyed: its interface is marked exited
    // (released on the next tick) and no longer found for that address.
    void ServerGone(const void* server);
    // Takes the interfaces (only the exited ones, or all) out of the list
    // and hands them over; the caller disconnects their server objects and
    // frees them.
    std::vector<std::unique_ptr<TWizardOPCInterface>> TakeWizardInterfaces(bool onlyExited);

    // --- The address space -------------------------------------------------
    // The project inverter called `name` without regard to case, or null.
    TInverter* FindInverter(const QString& name) const;
    // The names of the project's inverters, in collection order.
    QStringList InverterNames() const;
    // The identifiers of the regular parameters of the inverter called
    // `name`, in the views' sort order; empty when there is no such inverter.
    QStringList ParamIdents(const QString& name) const;

private:
    TInvParam* FindWizardItem(const QString& lowerItemId, const void* server, bool mayCreate);

    const TInverterCollection* inverters() const { return m_owner.Inverters(); }

    // The owner made for a collection given at construction.
    std::unique_ptr<TItemIdOwner> m_ownOwner;
    const TItemIdOwner& m_owner;
    TMainServices& m_services;
    std::unique_ptr<TWizardOPCInterface> m_standIn;
};
