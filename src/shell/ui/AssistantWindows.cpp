/*
 * Makes, shows and ends the main window's two inverter assistants. A menu item, a batch script or
 * the deferred-call queue leads to an opening method, which checks the inverter and its class
 * before a window is made, then runs that window modally through the host. An initialisation asked
 * for by a sender outside on-line and direct mode first goes through an identification of the
 * drive, whose callback calls the same method again. Visibility and step of the auto-tuning window
 * are copied into the drivers' environment whenever one of them changes.
 */
#include "shell/ui/AssistantWindows.h"

#include "comm/InvCommDriver.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "shell/CommServices.h"
#include "shell/ProjectWorkflow.h"
#include "shell/QvSession.h"
#include "shell/ScriptRun.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/WizardMenu.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmAsisInitInv.h"

#include <QAction>
#include <QEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QVariant>

#include <utility>

TAssistantWindows::TAssistantWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_sessionAlive(&session), m_host(host) {
    setObjectName(QStringLiteral("AssistantWindows"));

    // The Wizards menu shows the auto-tuning items for the classes that have
    // the assistant; each opens it for the active inverter.
    TWizardMenu* wizards = TWizardMenu::Install(session, host);
    // An item the menu does not have is skipped. The call passes no inverter, so the one active at
    // the moment of the click is used.
    for (const char* name : {"mnuAsisAutotuningMV52", "mnuAsisAutotuningKT85D"})
        if (QAction* item = wizards->Item(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this] { OpenAutotuning(); });

    // The drive-operation commands made the action as not built yet.
    m_initInvAction = host.MainAction(QStringLiteral("acInitializeInverter"));
    // An action the host already has is reused and only gets its handler here. A newly made one
    // still exists without the Operate menu, it is just not shown there.
    if (!m_initInvAction) {
        m_initInvAction = new QAction(QStringLiteral("Initialize Inverter..."), host.HostWindow());
        m_initInvAction->setObjectName(QStringLiteral("acInitializeInverter"));
        if (QMenu* operate = host.MainMenu(QStringLiteral("mnuOperate")))
            operate->addAction(m_initInvAction);
    }
    // Setting an invalid QVariant removes a dynamic property, so the mark is gone instead of being
    // false.
    m_initInvAction->setProperty("qvNotBuilt", QVariant());

    // Passing this object makes the sender non-null, which is what asks for the identification;
    // null is kept for the call that follows it.
    connect(m_initInvAction, &QAction::triggered, this, [this] { OpenInitInv(this); });
    // A batch script's initialisation opens the assistant, as the menu does.
    connect(&session.ScriptRun(), &TScriptRun::inverterInitialisationRequested, this,
            [this](QObject* sender) { OpenInitInv(sender); });
}

TAssistantWindows::~TAssistantWindows() {
    // The filter and the connection go first: deleting a visible window hides it, and that event
    // would come back into this half-destroyed object.
    if (m_autotuning) {
        m_autotuning->removeEventFilter(this);
        disconnect(&m_autotuning->Assistant(), nullptr, this, nullptr);
    }
    // No assistant is left to show.
    if (m_sessionAlive)
        TellDrivers(false, 0);
    delete m_autotuning;
    delete m_initInv;
}

TfrmAsisAutotuning* TAssistantWindows::Autotuning() {
    if (m_autotuning)
        return m_autotuning;
    TfrmAsisAutotuning::TContext context;
    context.Inverters = &m_session.InverterContext();
    // Evaluated at each call, not when the window is made. With A selected and OpenAutotuning(B)
    // running, it answers B until RunModal returns, and A afterwards.
    context.ActiveInverter = [this] {
        return m_target ? m_target : m_session.Operation().ActiveInverter();
    };
    context.InProject = [this](const TInverter* inv) {
        return m_session.Projects().HoldsInverter(inv);
    };
    m_autotuning =
        new TfrmAsisAutotuning(m_session.Services(), std::move(context), m_host.HostWindow());
    m_autotuning->installEventFilter(this);
    // A step change arrives by signal, showing and hiding by the event filter. Both routes send
    // the two values together, so neither leaves an old one behind.
    connect(&m_autotuning->Assistant(), &TAsisAutotuning::StepChanged, this, [this] {
        TellDrivers(m_autotuning->isVisible(), m_autotuning->Assistant().Step());
    });
    return m_autotuning;
}

bool TAssistantWindows::AutotuningShown() const { return m_autotuning && m_autotuning->isVisible(); }

TfrmAsisInitInv* TAssistantWindows::InitInv() {
    if (m_initInv)
        return m_initInv;
    TfrmAsisInitInv::TContext init;
    init.Inverters = &m_session.InverterContext();
    // The operation context is held weakly, so the answer becomes null once it is gone.
    init.ActiveInverter = [op = QPointer<TOperationContext>(&m_session.Operation())] {
        return op ? op->ActiveInverter() : nullptr;
    };
    init.InProject = [this](const TInverter* inv) {
        return m_session.Projects().HoldsInverter(inv);
    };
    // Gives the assistant its way to Procedures() and Script(); the base class is private, so the
    // conversion works only inside this class.
    init.Assistant.Owner = this;
    m_initInv = new TfrmAsisInitInv(m_session.Services(), std::move(init), m_host.HostWindow());
    return m_initInv;
}

bool TAssistantWindows::eventFilter(QObject* watched, QEvent* event) {
    // Qt changes the visible state before it delivers either event, so isVisible() already gives
    // the new one. The event is only watched and goes on to the window.
    if (watched == m_autotuning && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        TellDrivers(m_autotuning->isVisible(), m_autotuning->Assistant().Step());
    return QObject::eventFilter(watched, event);
}

void TAssistantWindows::TellDrivers(bool shown, int step) {
    if (TCommServices* comm = m_session.Comm()) {
        comm->DriverEnv().AutotuningShown = shown;
        comm->DriverEnv().AutotuningStep = step;
    }
}

TAssistantWindows* TAssistantWindows::Install(TQvSession& session, TMainHost& host) {
    // A second call returns the first object, so the actions are not connected twice.
    if (TAssistantWindows* existing = Of(host))
        return existing;
    return new TAssistantWindows(session, host);
}

TAssistantWindows* TAssistantWindows::Of(const TMainHost& host) {
    // The search goes by type and object name, so the name must stay the same as the one set in
    // the constructor.
    return host.HostWindow()->findChild<TAssistantWindows*>(QStringLiteral("AssistantWindows"),
                                                            Qt::FindDirectChildrenOnly);
}

TSMngr* TAssistantWindows::Procedures() const { return m_session.Operation().Procedures(); }

TBatchScript* TAssistantWindows::Script() const { return m_session.ScriptRun().Script(); }

void TAssistantWindows::OpenAutotuning(TInverter* inverter) {
    TInverter* inv = inverter ? inverter : m_session.Operation().ActiveInverter();
    if (!inv || !TAsisAutotuning::ServesClass(inv->InvClass()) || AutotuningShown()
        || (m_autotuning && m_autotuning->Assistant().Closing()))
        return;
    // One auto-tuning at a time: the older drives' wizard gives way.
    if (TServiceWindows* service = TServiceWindows::Of(m_host))
        service->CloseOlderAutotuningWizard();
    // While the window is visible, a second call ends at the check above, so the target is not
    // replaced during the modal run.
    m_target = inv;
    m_host.RunModal(Autotuning());
    m_target = nullptr;
}

void TAssistantWindows::OpenAutotuningLater(TInverter* inverter) {
    if (!inverter)
        return;
    // The queued call holds a plain pointer to the inverter, hence the inverter's own guard goes
    // with it.
    m_session.Services().QueueProc(
        nullptr, [this, inverter](QObject*) { OpenAutotuning(inverter); }, inverter->CallGuard());
}

void TAssistantWindows::OpenInitInv(QObject* sender) {
    TInverter* inv = m_session.Operation().ActiveInverter();
    // A request made while the dialog is visible is dropped without a message.
    if (!inv || (m_initInv && m_initInv->isVisible()))
        return;
    if (!TAsisInitInv::ServesInverter(inv)) {
        // The class cannot be initialised from here: the user learns which
        // models can, instead of an assistant bound to nothing.
        m_session.Services().ShowStatusMsg(
            GetMLText(mlInitInvNotSupp) + QStringLiteral(" MV52, MQ52, BEX9, KT85D"), 1, 2);
        return;
    }
    const quint8 mode = inv->OnLineModeValue();
    TBatchScript* script = m_session.ScriptRun().Script();
    TSMngr* procedures = m_session.Operation().Procedures();
    // Taken only for the running script's own sender. Without a procedure manager the request
    // falls to the reader's check further down.
    if (sender && script && sender == script->Sender() && mode != eolmOnLine && mode != eolmDirect
        && procedures) {
        // A script's initialisation identifies the drive first; a drive
        // that is not the project's ends the script instead of leaving it
        // waiting.
        m_session.OnLine().ResetCommErrMsgs(inv);
        QPointer<TAssistantWindows> self(this);
        // The callback passes a null sender, which skips both identification branches and leads
        // straight to the dialog; with the sender kept, a drive still off line would be identified
        // again and again.
        TSHolder* check = procedures->StartCheckLabelFirst(
            inv, false, [self] {
                if (self)
                    self->OpenInitInv(nullptr);
            },
            TCallGuard(this));
        check->QuietFailure = true;
        QPointer<TScriptRun> run(&m_session.ScriptRun());
        check->EndCallback = [run](bool ok, const QString& failure) {
            // The script is looked up again because it may have ended meanwhile. Only one still at
            // its initialisation step is stopped; a later step or a successful check leaves it
            // running.
            TBatchScript* waiting = run ? run->Script() : nullptr;
            if (!ok && waiting && waiting->Step() == TBatchScript::StepInit)
                waiting->Stop(QStringLiteral("the connected drive was not identified: ") + failure);
        };
        return;
    }
    // For the other senders, such as the menu. If the reader returns false, the dialog opens at
    // once without an identification.
    if (sender && mode != eolmOnLine && mode != eolmDirect) {
        m_session.OnLine().ResetCommErrMsgs(inv);
        // Identified only: the drive may be about to lose the project's
        // settings, so it is not compared with them.
        if (inv->Reader().StartCheckLabelFirst(0, [this] { OpenInitInv(nullptr); }))
            return;
    }
    m_host.RunModal(InitInv());
}
