#pragma once

// The control-bar frame: the buttons, lamps and displays of one inverter's
// control bar. It shows the TInvControlBar of the inverter it is bound to and
// passes its clicks there with itself as the sender (a user's press). The
// floating control-bar window holds one and re-binds it to the inverter
// selected in the project tree.

#include "operation/InvControlBar.h"

#include <QPointer>
#include <QWidget>

#include <memory>

namespace Ui {
class frInvControlBarPanel;
}
class QAbstractButton;
class QLabel;
class QTimer;
class TQvLed;

class TfrInvControlBarPanel : public QWidget {
    Q_OBJECT
public:
    explicit TfrInvControlBarPanel(QWidget* parent = nullptr);
    ~TfrInvControlBarPanel() override;

    // Binds the frame to an inverter's bar (nullptr: none).
    void SetInverter(TInverter* inverter);
    TInverter* Inverter() const { return m_inverter; }
    TInvControlBar* Bar() const { return m_bar; }
    // Fonts, Off-line pressed, no tab stops.
    void Init();
    // Enables or greys the whole bar.
    void SetControlsEnabled(bool on);
    // The controls from the bound bar (which announces its changes).
    void Refresh();

    // Tx and Rx lamps: flashed by the main window for the inverter's traffic.
    void FlashTx();
    void FlashRx();
    // One step of the lamps' blinks (the lamp timer's tick).
    void BlinkTick();
    // Whether a lamp still needs the lamp timer's ticks (TQvLed::BlinkPending).
    // The timer runs only then: a lamp lit by a flash or a refresh starts
    // it, the tick that ends the last blink stops it.
    bool BlinkPending() const;
    static constexpr int BlinkIntervalMs = 200;

    // The controls, for the main window's actions and for tests.
    QAbstractButton* Button(Enum_CBCommand command) const;
    TQvLed* Lamp(const char* name) const;
    // Whether a lamp is lit.
    bool LampLit(const char* name) const;
    QString RunStateText() const;
    QString SetpointText() const;

    void btConfigRemoteClick();

signals:
    // The controls were refreshed from the bound bar (or its absence).
    void Refreshed();

private:
    void SetLamp(const char* name, bool lit, bool disabled);
    void WakeBlinkTimer();
    void ShowTerminals(QWidget* row, const std::vector<TLeddat>& lamps, const QString& prefix);

    std::unique_ptr<Ui::frInvControlBarPanel> ui;
    TInverter* m_inverter = nullptr;
    QPointer<TInvControlBar> m_bar;
    QMetaObject::Connection m_changed;
    QTimer* m_blinkTimer = nullptr;
};
