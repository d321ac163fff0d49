#pragma once

// The main window's PID set-up wizards: the Wizards-menu item of each, shown
// while the active inverter is of a class the wizard serves, and the wizard
// window, made on first use and shown modally. The wizard ends in the
// program's wizard result preview.

#include <QObject>
#include <QPointer>

class TMainHost;
class TQvSession;
class TfrmWizPID_z52;
class TfrmWizPID_z52_2;
class TfrmWizPID_z63;
class TTemplate;

class TPIDWizardWindows : public QObject {
    Q_OBJECT
public:
    explicit TPIDWizardWindows(TQvSession& session, TMainHost& host);
    ~TPIDWizardWindows() override;

    // Adds the menu items (once).
    static TPIDWizardWindows* Install(TQvSession& session, TMainHost& host);
    // The main window's instance; nullptr before Install.
    static TPIDWizardWindows* Of(const TMainHost& host);

    // "PID - R52/KT52 Wizard": the wizard, made under an hourglass cursor on
    // first use, shown modally (through the main window's ModalRunner when
    // one is set).
    void mnuWizPID_z52Click();
    // "PID - R52-2/KT52-2 Wizard" and "PID - R63P/KT63 Wizard", the same way.
    void mnuWizPID_z52_2Click();
    void mnuWizPID_z63Click();
    // The windows once made; nullptr before.
    TfrmWizPID_z52* WizPID_z52() const;
    TfrmWizPID_z52_2* WizPID_z52_2() const;
    TfrmWizPID_z63* WizPID_z63() const;

private:
    // The preview, modal, showing the template; true when applied there.
    bool ShowPreview(TTemplate& templ);
    // Makes the window on first use (under an hourglass cursor) and shows it.
    template <class TWindow> void ShowWizard(QPointer<TWindow>& window);

    TQvSession& m_session;
    TMainHost& m_host;
    QPointer<TfrmWizPID_z52> m_wizPID_z52;
    QPointer<TfrmWizPID_z52_2> m_wizPID_z52_2;
    QPointer<TfrmWizPID_z63> m_wizPID_z63;
};
