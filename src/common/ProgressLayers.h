#pragma once

// The layers of the progress window as a model: long operations open a layer
// with a title and an expected maximum, report their position and close it
// again; layers nest, and the layer shown is the current one. An operation
// that knows its inner steps in advance announces them as sub-layers, each of
// which then moves an equal share of a 1000-step scale of its owner. The
// window (when it exists) follows Changed and paints what this model says;
// without it the layers are only kept, their titles reach the status line and
// the main window's status-bar progress still moves.
//
// Owners keep their layer handle in a variable that is 0 while no layer is
// open. Main thread only.

#include <QImage>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

class TMainServices;

struct TPrgrsLayer {
    quint32 Handle = 0; // never 0 once opened
    quint16 TextId = 0; // the message that titles the layer
    QString Title;      // message text, optional " " + detail, then "..."
    // The announced inner layers, in the order they will run.
    std::vector<std::unique_ptr<TPrgrsLayer>> SubLayers;
    bool Done = false;  // an announced sub-layer that has ended
    qint32 Position = 0;
    qint32 Max = 0;     // 0: no scale of its own
    qint32 Earned = 0;  // share of the 1000-step scale earned by ended sub-layers
};

class TProgressLayers : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The scale of an owner of announced sub-layers.
    static constexpr qint32 SubLayerScale = 1000;
    // The text id whose layers show the operator-panel picture.
    static constexpr quint16 PanelTextId = 448;

    // Opens a layer unless `handle` is not 0; `handle` receives its number.
    // When the current layer announced a sub-layer of that text id that has
    // not run yet, the sub-layer runs under the new handle instead.
    void BeginLayer(quint16 textId, qint32 max, quint32& handle, const QString& detail = {});
    // Announces a sub-layer of the open layer `ownerHandle`; its scale
    // becomes 1000.
    void AddAnticipatedLayer(quint32 ownerHandle, quint16 textId);
    // When the current layer has that text id, its title becomes text + "...".
    void SetLayerTitle(quint16 textId, const QString& text);
    // The position of the current layer or of its running sub-layer; other
    // handles are ignored.
    void SetLayerProgress(quint32 handle, qint32 value);
    // Closes the layer (or running sub-layer) of `handle` wherever it stands
    // and sets `handle` to 0.
    void EndLayer(quint32& handle);

    // Position and maximum of the bars while no layer with a scale of its
    // own is current (the status-bar progress of the main window).
    void SetPosition(qint32 value);
    void SetMax(qint32 value);
    // Shows or hides the main window's bar; while kept visible, layer progress
    // and the window's closing leave it visible.
    void SetMainBarVisible(bool visible);
    // Whether the bars follow a layer now, not SetPosition/SetMax.
    bool LayerOwnsBars() const { return m_current && m_current->Max > 0; }

    const TPrgrsLayer* CurrentLayer() const { return m_current; }
    const TPrgrsLayer* CurrentSubLayer() const { return m_currentSub; }
    const TPrgrsLayer* FindLayer(quint32 handle) const;
    int LayerCount() const { return int(m_layers.size()); }
    // The title the window shows: the running sub-layer's or the current
    // layer's.
    QString ShownTitle() const;
    // What both bars show.
    qint32 BarMax() const;
    qint32 BarPosition() const;
    bool Shown() const { return m_shown; }
    qint32 BasePosition() const { return m_basePosition; }
    qint32 BaseMax() const { return m_baseMax; }
    // The operator-panel picture shows (a layer of text id 448 is current).
    bool PanelShown() const { return m_panelShown; }
    // The inverter whose panel display the picture mirrors; cleared by every
    // opened layer, set by the panel master after it opened its layer.
    const void* PanelInverter = nullptr;
    // The picture of that display: the driver draws every reading of the
    // watched inverter's panel into it and calls PanelImageDrawn.
    QImage PanelImage;
    void PanelImageDrawn() { NotifyChanged(); }

    // The main window's layer handles of its standard operations.
    quint32 WriteScriptLayer = 0; // "Writing to Inverter"
    quint32 ScriptLayer = 0;      // "Script execution"
    quint32 KplpWriteLayer = 0;   // "Writing param via display-simulation"
    quint32 ModbusAdrLayer = 0;   // "Detecting Modbus Address"
    quint32 InitLayer = 0;        // "Initialize Inverter"
    quint32 ReadAllLayer = 0;     // "Reading parameters"

    // The services whose status line and main bar are used (the services
    // that own this model set themselves); null: a model of its own, whose
    // titles, traces and bars go nowhere.
    TMainServices* Services = nullptr;

signals:
    // After every change of the layers or the bars.
    void Changed();

private:
    TMainServices* Main() const { return Services; }
    void MakeCurrent(TPrgrsLayer* layer);
    void ApplyPanel(const TPrgrsLayer* layer);
    void ReleasePanel();
    void MainBar(qint32 max, qint32 position);
    void MainBarVisible(bool visible);
    void Close();
    void NotifyChanged();

    std::vector<std::unique_ptr<TPrgrsLayer>> m_layers; // innermost last
    TPrgrsLayer* m_current = nullptr;
    TPrgrsLayer* m_currentSub = nullptr;
    quint32 m_lastHandle = 0;
    qint32 m_basePosition = 0;
    qint32 m_baseMax = 0;
    bool m_keepMainBar = false;
    bool m_shown = false;
    bool m_panelShown = false;
};
