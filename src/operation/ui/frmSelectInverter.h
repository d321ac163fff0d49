#pragma once

// The "Add Inverter" dialog: the definition files of the definition folder,
// one row per file with its model's picture, and the drives detected on the
// serial ports and on USB. Add makes the focused row an inverter of the
// project: a plain row of the type chosen in the row's type chooser, a
// detected row with the values read and its port or address. The logic
// lives in the session's TInverterDetection; this is a window on it.

#include "operation/InverterDetection.h"

#include <QDialog>
#include <QTimer>

#include <memory>

namespace Ui {
class frmSelectInverter;
}

class QTreeWidgetItem;
class TQvLed;

class TfrmSelectInverter : public QDialog {
    Q_OBJECT
public:
    static constexpr int NodeHeight = 94;
    static constexpr int BlinkMs = 4000;

    // Shows `detection`, which outlives the dialog.
    explicit TfrmSelectInverter(TInverterDetection& detection, QWidget* parent = nullptr);
    ~TfrmSelectInverter() override;

    TInverterDetection& Detection() { return m_detection; }
    // Opens without an event loop of its own on the list as it was made
    // (a batch script listed it): the showing neither lists again nor
    // stops the run that may have started since.
    void OpenOnListed();
    Ui::frmSelectInverter* Form() const { return ui.get(); }
    TQvLed* TxLamp() const { return m_tx; }
    TQvLed* RxLamp() const { return m_rx; }

    // Where the region and filter settings come from (empty: the defaults).
    std::function<TRegionChoice()> Regions;
    // The interval of the window's own drawing: the lamps going out and the
    // type chooser's blink.
    int TickInterval = 300;
    // The inverter made by the last Add.
    TInverter* LastAdded = nullptr;
    // Set before the next show: the dialog only picks the model an inverter
    // is converted to (no detection), under this caption; Add then makes the
    // inverter without announcing it and closes.
    bool ConversionRequest = false;
    QString ConversionCaption;
    bool ConversionMode() const { return m_conversion; }

    // The list row of the focused tree item; -1 when none.
    int FocusedRow() const;
    // Focuses the tree item of the row.
    void FocusRow(int row);
    // The row of the definition file named (file name without folder, any
    // case); -1 when none is visible.
    int RowOfFile(const QString& fileName) const;
    // Chooses the type chooser's entry with the value.
    bool ChooseLabel(qint32 value);
    bool Blinking() const { return m_blinkLeftMs > 0; }

    // The handlers, as the controls call them.
    // False (with the message shown) when the detection did not start.
    bool StartDetection(bool addAll);
    void btCancelDetectionClick();
    void acOKExecute();
    void cbShowCurrentInvClassesClick();
    void ActionListUpdate();
    // One tick of the lamps and the blink. The list, its progress and the
    // buttons follow the detection's signals, not this tick.
    void TimerTick();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    void done(int result) override;

private:
    void AfterShow();
    void RefreshList();
    void RefreshProgress();
    void RowChanged();
    // The type chooser leaves its row (hidden, kept by the dialog).
    void TakeChooserBack();
    void StartBlink();
    void EndBlink();

    std::unique_ptr<Ui::frmSelectInverter> ui;
    TInverterDetection& m_detection;
    QTimer m_timer;
    TQvLed* m_tx = nullptr;
    TQvLed* m_rx = nullptr;
    bool m_firstShow = true;
    bool m_conversion = false;
    bool m_keepList = false; // the next showing keeps the list (OpenOnListed)
    bool m_listKept = false; // this showing kept it
    QString m_addCaption;
    QString m_addButton;
    bool m_refreshing = false;
    bool m_progressWasShown = false;
    int m_lastFocusedRow = -1;
    qint32 m_blinkLeftMs = 0;
    qint32 m_blinkPhaseMs = 0;
    bool m_blinkRed = false;
};
