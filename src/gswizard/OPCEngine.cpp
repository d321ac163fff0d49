/*
 * Connects to the data server during construction, then keeps the tags in a table and spreads
 * incoming changes over them. A failed server or group step leaves the engine unconnected, and
 * AddTag then returns nullptr. Each change is matched to its tag by client handle, stored there
 * and announced in one signal for the whole batch.
 */
#include "gswizard/OPCEngine.h"

#include "gswizard/OPCServerLink.h"
#include "gswizard/WizCommon.h"

TOPCEngine::TOPCEngine(TMainServices& services, std::unique_ptr<TOPCServerLink> link,
                       QObject* parent)
    : QObject(parent), m_services(services), m_link(std::move(link)) {
    if (!m_link || !m_link->CreateServer()) {
        ShowWizErrorBox(m_services,
                        QStringLiteral("Unable to connect to Quorvel, check installation"));
        return;
    }
    quint32 revisedRate = 0;
    // Update rate 0: the server sends changes as often as it can.
    if (!Succeeded(m_link->AddGroup(QStringLiteral("MyGroup"), true, 0, 0, m_serverGroup, revisedRate))) {
        ShowWizErrorBox(m_services, QStringLiteral("Unable to add group to server"));
        return;
    }
    // Without the callback the session goes on, but hears no exit signal.
    if (!Succeeded(m_link->AdviseDataCallback(&m_callback)))
        ShowWizErrorBox(m_services, QStringLiteral("Failed to set up IDataObject advise callback"));
    m_callback.SetEngine(this);
    m_connected = true;
}

TOPCEngine::~TOPCEngine() {
    // The callback forgets the engine before the link is released, so no change can reach an
    // engine being destroyed.
    m_callback.SetEngine(nullptr);
    if (m_link)
        m_link->Release();
}

TOPCTag* TOPCEngine::AddTag(const QString& itemId) {
    if (!m_connected)
        return nullptr;
    // The handle is the index push_back will give the tag: with two tags stored, the next gets 2.
    // A failed add stores nothing, so its number is used again and the table keeps no gaps.
    const auto handle = quint32(m_tags.size());
    auto tag = std::make_unique<TOPCTag>(m_link, itemId, handle);
    const HRESULT hr = m_link->AddItem(itemId, handle, VT_EMPTY, tag->ServerHandle, tag->CanonicalType);
    if (!Succeeded(hr)) {
        ShowWizErrorBox(m_services, QStringLiteral("Failed to add item ") + itemId);
        return nullptr;
    }
    m_tags.push_back(std::move(tag));
    return m_tags.back().get();
}

TOPCTag* TOPCEngine::TagOfHandle(quint32 clientHandle) const {
    return clientHandle < m_tags.size() ? m_tags[clientHandle].get() : nullptr;
}

void TOPCEngine::DataChange(const QList<quint32>& clientHandles, const QVariantList& values) {
    QList<TOPCTag*> changed;
    for (qsizetype i = 0; i < clientHandles.size(); ++i) {
        TOPCTag* tag = TagOfHandle(clientHandles[i]);
        if (!tag)
            continue;
        tag->TakeChangedValue(values.value(i));
        changed << tag;
    }
    emit OnDataChange(changed);
}
