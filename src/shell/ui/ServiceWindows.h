#pragma once

// The main window's service tools: the older drives' auto-tuning wizard
// (Wizards menu, shown for the classes of families 2 and 7), the EEPROM
// options (Operate menu, visible once a service keyword set their flags) and
// the USB read-out window. The windows are made on first use and kept until
// the main window goes; the USB read-out lets its slot go when the project
// closes.

#include <QObject>
#include <QPointer>

class QAction;
class QLabel;
class QStackedWidget;
class QString;
class TTViewNodeHandler;
class TfrmAsisUSBInfo;
class TfrmEepromWrite;
class TMainHost;
class TQvSession;
class TfrmWizAT_KT41;
class TInverter;

class TServiceWindows : public QObject {
    Q_OBJECT
public:
    explicit TServiceWindows(TQvSession& session, TMainHost& host);
    ~TServiceWindows() override;

    static TServiceWindows* Install(TQvSession& session, TMainHost& host);
    static TServiceWindows* Of(const TMainHost& host);

    // "Autotuning Wizard KT41": the active inverter goes to Direct mode
    // first (through its control bar's Direct, identification and
    // comparison included); once it is there the wizard shows modally, and
    // afterwards the inverter returns to the mode it had before. An
    // inverter in Direct mode already shows the wizard at once and stays.
    void mnuWizAT_KT41Click();
    // The inverter passed the comparison of its Direct transition: the
    // wizard shows once the transition has set the mode.
    void ContinueOlderAutotuningWizard(TInverter* inverter);
    // A service keyword: the EEPROM options' flags and preselected option;
    // the menu entry becomes visible and the dialog shows modally.
    void ServiceKeyword(int serviceFlags, int defaultOption);
    void ShowEepromOptions();
    void ShowUsbInfo();

    // The project tree's sequence-program node of the inverter: its
    // program-node binding when the drive has the feature, else nullptr.
    static TTViewNodeHandler* ProgramNodeOf(TInverter* inverter);
    // The program node was selected: the program frame shows the
    // inverter's program in the view holder (made there once), with the
    // node's caption.
    static void ShowProgramFrame(QStackedWidget& holder, QLabel& caption, TInverter* inverter,
                                 const QString& nodeCaption);

    // Whether the older drives' wizard is shown: the operation windows'
    // flag, which also keeps the APPG notice away meanwhile.
    bool WizardRunning() const;
    // Closes the older drives' wizard when it is shown (its own close rules
    // apply): the inverter left on-line operation, or the auto-tuning
    // assistant opens.
    void CloseOlderAutotuningWizard();
    TfrmWizAT_KT41* WizAT_KT41() const;
    TfrmEepromWrite* EepromWrite() const;
    TfrmAsisUSBInfo* UsbInfo() const;
    QAction* EepromAction() const { return m_eepromAction; }

private:
    // Shows the wizard modally for the active inverter; with giveBack the
    // inverter then returns to its mode before Direct.
    void ShowOlderAutotuningWizard(TInverter* inverter, bool giveBack);

    TQvSession& m_session;
    TMainHost& m_host;
    QPointer<TfrmWizAT_KT41> m_wizAT_KT41;
    QPointer<TfrmEepromWrite> m_eeprom;
    QPointer<TfrmAsisUSBInfo> m_usbInfo;
    QAction* m_eepromAction = nullptr;
    // Waits for the Direct transition of the inverter the wizard continues
    // with.
    QMetaObject::Connection m_waitForDirect;
};
