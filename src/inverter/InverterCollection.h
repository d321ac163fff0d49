#pragma once

// Every inverter of the running program: the inverters of the open project
// (user inverters) and the auxiliary ones (detection probes, forwarding
// buffers of distant control), in the order they were added. The collection
// owns its inverters. Loops over the project walk UserInverters(), which
// skips the auxiliary ones; the scheduler polls every inverter of the list.
//
// Main thread only.

#include <QList>
#include <QModelIndex>
#include <QString>

#include <memory>
#include <vector>

class TInverter;
class TInverterContext;
class TInverterHost;
class TScriptMonitor;

// Not nil, not a forwarding buffer and not auxiliary.
bool IsUserInverter(const TInverter* inverter);

class TInverterCollection {
public:
    // Idle time after which a forwarding buffer may take another serial port.
    static constexpr qint64 ForwarderIdleMs = 4 * 60 * 1000;

    TInverterCollection() = default;
    // Frees every inverter from the last to the first.
    ~TInverterCollection();
    TInverterCollection(const TInverterCollection&) = delete;
    TInverterCollection& operator=(const TInverterCollection&) = delete;

    // The expression monitor of the inverters made for this collection (the
    // owner's); their makers hand it on, Add to any that has none.
    TScriptMonitor* ScriptMonitor() const { return m_scriptMonitor; }
    void SetScriptMonitor(TScriptMonitor* monitor) { m_scriptMonitor = monitor; }
    // Likewise the context the makers of this collection's inverters hand
    // them (the owner's; nullptr: none, the makers bring their own).
    TInverterContext* Context() const { return m_context; }
    void SetContext(TInverterContext* context) { m_context = context; }
    // The host of the inverters of the collection (the owner's, while it has
    // a window): their makers hand it on, Add gives it to any that has none.
    // A new host (the window comes or goes) replaces the old one in every
    // inverter that has it.
    TInverterHost* Host() const { return m_host; }
    void SetHost(TInverterHost* host);

    // Appends the inverter and answers it (nullptr for none). With the
    // -PRIVMODE value set, a driver without a simulation file takes it.
    TInverter* Add(std::unique_ptr<TInverter> inverter);
    // Whether the object is one of the inverters (identity compare).
    bool Contains(const void* object) const;
    // Position of the inverter; -1 when absent.
    int IndexOf(const TInverter* inverter) const;
    int Count() const { return int(m_items.size()); }
    TInverter* GetItem(int index) const;
    // Every inverter, in adding order.
    QList<TInverter*> Items() const;
    // The inverters of the project (IsUserInverter), in adding order.
    QList<TInverter*> UserInverters() const;

    // The first inverter whose name equals `name`, ignoring case; nullptr
    // when none.
    TInverter* FindByName(const QString& name) const;
    // The inverter with this running number; nullptr when none.
    TInverter* FindByInvNo(qint32 invNo) const;
    // The inverter whose tree node (or sequence-program node) is `node`;
    // nullptr when none.
    TInverter* FindByTreeNode(const QModelIndex& node) const;
    // `base` (the text "Inverter" when empty) when no inverter has that name
    // (ignoring case), else base + "_2", "_3"... the first free one.
    QString MakeUniqueName(const QString& base) const;

    // Removes and frees a member; nothing for anything else.
    void RemoveAndFree(TInverter* inverter);
    // Removes and frees every user inverter, from the last to the first;
    // the auxiliary inverters stay.
    void ClearUserInverters();

    // The forwarding buffer that serves distant-control requests for a
    // serial port (0: the default port): the buffer already bound to the
    // port, else the first buffer idle for more than four minutes that can
    // be bound to it; nullptr when none.
    TInverter* GetDistantInverterForPort(int port) const;

private:
    std::vector<std::unique_ptr<TInverter>> m_items;
    TScriptMonitor* m_scriptMonitor = nullptr;
    TInverterContext* m_context = nullptr;
    TInverterHost* m_host = nullptr;
};
