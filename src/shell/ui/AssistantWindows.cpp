#include "shell/ui/AssistantWindows.h"

#include "comm/InvCommDriver.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/OnLineMode.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/WizardMenu.h"
#include "shell/ui/frmMain.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmAsisInitInv.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QVariant>

#include <utility>

TAssistantWindows::TAssistantWindows(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("AssistantWindows"));

    TfrmAsisAutotuning::TContext context;
    context.ActiveInverter = [this] { return m_target ? m_target : Operation().ActiveInverter(); };
    context.InProject = [this](const TInverter* inv) { return InProject(inv); };
    m_autotuning = new TfrmAsisAutotuning(std::move(context), &main);

    if (TCommServices* comm = main.Session().Comm()) {
        QPointer<TfrmAsisAutotuning> window(m_autotuning);
        TCommDriverEnv& env = comm->DriverEnv();
        env.AsisAutotuningVisible = [window] { return window && window->isVisible(); };
        env.AsisAutotuningStep = [window] { return window ? window->Assistant().Step() : 0; };
    }

    // The Wizards menu shows the auto-tuning items for the classes that have
    // the assistant; each opens it for the active inverter.
    TWizardMenu* wizards = TWizardMenu::Install(main);
    for (const char* name : {"mnuAsisAutotuningMV52", "mnuAsisAutotuningKT85D"})
        if (QAction* item = wizards->Item(QString::fromLatin1(name)))
            connect(item, &QAction::triggered, this, [this] { OpenAutotuning(); });

    TfrmAsisInitInv::TContext init;
    init.ActiveInverter = [] { return Operation().ActiveInverter(); };
    init.InProject = [this](const TInverter* inv) { return InProject(inv); };
    init.Assistant.Procedures = [&main] { return main.Session().Procedures(); };
    m_initInv = new TfrmAsisInitInv(std::move(init), &main);
    // The drive-operation commands made the action as not built yet.
    m_initInvAction = main.MainAction(QStringLiteral("acInitializeInverter"));
    if (!m_initInvAction) {
        m_initInvAction = new QAction(QStringLiteral("Initialize Inverter..."), &main);
        m_initInvAction->setObjectName(QStringLiteral("acInitializeInverter"));
        if (QMenu* operate = main.MainMenu(QStringLiteral("mnuOperate")))
            operate->addAction(m_initInvAction);
    }
    m_initInvAction->setProperty("qvNotBuilt", QVariant());

    // A parameter's auto-tuning entry asks its inverter for the assistant.
    TQvSession& session = main.Session();
    if (session.Inverters())
        for (TInverter* inv : session.Inverters()->Items())
            FollowInverter(inv);
    connect(&session, &TQvSession::inverterAdded, this, &TAssistantWindows::FollowInverter);
    connect(m_initInvAction, &QAction::triggered, this, [this] { OpenInitInv(this); });
}

TAssistantWindows::~TAssistantWindows() {
    delete m_autotuning;
    delete m_initInv;
}

TAssistantWindows* TAssistantWindows::Install(TfrmMain& main) {
    if (TAssistantWindows* existing = Of(main))
        return existing;
    return new TAssistantWindows(main);
}

TAssistantWindows* TAssistantWindows::Of(const TfrmMain& main) {
    return main.findChild<TAssistantWindows*>(QStringLiteral("AssistantWindows"),
                                              Qt::FindDirectChildrenOnly);
}

bool TAssistantWindows::InProject(const TInverter* inverter) const {
    const TQvSession& session = m_main.Session();
    return inverter && session.Project() && session.Inverters() && session.Inverters()->Contains(inverter);
}

void TAssistantWindows::OpenAutotuning(TInverter* inverter) {
    TInverter* inv = inverter ? inverter : Operation().ActiveInverter();
    if (!inv || !TAsisAutotuning::ServesClass(inv->InvClass()) || m_autotuning->isVisible()
        || m_autotuning->Assistant().Closing())
        return;
    // One auto-tuning at a time: the older drives' wizard gives way.
    if (TServiceWindows* service = TServiceWindows::Of(m_main))
        service->CloseOlderAutotuningWizard();
    m_target = inv;
    if (m_main.ModalRunner)
        m_main.ModalRunner(m_autotuning);
    else
        m_autotuning->exec();
    m_target = nullptr;
}

void TAssistantWindows::FollowInverter(TInverter* inverter) {
    if (!inverter || !inverter->Notifier())
        return;
    connect(inverter->Notifier(), &TInverterNotifier::AutotuningAssistantRequested, this,
            [this, inverter] { OpenAutotuningLater(inverter); });
}

void TAssistantWindows::OpenAutotuningLater(TInverter* inverter) {
    if (!inverter)
        return;
    MainServices().QueueProc(
        nullptr, [this, inverter](QObject*) { OpenAutotuning(inverter); }, inverter->CallGuard());
}

void TAssistantWindows::OpenInitInv(QObject* sender) {
    TInverter* inv = Operation().ActiveInverter();
    if (!inv || m_initInv->isVisible())
        return;
    const quint8 mode = inv->OnLineModeValue();
    TBatchScript* script = BatchScript();
    TSMngr* procedures = m_main.Session().Procedures();
    if (sender && script && sender == script->Sender() && mode != eolmOnLine && mode != eolmDirect
        && procedures) {
        // A script's initialisation identifies the drive first; a drive
        // that is not the project's ends the script instead of leaving it
        // waiting.
        m_main.ResetCommErrMsgs(inv);
        QPointer<TAssistantWindows> self(this);
        TSHolder* check = procedures->StartCheckLabelFirst(
            inv, false, [self] {
                if (self)
                    self->OpenInitInv(nullptr);
            },
            TCallGuard(this));
        check->QuietFailure = true;
        check->EndCallback = [](bool ok, const QString& failure) {
            TBatchScript* waiting = BatchScript();
            if (!ok && waiting && waiting->Step() == TBatchScript::StepInit)
                waiting->Stop(QStringLiteral("the connected drive was not identified: ") + failure);
        };
        return;
    }
    if (sender && mode != eolmOnLine && mode != eolmDirect) {
        m_main.ResetCommErrMsgs(inv);
        if (inv->StartCheckLabelFirst(1, [this] { OpenInitInv(nullptr); }))
            return;
    }
    if (m_main.ModalRunner)
        m_main.ModalRunner(m_initInv);
    else
        m_initInv->exec();
}
