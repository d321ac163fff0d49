/*
 * Keeps the stack of open progress layers and turns the reports of long operations into one title,
 * one pair of bar values and a panel flag. BeginLayer hands out a handle, and SetLayerProgress and
 * EndLayer find the layer or its running sub-layer again by that handle. Announced sub-layers live
 * inside their owner, not in the stack, and move its position by equal shares. Titles and main-bar
 * values also go to the services when these are set, and changes to the model end in Changed.
 */
#include "common/ProgressLayers.h"

#include "common/MLConst.h"
#include "common/MainServices.h"

void TProgressLayers::BeginLayer(quint16 textId, qint32 max, quint32& handle,
                                 const QString& detail) {
    // A handle that is not 0 marks a layer its owner still has open, so a repeated call opens no
    // second one and changes nothing.
    if (handle != 0)
        return;
    // Layers and started sub-layers draw from the same counter, so a handle names either one or
    // the other.
    handle = ++m_lastHandle;
    PanelInverter = nullptr;
    m_currentSub = nullptr;
    if (m_current) {
        // An announced sub-layer of this text id runs under the new handle.
        bool skipped = false;
        for (auto& sub : m_current->SubLayers) {
            if (sub->Done)
                continue;
            if (sub->TextId != textId) {
                // An unfinished sub-layer was passed over. A later match still runs, but the trace
                // reports that the announced order was not kept.
                skipped = true;
                continue;
            }
            if (skipped && Main())
                Main()->DebugTrace(QStringLiteral("Internal Warning 44277"));
            m_currentSub = sub.get();
            sub->Handle = handle;
            sub->Max = max;
            sub->Position = 0;
            // A running sub-layer decides the panel flag too, although m_current stays its owner.
            ApplyPanel(sub.get());
            if (Main())
                Main()->ShowStatusMsg(sub->Title, 1);
            NotifyChanged();
            return;
        }
    }
    auto layer = std::make_unique<TPrgrsLayer>();
    layer->Handle = handle;
    layer->TextId = textId;
    layer->Max = max;
    // The title is built once, here: text "Reading" with detail "COM1" becomes "Reading COM1...".
    layer->Title = GetMLText(textId);
    if (!detail.isEmpty())
        layer->Title += QLatin1Char(' ') + detail;
    layer->Title += QStringLiteral("...");
    // The address is taken before the move empties `layer`. It stays valid while m_layers grows,
    // because the vector moves only the owning pointers, not the layers.
    TPrgrsLayer* added = layer.get();
    m_layers.push_back(std::move(layer));
    MakeCurrent(added);
    if (Main())
        Main()->ShowStatusMsg(added->Title, 1);
    if (!m_shown)
        m_shown = true; // the bars start from the remembered base values
    NotifyChanged();
}

void TProgressLayers::MakeCurrent(TPrgrsLayer* layer) {
    // Only a layer held in m_layers can become current, which keeps m_current from pointing at
    // something the model does not own.
    for (const auto& open : m_layers) {
        if (open.get() == layer) {
            m_current = layer;
            ApplyPanel(layer);
            return;
        }
    }
    if (Main())
        Main()->DebugTrace(QStringLiteral("Internal Error 334465"));
}

void TProgressLayers::ApplyPanel(const TPrgrsLayer* layer) {
    m_panelShown = layer && layer->TextId == PanelTextId;
}

void TProgressLayers::ReleasePanel() {
    m_panelShown = false;
}

void TProgressLayers::AddAnticipatedLayer(quint32 ownerHandle, quint16 textId) {
    // Only the stack is searched: a sub-layer cannot own announced layers, and its handle ends in
    // the trace below.
    for (auto it = m_layers.rbegin(); it != m_layers.rend(); ++it) {
        TPrgrsLayer& owner = **it;
        if (owner.Handle != ownerHandle)
            continue;
        auto sub = std::make_unique<TPrgrsLayer>();
        sub->TextId = textId;
        sub->Title = GetMLText(textId) + QStringLiteral("...");
        owner.SubLayers.push_back(std::move(sub));
        // This replaces the maximum given to BeginLayer, even 0, so the owner has a scale from now
        // on and takes over the bars while it is current.
        owner.Max = SubLayerScale;
        NotifyChanged();
        return;
    }
    if (Main())
        Main()->DebugTrace(QStringLiteral("Could not find Owner layer for Anticipated layer: ") +
                           QString::number(ownerHandle));
}

void TProgressLayers::SetLayerTitle(quint16 textId, const QString& text) {
    // The current layer's text id is compared, not the running sub-layer's. While a sub-layer
    // runs, ShownTitle keeps showing that one's title.
    if (!m_current || m_current->TextId != textId)
        return;
    m_current->Title = text + QStringLiteral("...");
    NotifyChanged();
}

void TProgressLayers::SetLayerProgress(quint32 handle, qint32 value) {
    TPrgrsLayer* c = m_current;
    if (!c)
        return;
    qint32 position = 0;
    if (!c->SubLayers.empty() && m_currentSub && m_currentSub->Handle == handle) {
        // A sub-layer without a scale of its own shows its owner's earned
        // part only.
        const qint64 share = SubLayerScale / qint64(c->SubLayers.size());
        // Example: with 4 sub-layers the share is 250. After one has ended, Earned is 250, and
        // value 30 of Max 60 gives 30 * 250 / 60 = 125, so the owner stands at 375 of 1000. The
        // 64-bit product keeps large values from overflowing.
        const qint64 inner =
            m_currentSub->Max > 0 ? qint64(value) * share / m_currentSub->Max : 0;
        m_currentSub->Position = value;
        position = qint32(inner + c->Earned);
    } else if (c->Handle == handle) {
        position = value;
    } else {
        return;
    }
    c->Position = position;
    if (!m_keepMainBar)
        MainBarVisible(true);
    MainBar(c->Max, c->Position);
    NotifyChanged();
}

const TPrgrsLayer* TProgressLayers::FindLayer(quint32 handle) const {
    if (handle == 0)
        return nullptr;
    // Sub-layers are not searched. The pointer answered is good only until that layer is closed.
    for (const auto& layer : m_layers)
        if (layer->Handle == handle)
            return layer.get();
    return nullptr;
}

void TProgressLayers::EndLayer(quint32& handle) {
    if (handle == 0)
        return;
    bool changed = false;
    if (m_currentSub && m_currentSub->Handle == handle) {
        // An ended sub-layer earns its full share, whatever position it last reported. The
        // division rounds down: 3 sub-layers earn 333 each, 999 in all. The owner's Position
        // follows with the next progress report.
        if (m_current && !m_current->SubLayers.empty())
            m_current->Earned += SubLayerScale / qint32(m_current->SubLayers.size());
        m_currentSub->Done = true;
        m_currentSub = nullptr;
        ApplyPanel(m_current); // the title returns to the current layer's
        changed = true;
    }
    for (qsizetype i = qsizetype(m_layers.size()) - 1; i >= 0; --i) {
        if (m_layers[size_t(i)]->Handle != handle)
            continue;
        if (i > 0) {
            // The layer just outside the closed one becomes current (which
            // shows its panel picture only when it is a panel layer itself).
            MakeCurrent(m_layers[size_t(i - 1)].get());
            // A running sub-layer of the closed layer is destroyed with it by the erase below, so
            // m_currentSub must let go of it first.
            for (const auto& sub : m_layers[size_t(i)]->SubLayers)
                if (sub.get() == m_currentSub)
                    m_currentSub = nullptr;
            m_layers.erase(m_layers.begin() + i);
        } else {
            // The outermost layer ends the window. Inner layers that were
            // never ended go with it, so that a forgotten one cannot keep the
            // window open or come back as the current layer later.
            m_layers.clear();
            m_current = nullptr;
            m_currentSub = nullptr;
            ReleasePanel();
            Close();
        }
        changed = true;
        break;
    }
    // The owner's variable is reset even when no layer had this handle, so its next BeginLayer
    // opens a new one.
    handle = 0;
    if (changed)
        NotifyChanged();
}

void TProgressLayers::Close() {
    if (!m_shown)
        return;
    // The main bar stays when SetMainBarVisible(true) asked for it, since it then serves more than
    // the layers.
    if (!m_keepMainBar)
        MainBarVisible(false);
    m_shown = false;
}

QString TProgressLayers::ShownTitle() const {
    if (m_currentSub)
        return m_currentSub->Title;
    return m_current ? m_current->Title : QString();
}

qint32 TProgressLayers::BarMax() const {
    // A current layer with Max 0 has no scale, so the bars stay with the base values.
    return LayerOwnsBars() ? m_current->Max : m_baseMax;
}

qint32 TProgressLayers::BarPosition() const {
    return LayerOwnsBars() ? m_current->Position : m_basePosition;
}

void TProgressLayers::SetPosition(qint32 value) {
    // The value is kept even while a layer owns the bars, as BarPosition returns to it afterwards.
    // SetMax does the same for the maximum.
    m_basePosition = value;
    if (LayerOwnsBars())
        return;
    if (Main())
        emit Main()->progressPosition(value);
    NotifyChanged();
}

void TProgressLayers::SetMax(qint32 value) {
    m_baseMax = value;
    if (LayerOwnsBars())
        return;
    if (Main())
        emit Main()->progressMax(value);
    NotifyChanged();
}

void TProgressLayers::SetMainBarVisible(bool visible) {
    m_keepMainBar = visible;
    MainBarVisible(visible);
}

void TProgressLayers::MainBar(qint32 max, qint32 position) {
    if (TMainServices* main = Main()) {
        // The maximum goes out first, so that the position is received against its own range.
        emit main->progressMax(max);
        emit main->progressPosition(position);
    }
}

void TProgressLayers::MainBarVisible(bool visible) {
    if (Main())
        emit Main()->progressVisible(visible);
}

void TProgressLayers::NotifyChanged() {
    // Directly connected receivers run inside this emit and read the model at once, so callers
    // must finish their changes before they call this.
    emit Changed();
}
