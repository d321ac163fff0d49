#include "common/ProgressLayers.h"

#include "common/MLConst.h"
#include "common/MainServices.h"

TProgressLayers& ProgressLayers() {
    static TProgressLayers layers;
    return layers;
}

void TProgressLayers::BeginLayer(quint16 textId, qint32 max, quint32& handle,
                                 const QString& detail) {
    if (handle != 0)
        return;
    handle = ++m_lastHandle;
    TPrgrsLayer layer;
    layer.Handle = handle;
    layer.TextId = textId;
    layer.Max = max;
    layer.Title = GetMLText(textId);
    if (!detail.isEmpty())
        layer.Title += QLatin1Char(' ') + detail;
    layer.Title += QStringLiteral("...");
    m_layers.append(layer);
    MainServices().ShowStatusMsg(layer.Title, 1);
    NotifyChanged();
}

void TProgressLayers::SetLayerTitle(quint16 textId, const QString& text) {
    if (m_layers.isEmpty() || m_layers.last().TextId != textId)
        return;
    m_layers.last().Title = text + QStringLiteral("...");
    NotifyChanged();
}

void TProgressLayers::SetLayerProgress(quint32 handle, qint32 value) {
    if (m_layers.isEmpty() || m_layers.last().Handle != handle)
        return;
    TPrgrsLayer& layer = m_layers.last();
    layer.Position = value;
    const TMainServiceCallbacks& callbacks = MainServices().Callbacks;
    if (callbacks.ProgressMax)
        callbacks.ProgressMax(layer.Max);
    if (callbacks.ProgressPosition)
        callbacks.ProgressPosition(layer.Position);
    NotifyChanged();
}

const TPrgrsLayer* TProgressLayers::FindLayer(quint32 handle) const {
    for (const TPrgrsLayer& layer : m_layers)
        if (layer.Handle == handle)
            return &layer;
    return nullptr;
}

void TProgressLayers::EndLayer(quint32& handle) {
    for (qsizetype i = m_layers.size() - 1; i >= 0; --i) {
        if (m_layers[i].Handle == handle) {
            m_layers.removeAt(i);
            NotifyChanged();
            break;
        }
    }
    handle = 0;
}

void TProgressLayers::NotifyChanged() {
    if (Changed)
        Changed();
}
