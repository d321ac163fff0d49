#pragma once

// The main window's "Classic Operator Panel" window and its "Compare with
// inverter..." dialog: their actions added to the Operate menu once the
// session's inverters are there; each window made when it is first asked
// for and kept until the main window goes. The
// keypad's automatic test runs the compare as this action does and hears
// its count of differences.

#include <QObject>

class QAction;
class TfrmCompareColumns;
class TfrmKT63Operator;
class TMainHost;
class TQvSession;
class TInverter;

class TKeypadWindows : public QObject {
    Q_OBJECT
public:
    explicit TKeypadWindows(TQvSession& session, TMainHost& host);
    ~TKeypadWindows() override;

    // Makes the actions as a child of the main window (once).
    static TKeypadWindows* Install(TQvSession& session, TMainHost& host);
    static TKeypadWindows* Of(const TMainHost& host);

    // The windows, made on first use.
    TfrmKT63Operator* Keypad();
    TfrmCompareColumns* Compare();
    QAction* CompareAction() const { return m_compareAction; }

    // "Compare with inverter...": a sender first identifies the drive (and
    // comes back without one); then the dialog reads and shows. The keypad's
    // test opens it without waiting on it.
    void CompareWithInverter(QObject* sender);

private:
    // The keypad's test hears the compare's count of differences (once
    // both windows are made).
    void HearCompareResult();

    TQvSession& m_session;
    TMainHost& m_host;
    TfrmKT63Operator* m_keypad = nullptr;
    TfrmCompareColumns* m_compare = nullptr;
    QAction* m_keypadAction = nullptr;
    QAction* m_compareAction = nullptr;
    // The compare under way was asked for by the keypad's test.
    bool m_forKeypad = false;
};
