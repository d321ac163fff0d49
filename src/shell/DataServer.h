#pragma once

// The session's data-access server: the server collection the bus clients
// call (with its call trace and, when its OPCEnable switch allows it, its
// bus name), the item resolver that gives the clients the project's
// inverters and parameters, and the wizard bridge that starts external
// wizard programs and serves their command channel. The session owns it
// (TQvSession::DataServer), starts it at Create and stops it at Shutdown.
//
// Main thread only.

#include <QObject>
#include <QString>

#include <memory>

class TItemIdResolver;
class TLogger;
class TOPCBus;
class TOPCServerCollection;
class TQvSession;
class TSessionDataServerOwner;
class TWizardBridge;

class TSessionDataServer final : public QObject {
    Q_OBJECT
public:
    explicit TSessionDataServer(TQvSession& session);
    ~TSessionDataServer() override;

    // The call trace (-DEBUGLOG), the server collection with the project's
    // address space and, when OPCEnable is on, its bus name.
    // An instance the bus started for a client (-EMBEDDING) ends with its
    // last client, or when none came, while it shows no window. Once.
    void Start();
    // The clients lose the server, the items let go of the parameters, the
    // trace ends.
    void Stop();
    // The quality options, from the settings store.
    void ApplyOptions();
    // False when clients are connected and the user does not want to close.
    bool ConfirmCloseWithClients();
    // Every client is asked to shut down.
    void SendShutdown();
    // The call trace while the server runs.
    TLogger* TraceLog() const;
    // Clients may reach the wizard channel without being the wizard program
    // started here (-ALLOWEXTW).
    void SetAllowExternalWizards(bool allow);
    // The wizard bridge's share of the housekeeping tick: a wizard told to
    // exit is ended when it outlives its countdown; the interfaces of
    // wizards that are done are released.
    void Tick();

    // The items and address space the clients see (from Start on).
    TItemIdResolver* Items() const { return m_items.get(); }
    TOPCServerCollection* Servers() const { return m_servers.get(); }
    // Starts external wizard programs and serves their command channel.
    TWizardBridge* WizardBridge() const { return m_wizardBridge.get(); }

    // The server takes its bus name: on until the settings are loaded, then
    // the machine-wide option (which the store cannot set); kept here
    // because it is the program's state before there is a store, and tests
    // switch it without one. A change is announced.
    bool OPCEnable() const { return m_opcEnable; }
    void SetOPCEnable(bool enable);

signals:
    // A line for the session log.
    void logLine(const QString& line);
    void opcEnableChanged(bool enable);

private:
    // An instance started for a data-server client that shows no window:
    // it has nothing to stay for once it has no client.
    bool EndsWithoutClients() const;
    void EndWithoutClients(const QString& why);
    void InstallAddressSpace();

    TQvSession& m_session;
    bool m_opcEnable = true;
    // What the servers and the item resolver ask; declared before them, so
    // it outlives them.
    std::unique_ptr<TSessionDataServerOwner> m_owner;
    // Declared before the servers, so the servers' items go first.
    std::unique_ptr<TItemIdResolver> m_items;
    std::unique_ptr<TOPCServerCollection> m_servers;
    // Declared after the servers, so it goes first and frees the wizard
    // interfaces while the servers are still there.
    std::unique_ptr<TWizardBridge> m_wizardBridge;
    std::unique_ptr<TOPCBus> m_bus;
};
