/*
 * Keeps three service windows for the main window: the older drives' auto-tuning wizard, the
 * EEPROM options and the USB read-out, each built on first use and reused afterwards. The wizard's
 * path is asynchronous: the menu click presses Direct on the inverter's control bar and returns,
 * the operation code calls back into ContinueOlderAutotuningWizard, and that shows the wizard at
 * once or waits for the mode change. The callbacks handed to the windows look up the active
 * inverter when they are called, so one window serves successive projects. Inverters can vanish
 * between these steps, so project membership or a call guard is checked before a stored pointer is
 * used again.
 */
#include "shell/ui/ServiceWindows.h"

#include "common/ConfigFile.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/TViewNodeHandler.h"
#include "drivemodel/InvClasses.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/EepromWrite.h"
#include "operation/InvControlBar.h"
#include "operation/Operation.h"
#include "operation/ui/OperationWindows.h"
#include "operation/ui/frmEepromWrite.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/MainOperation.h"
#include "shell/ui/WizardMenu.h"
#include "wizards/ui/frmAsisUSBInfo.h"
#include "wizards/ui/frmVexoFrame.h"
#include "wizards/ui/frmWizAT_KT41.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>
#include <QStackedWidget>

TServiceWindows::TServiceWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    // Of() finds the object by this name, so the two must stay the same; otherwise Install would
    // make a second instance.
    setObjectName(QStringLiteral("ServiceWindows"));
    // The older drives' wizard: the Wizards menu's item (shown for families
    // 2 and 7) opens it.
    if (QAction* at41 =
            TWizardMenu::Install(m_session, m_host)->Item(QStringLiteral("mnuWizAT_KT41")))
        connect(at41, &QAction::triggered, this, &TServiceWindows::mnuWizAT_KT41Click);

    QMenu* operate = m_host.MainMenu(QStringLiteral("mnuOperate"));
    m_eepromAction = new QAction(QStringLiteral("EEPROM Option"), m_host.HostWindow());
    m_eepromAction->setObjectName(QStringLiteral("mnuEEPROMOption"));
    // Hidden until ServiceKeyword runs, which also creates the dialog that this entry opens.
    m_eepromAction->setVisible(false);
    operate->addAction(m_eepromAction);
    connect(m_eepromAction, &QAction::triggered, this, &TServiceWindows::ShowEepromOptions);

    // An inverter that leaves on-line operation takes the older drives'
    // wizard with it.
    connect(&session.Operation(), &TOperationContext::OnLineOperationEnded, this, [this] {
        // The close runs later from the queue, not inside the signal. By then this object may be
        // gone, hence the QPointer test.
        m_session.Services().QueueProc(
            nullptr,
            [self = QPointer<TServiceWindows>(this)](QObject*) {
                if (self)
                    self->CloseOlderAutotuningWizard();
            },
            TCallGuard(this));
    });

    // The read-out lets its slot go with the project.
    connect(&m_session.Projects(), &TProjectWorkflow::projectClosing, this, [this] {
        if (m_usbInfo)
            m_usbInfo->Release();
    });
}

// The windows are also children of the host window, which may have deleted them first. The
// QPointers are null in that case, so nothing is deleted twice.
TServiceWindows::~TServiceWindows() {
    delete m_wizAT_KT41;
    delete m_eeprom;
    delete m_usbInfo;
}

// Like the two accessors below, returns nullptr until the window has been opened for the first
// time.
TfrmWizAT_KT41* TServiceWindows::WizAT_KT41() const {
    return m_wizAT_KT41;
}

TfrmEepromWrite* TServiceWindows::EepromWrite() const {
    return m_eeprom;
}

TfrmAsisUSBInfo* TServiceWindows::UsbInfo() const {
    return m_usbInfo;
}

TServiceWindows* TServiceWindows::Install(TQvSession& session, TMainHost& host) {
    if (TServiceWindows* existing = Of(host))
        return existing;
    // The constructor makes the host window the parent, so the host owns the object and the caller
    // must not delete it.
    return new TServiceWindows(session, host);
}

TServiceWindows* TServiceWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TServiceWindows*>(QStringLiteral("ServiceWindows"),
                                                          Qt::FindDirectChildrenOnly);
}

void TServiceWindows::mnuWizAT_KT41Click() {
    TInverter* inv = m_session.Projects().ActiveInverter();
    TInvControlBar* bar = inv ? m_session.Operation().ControlBar(inv) : nullptr;
    // Without a control bar there is nothing to press, so that case takes the lower path together
    // with an inverter already in Direct mode.
    if (bar && inv->OnLineModeValue() != eolmDirect) {
        // Direct mode first, pressed as by the user (the drive is identified
        // first); the comparison after the transition's read goes on with
        // ContinueOlderAutotuningWizard.
        m_session.Operation().MarkWizardEntersDirect(
            inv, [this](TInverter* inverter) { ContinueOlderAutotuningWizard(inverter); }, TCallGuard(this));
        // The mark has to be set before this press, since the transition it starts is what leads
        // to the callback. The wizard is not open yet when this method returns.
        bar->btDirectOnLineClick(this);
        return;
    }
    // Already in Direct mode. Still marked: the comparison's answer was to
    // write the project's values, and this click continues the wizard that
    // switched the mode.
    const bool giveBack = m_session.Operation().WizardEntersDirect(inv);
    // Read first, then cleared: the mark counts for one click, and a later click on an inverter
    // left in Direct mode must not switch it back.
    m_session.Operation().SetWizardEntersDirect(inv, false);
    ShowOlderAutotuningWizard(inv, giveBack);
}

void TServiceWindows::ContinueOlderAutotuningWizard(TInverter* inv) {
    // Drops a wait left over from an earlier transition, so at most one is pending. On a
    // connection that was never made this does nothing.
    disconnect(m_waitForDirect);
    // Only the pointer is compared here; the inverter is not touched until the project is known to
    // hold it.
    if (!m_session.Projects().HoldsInverter(inv))
        return;
    if (inv->OnLineModeValue() == eolmDirect) {
        if (inv == m_session.Projects().ActiveInverter())
            ShowOlderAutotuningWizard(inv, true);
        else
            inv->ReapplyOnlineMode(); // another inverter was selected meanwhile
        return;
    }
    if (inv->ReqOnLineMode() != eolmDirect)
        return; // the transition was given up (off-line, a failed read)
    // The comparison may come before the state manager's tick that ends the
    // transition: wait for the mode, then go on from the event loop.
    m_waitForDirect =
        connect(inv->Notifier(), &TInverterNotifier::OnLineModeChanged, this, [this, inv] {
            // One shot: further mode changes must not queue the wizard again. The queued call runs
            // this method from the top, so it shows the wizard, waits once more or gives up
            // according to the mode found then.
            disconnect(m_waitForDirect);
            m_session.Services().QueueProc(
                nullptr,
                [self = QPointer<TServiceWindows>(this), inv](QObject*) {
                    if (self)
                        self->ContinueOlderAutotuningWizard(inv);
                },
                inv->CallGuard());
        });
}

void TServiceWindows::ShowOlderAutotuningWizard(TInverter* inv, bool giveBack) {
    // The wait cursor covers construction only. The scope guard restores it at the end of this
    // block, before the modal run, and also if the constructor throws.
    if (!m_wizAT_KT41) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        TfrmWizAT_KT41::TContext context;
        context.ActiveInverter = [this] {
            return m_session.Projects().ActiveInverter();
        };
        // The flag lives in the operation windows, where WizardRunning() reads it back. Without a
        // main operation there is nowhere to keep it and the call is ignored.
        context.SetWizardRunning = [this](bool running) {
            if (TOperationWindows* windows =
                    m_host.MainOperation() ? m_host.MainOperation()->Windows() : nullptr)
                windows->WizardRunning = running;
        };
        context.NewProcedure = [this](TInverter* inverter) { return m_session.DriveTools().NewOlderAutotuning(inverter); };
        m_wizAT_KT41 =
            new TfrmWizAT_KT41(m_session.Services(), std::move(context), m_host.HostWindow());
    }
    // Taken before the modal run, because the inverter can be deleted while the wizard's event
    // loop is running. Afterwards the guard and the project are asked before the pointer is
    // dereferenced, so the order of the conditions below matters.
    const TCallGuard guard = inv ? inv->CallGuard() : TCallGuard();
    m_host.RunModal(m_wizAT_KT41);
    // Back to the mode the inverter had before the wizard switched it to
    // Direct, pressed on its control bar; an inverter that left Direct
    // mode meanwhile (off-line after a failure) stays where it is.
    if (giveBack && guard.Alive() && m_session.Projects().HoldsInverter(inv) &&
        inv->OnLineModeValue() == eolmDirect)
        inv->ReapplyOnlineMode();
}

bool TServiceWindows::WizardRunning() const {
    const TOperationWindows* windows =
        m_host.MainOperation() ? m_host.MainOperation()->Windows() : nullptr;
    return windows && windows->WizardRunning;
}

void TServiceWindows::CloseOlderAutotuningWizard() {
    // A wizard that was built but is now hidden is left alone.
    if (m_wizAT_KT41 && m_wizAT_KT41->isVisible())
        m_wizAT_KT41->reject();
}

void TServiceWindows::ServiceKeyword(int serviceFlags, int defaultOption) {
    m_eepromAction->setVisible(true);
    if (!m_eeprom) {
        TfrmEepromWrite::TContext context;
        context.Inverters = &m_session.InverterContext();
        context.ActiveInverter = [this] {
            return m_session.Projects().ActiveInverter();
        };
        context.InProject = [this](const TInverter* inv) {
            return m_session.Projects().HoldsInverter(inv);
        };
        context.UnlockValue = [this] {
            return TEepromWrite::UnlockValueFrom(m_session.Settings()->MachineFile());
        };
        context.UnlockFile = [this] {
            return m_session.Settings()->MachineFile().FileName();
        };
        // The comparison is reached through the main window's action, found by its object name. If
        // there is no such action, the request does nothing.
        context.Compare = [this] {
            if (QAction* compare = m_host.HostWindow()->findChild<QAction*>(
                    QStringLiteral("acCompareWithInverter")))
                compare->trigger();
        };
        m_eeprom =
            new TfrmEepromWrite(m_session.Services(), std::move(context), m_host.HostWindow());
    }
    // Set on every keyword, not just at creation, so a dialog kept from before shows the new flags
    // and preselection.
    m_eeprom->SetServiceOptions(serviceFlags, defaultOption);
    ShowEepromOptions();
}

void TServiceWindows::ShowEepromOptions() {
    // No keyword has been given yet, so no dialog exists.
    if (!m_eeprom)
        return;
    m_host.RunModal(m_eeprom);
}

void TServiceWindows::ShowUsbInfo() {
    if (!m_usbInfo) {
        TfrmAsisUSBInfo::TContext context;
        context.Inverters = &m_session.InverterContext();
        context.ActiveInverter = [this] {
            return m_session.Projects().ActiveInverter();
        };
        context.InProject = [this](const TInverter* inv) {
            return m_session.Projects().HoldsInverter(inv);
        };
        m_usbInfo = new TfrmAsisUSBInfo(std::move(context), m_host.HostWindow());
    }
    // Shown without a modal loop, so it may already be open behind another window; raise() brings
    // it to the front.
    m_usbInfo->show();
    m_usbInfo->raise();
}

TTViewNodeHandler* TServiceWindows::ProgramNodeOf(TInverter* inverter) {
    if (!inverter || !inverter->Caps().SequenceProgramFlag)
        return nullptr;
    // The inverter keeps ownership of the node; the caller gets a plain pointer that is valid no
    // longer than the inverter's own.
    return inverter->SubTreeNode.get();
}

void TServiceWindows::ShowProgramFrame(QStackedWidget& holder, QLabel& caption, TInverter* inverter,
                                       const QString& nodeCaption) {
    // The method is static and stores nothing: the frame is found again by its type among the
    // holder's direct children, so each holder gets its own single frame.
    auto* frame = holder.findChild<TfrmVexoFrame*>(QString(), Qt::FindDirectChildrenOnly);
    if (!frame) {
        frame = new TfrmVexoFrame(&holder);
        holder.addWidget(frame);
    }
    frame->ShowProgram(inverter);
    // The leading space sets the text off from the label's edge: "Program" becomes " Program".
    caption.setText(QLatin1Char(' ') + nodeCaption);
    frame->show();
    holder.setCurrentWidget(frame);
}
