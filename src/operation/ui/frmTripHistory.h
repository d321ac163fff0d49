#pragma once

// The "Error History" window: the trip history's rows in a tree of nine
// columns (an inverter row in bold with its summary, its trips below, the
// newest on top), the blinking of the newest trip of a drive that stays in
// trip, and the buttons: read the focused inverter's new trips, its control
// bar's Stop/Reset, clear, save as CSV, print, close. The Print button shows
// once the main window gave the window its print command (SetPrintCommand).
// The window shows what TTripHistory holds and calls it; it stays on top of
// the main window.
//
// Its "Read from inverter" button follows the action acTripReadNew, which
// the main window's action states enable (a focused inverter with a control
// bar that is not off-line).

#include "project/PrintComposer.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class frmTripHistory;
}
class QAction;
class QIcon;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;
class TInvControlBar;
class TTripHistory;

class TfrmTripHistory : public QWidget {
    Q_OBJECT
public:
    // The images of a trip row's column 1: the trip mark, and the blink
    // image shown while the blink phase is off.
    static constexpr int TripImage = 23;
    static constexpr int BlinkImage = 24;
    // The item data role (column 1) that holds the image index shown.
    static constexpr int ImageRole = Qt::UserRole + 1;

    TfrmTripHistory(TTripHistory& history, QWidget* parent = nullptr);
    ~TfrmTripHistory() override;

    QTreeWidget* Tree() const;
    QAction* ReadAction() const { return m_readAction; }
    QLabel* StatusLabel() const;
    QPushButton* Button(const char* name) const;
    QTimer* BlinkTimer() const { return m_blinkTimer; }

    // Shows the window (restored, raised) on top.
    void ShowWindow();
    // "Read from inverter": the focused inverter's new trips.
    void btReadNewClick();
    // "Stop/Reset": the focused inverter's control bar stops or resets.
    void btTripStopResetClick();
    void btClearClick();
    void btSaveAsClick();
    void btCloseClick();
    // Stop/Reset is enabled while Read is and the focused drive's trip lamp
    // is lit.
    void UpdateStopReset();
    // The 500 ms blink step.
    void BlinkTick();

    // "Print...": the command that prints the history; the button shows
    // while there is one.
    void SetPrintCommand(std::function<void()> print);
    void btPrintTripsClick();
    // The tree as printed: columns 1..8 with their widths, every row in order.
    RPrintTripTable PrintTable() const;

    // The tree again from the history's rows.
    void RebuildTree();
    // The image of each trip row for the blink marks and phase.
    void RefreshImages();
    static QIcon TripIcon(int image);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetCaptions();

    std::unique_ptr<Ui::frmTripHistory> ui;
    QPointer<TTripHistory> m_history;
    QAction* m_readAction = nullptr;
    QTimer* m_blinkTimer = nullptr;
    QPointer<TInvControlBar> m_bar; // the bar Stop/Reset follows
    std::function<void()> m_print;
    bool m_shownOnce = false;
};
