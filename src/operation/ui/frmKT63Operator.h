#pragma once

// "Classic Operator Panel": the LED operator panel of the active inverter on
// the PC. The window shows the display picture and the lamps its emulation
// (TKT63Operator) holds and hands the key clicks to it; in developer mode it
// also offers key repetition, the raw read-out, the bulk store and the
// automatic range test with its log. It binds to the main window's active
// inverter on every show and gives slot 3 up when it closes.

#include "operation/KT63Operator.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class TMyFormBoundToInvInfoPanel;
class TQvLed;

class TfrmKT63Operator : public QWidget {
    Q_OBJECT
public:
    // What the window takes from the main window.
    struct TContext {
        // The context of the program's inverters, where the window's client
        // binds itself to its slot (nullptr: it gets no turns).
        TInverterContext* Inverters = nullptr;
        std::function<TInverter*()> ActiveInverter;
        // The inverter belongs to the open project (false without one).
        std::function<bool(const TInverter*)> InProject;
        std::function<bool()> DeveloperMode;
        // Runs "Compare with inverter..." with this window as the sender;
        // the dialog reports its count to CompareResult.
        std::function<void()> Compare;
        // Closes that dialog.
        std::function<void()> CloseCompare;
    };

    explicit TfrmKT63Operator(TContext context, QWidget* parent = nullptr);
    ~TfrmKT63Operator() override;

    TKT63Operator& Operator() { return m_operator; }
    TMyFormBoundToInvInfoPanel& Binding() const { return *m_binding; }
    // The comparison's count of differences (-1: the read failed); only while
    // the window is visible.
    void CompareResult(int differences);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Sync();
    QPushButton* KeyButton(const char* name, const QString& text, quint16 key, const QRect& at);

    TContext m_context;
    TKT63Operator m_operator;
    std::unique_ptr<TMyFormBoundToInvInfoPanel> m_binding;
    QWidget* m_pnBoundInv = nullptr;
    QLabel* m_image = nullptr;
    TQvLed *m_ledHz = nullptr, *m_ledV = nullptr, *m_ledA = nullptr, *m_ledPercent = nullptr;
    TQvLed *m_ledRun = nullptr, *m_ledPRG = nullptr, *m_ledVR = nullptr, *m_ledAlarm = nullptr;
    TQvLed* m_ledRunKey = nullptr;
    QPushButton* m_btDown = nullptr;
    QPushButton* m_btUpDown = nullptr;
    QLabel* m_lbRepeat = nullptr;
    QComboBox* m_cbRepeatKey = nullptr;
    QWidget* m_pnAutoFunctions = nullptr;
    QLineEdit* m_edDecoded = nullptr;
    QRadioButton *m_rbSingle = nullptr, *m_rbCycle = nullptr, *m_rbFocus = nullptr;
    QCheckBox *m_cbWithWalkthrough = nullptr, *m_cbPause = nullptr;
    QPlainTextEdit* m_log = nullptr;
    QLabel *m_lbErrors = nullptr, *m_lbRounds = nullptr;
};
