#pragma once

// The layers of the progress window as a model: long operations open a layer
// with a title and an expected maximum, report their position and close it
// again; layers nest, the innermost one is shown. The window (when it exists)
// watches Changed and paints CurrentLayer(); without it the layers are only
// kept and their titles reach the status line.
//
// Owners keep their layer handle in a variable that is 0 while no layer is
// open. Main thread only.

#include <QList>
#include <QString>

#include <functional>

struct TPrgrsLayer {
    quint32 Handle = 0;  // never 0 once opened
    quint16 TextId = 0;  // the message that titles the layer
    QString Title;       // message text, optional " " + detail, then "..."
    qint32 Position = 0;
    qint32 Max = 0;
};

class TProgressLayers {
public:
    // Opens a layer unless `handle` is not 0; `handle` receives its number.
    void BeginLayer(quint16 textId, qint32 max, quint32& handle, const QString& detail = {});
    // When the current layer has that text id, its title becomes text + "...".
    void SetLayerTitle(quint16 textId, const QString& text);
    // The position of the layer with that handle; other handles are ignored.
    void SetLayerProgress(quint32 handle, qint32 value);
    // Closes the layer of `handle` wherever it stands and sets `handle` to 0.
    void EndLayer(quint32& handle);

    const TPrgrsLayer* CurrentLayer() const { return m_layers.isEmpty() ? nullptr : &m_layers.last(); }
    const TPrgrsLayer* FindLayer(quint32 handle) const;
    int LayerCount() const { return int(m_layers.size()); }

    // The main window's layer handles of its standard operations.
    quint32 WriteScriptLayer = 0; // "Writing to Inverter"
    quint32 ScriptLayer = 0;      // "Script execution"
    quint32 KplpWriteLayer = 0;   // "Writing param via display-simulation"
    quint32 ModbusAdrLayer = 0;   // "Detecting Modbus Address"
    quint32 InitLayer = 0;        // "Initialize Inverter"
    quint32 ReadAllLayer = 0;     // "Reading parameters"

    // Called after every change of the layers.
    std::function<void()> Changed;

private:
    void NotifyChanged();

    QList<TPrgrsLayer> m_layers; // innermost last
    quint32 m_lastHandle = 0;
};

// The program's one progress window model.
TProgressLayers& ProgressLayers();
