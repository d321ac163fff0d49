#pragma once

// The wizard's client of the program's data server: it connects (a server
// object, the group "MyGroup" at update rate 0 with its data-change
// callback), adds the items one at a time and tells of the group's data
// changes. What fails on the way is shown in an error box (ShowWizErrorBox).
// The client handle of an item is its tag's index in the engine's table.
// Main thread only.

#include "gswizard/OPCDataCallBack.h"
#include "gswizard/OPCTag.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TMainServices;
class TOPCServerLink;

class TOPCEngine : public QObject {
    Q_OBJECT
public:
    // Runs the connection sequence over `link`; Connected() tells whether
    // it passed the group step. `services`: where the error boxes show.
    TOPCEngine(TMainServices& services, std::unique_ptr<TOPCServerLink> link,
               QObject* parent = nullptr);
    // Releases the group and the server object.
    ~TOPCEngine() override;

    bool Connected() const { return m_connected; }
    quint32 ServerGroup() const { return m_serverGroup; }

    // Adds one item to the group; nullptr (after the error box "Failed to
    // add item " and the identifier) when it cannot be added.
    TOPCTag* AddTag(const QString& itemId);
    // The tag of a client handle; nullptr for a handle that names none.
    TOPCTag* TagOfHandle(quint32 clientHandle) const;

    // A data change from the callback: each item's value goes to its tag,
    // then OnDataChange tells of the tags.
    void DataChange(const QList<quint32>& clientHandles, const QVariantList& values);

signals:
    // The tags whose cached values a data change just updated.
    void OnDataChange(const QList<TOPCTag*>& tags);

private:
    TMainServices& m_services;
    std::shared_ptr<TOPCServerLink> m_link;
    TOPCDataCallBack m_callback;
    std::vector<std::unique_ptr<TOPCTag>> m_tags;
    quint32 m_serverGroup = 0;
    bool m_connected = false;
};
