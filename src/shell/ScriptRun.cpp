// The session's batch script and the list it adds inverters from: the
// script's commands run on the session, the add-inverter list and its
// detection of connected drives are the run's, and windows follow them.

#include "shell/ScriptRun.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/SessionPorts.h"
#include "shell/SessionScriptOwner.h"

#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/PrivInv.h"
#include "common/DataFolders.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/RegularFile.h"
#include "common/Settings.h"
#include "common/TroubleReport.h"
#include "common/UserPrompt.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QPointer>

// --- What the script asks ----------------------------------------------------------------------

TScriptProjectOpen TSessionScriptOwner::OpenProject(const QString& fileName, QString& why) {
    // The file opened without questions; the script's commands act on its
    // first inverter, not on the selection the project was saved with.
    TQvSession& s = m_session;
    // A load that reports success but leaves no project counts as not opened too.
    if (!s.Projects().LoadProjectFile(fileName) || !s.Project()) {
        // The trouble report holds every reason; the script names the first.
        for (const TTroubleLine& line : s.TroubleReportModel().Lines()) {
            // Lines that are not errors are passed over. When the report holds no error line,
            // `why` keeps whatever the caller put in it.
            if (line.IsError) {
                why = line.Text;
                break;
            }
        }
        return TScriptProjectOpen::NotOpened;
    }
    // A project without inverters gives nullptr here. It stays open, but the script is told
    // FirstInverterNotFocused below.
    TInverter* first = m_run.ScriptInverter();
    if (first)
        emit m_run.scriptInverterChosen(first);
    // The choice is checked straight after the signal, so whoever selects the inverter has to do
    // it within the emit. A queued receiver would come too late, and with no receiver this passes
    // only if the first inverter was active already.
    if (!first || s.Operation().ActiveInverter() != first)
        return TScriptProjectOpen::FirstInverterNotFocused;
    return TScriptProjectOpen::Opened;
}

void TSessionScriptOwner::NewProject() { m_session.Projects().NewProject(); }

void TSessionScriptOwner::Exit(int code) {
    // The code and the exiting mark are set at once, while the rest waits for the event loop. Code
    // that runs in between already sees both.
    m_run.SetExitCode(code);
    m_run.SetScriptExiting(true);
    // Ends after the current step, without questions.
    QPointer<TScriptRun> self(&m_run);
    // The application object is the context, not the run, so the queued call still arrives when
    // the run has been destroyed meanwhile. The QPointer then reads null, the signal is left out
    // and the process still ends with the code.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, code] {
            if (self)
                emit self->scriptExitRequested(code);
            QCoreApplication::exit(code);
        },
        Qt::QueuedConnection);
}

void TSessionScriptOwner::SetPrivMode(const QString& text) {
    m_session.Config().SetPrivMode(text);
}

QString TSessionScriptOwner::DumpFolder() const { return PrivInvDumpFolder(m_session.Settings()); }

void TSessionScriptOwner::SerialLogging() { m_session.Config().SetSerialLogging(true); }

bool TSessionScriptOwner::ProgressDefineStep(const QString& caption, const QString& step) {
    // Without a prompt the step reports false, as does the wait below, so the script gets an
    // answer even where nobody can be asked.
    TUserPrompt* prompt = m_session.Services().Prompt();
    return prompt && prompt->ScriptProgressStep(caption, step);
}

bool TSessionScriptOwner::ProgressWaitClick(bool done) {
    TUserPrompt* prompt = m_session.Services().Prompt();
    return prompt && prompt->ScriptProgressWait(done);
}

void TSessionScriptOwner::WriteVexo(QObject*) {
    // The sender is ignored: the write goes to the inverter active at the moment of the call.
    m_session.OnLine().WriteVexo(m_session.Operation().ActiveInverter(), true);
}

bool TSessionScriptOwner::ShowAddInverter(QString& error) {
    TQvSession& s = m_session;
    // `error` is filled only on the paths that return false. Both refusals come before the list is
    // touched, so a refused command leaves an open list and its run alone.
    if (!s.Project() || !s.Inverters()) {
        error = QStringLiteral("needs an open project");
        return false;
    }
    if (s.Projects().SingleInverterRefusesAnother()) {
        error = GetMLText(mlOnlyOneInverter);
        return false;
    }
    // A list that is open already (its window shown) stays as it is, with
    // a run that may go on in it.
    if (!m_run.Detection().ListOpen())
        m_run.ListInverterDefinitions();
    // The script is told in both cases, whether the list was just made or was open before.
    if (TBatchScript* script = m_run.Script())
        script->AddInverterShown();
    return true;
}

bool TSessionScriptOwner::DetectInverters(QString& error) {
    // Detection() makes the object when there is none yet, so a script that never showed the list
    // ends in the refusal below and not on a null pointer.
    TInverterDetection& detection = m_run.Detection();
    if (!detection.ListOpen()) {
        error = QStringLiteral("needs the add-inverter window open (addinvwnd_show)");
        return false;
    }
    // The USB and serial choices already set on the detection are handed back to it, so the script
    // starts a run with the ones in force. True means only that the run has started; its end
    // reaches the script through RunEnded, connected in TScriptRun::Detection().
    if (!detection.StartDetection(false, detection.DetectOnUsb, detection.DetectOnSerial)) {
        error = detection.StartRefusal;
        return false;
    }
    return true;
}

bool TSessionScriptOwner::InitialisationTaken() const { return m_run.InitialisationWatched(); }

void TSessionScriptOwner::InitialiseInverter(QObject* sender) { m_run.InitialiseInverter(sender); }

// --- What the detection asks ------------------------------------------------------------------

TInverterCollection* TSessionDetectionOwner::Inverters() const { return m_session.Inverters(); }

TSMngr* TSessionDetectionOwner::Procedures() const { return m_session.Operation().Procedures(); }

QString TSessionDetectionOwner::LanguageCode() const { return m_session.Config().LanguageCode(); }

TMainServices& TSessionDetectionOwner::Services() const { return m_session.Services(); }

// Null as long as the session has no communication part; Detection() passes the result on as it
// is.
TDriverServiceLink* TSessionDetectionOwner::ServiceLink() const { return m_session.Comm() ? m_session.Comm()->ServiceLink() : nullptr; }

TScanables* TSessionDetectionOwner::Scanner() const { return m_session.Ports().Scanables(); }

bool TSessionDetectionOwner::IsUSBInverterPresent() const { return m_session.Ports().IsUSBInverterPresent(); }

TInverter* TSessionDetectionOwner::AddInverterFromIdf(const QString& path) {
    if (!m_session.Project() || !m_session.Inverters())
        return nullptr;
    return m_session.Projects().AddInverterFromIdf(path, m_run.LineForAdding());
}

bool TSessionDetectionOwner::ProjectModified() const {
    return m_session.Project() && m_session.Project()->Modified;
}

void TSessionDetectionOwner::SetProjectModified(bool modified) {
    if (m_session.Project())
        m_session.Project()->SetModified(modified, 0);
}

// The bool is ignored: the name is the configuration's PrivMode text in either case.
QString TSessionDetectionOwner::SimulatedDriveName(bool) const { return m_session.Config().PrivMode(); }

bool TSessionDetectionOwner::DeveloperMode() const { return m_session.Services().DeveloperMode; }

// --- The run ---------------------------------------------------------------------------------------

TScriptRun::TScriptRun(TQvSession& session) : m_session(session) {}

TScriptRun::~TScriptRun() {
    // The detection goes first, while what it asks of the session is there.
    m_detection.reset();
    m_detectionOwner.reset();
    m_script.reset();
}

TInverter* TScriptRun::ScriptInverter() const {
    if (!m_session.Project() || !m_session.Inverters())
        return nullptr;
    const QList<TInverter*> inverters = m_session.Project()->InvertersInTreeOrder();
    return inverters.isEmpty() ? nullptr : inverters.first();
}

void TScriptRun::SetScriptExiting(bool exiting) {
    // Setting the same value again is silent, so repeated exits announce the change once.
    if (exiting == m_scriptExiting)
        return;
    m_scriptExiting = exiting;
    emit scriptExitingChanged(exiting);
}

bool TScriptRun::RunCommandLineScript() {
    TMainServices& services = m_session.Services();
    const TCommandLine& commandLine = m_session.CommandLine();
    QPointer<TScriptRun> self(this);
    // Only the exit code is set during the call. The exiting mark, the signal and the end of the
    // event loop follow from the queue, so the caller gets its false back first. The queued part
    // uses `self` and not `this`, since the run may be gone by then.
    auto exit = [this, self, &services](int code) {
        // The code the process ends with.
        SetExitCode(code);
        // Ends after the current step, without questions.
        services.QueueProc(
            nullptr,
            [self, code](QObject*) {
                if (self) {
                    self->SetScriptExiting(true);
                    emit self->scriptExitRequested(code);
                }
                QCoreApplication::exit(code);
            },
            TCallGuard());
    };
    if (!m_session.Operation().Procedures()) {
        exit(1);
        return false;
    }
    QStringList lines;
    // The script file wins when both a file and a line are given; the line is then not looked at.
    if (!commandLine.ScriptFile.isEmpty()) {
        QString why;
        if (!ReadTextFileLines(commandLine.ScriptFile, TBatchScript::MaxFileSize, lines, why)) {
            const QString text = QStringLiteral("Script error: cannot read %1 (%2)").arg(commandLine.ScriptFile, why);
            services.ShowStatusMsg(text, 1);
            qWarning("%s", qPrintable(text));
            exit(1);
            return false;
        }
    } else {
        // The whole text is handed over as a single line, with no splitting here.
        lines << commandLine.ScriptLine;
    }
    // A script given as a line is announced by its first 30 characters. The dots are added
    // whatever the length: a line of 50 characters shows 30 and the dots, one of 12 shows all 12
    // and the dots.
    services.ShowStatusMsg(FormatMLText(mlScriptStart, {commandLine.ScriptFile.isEmpty()
                                                            ? commandLine.ScriptLine.left(30) + QStringLiteral("...")
                                                            : commandLine.ScriptFile}),
                           1);
    return StartScript(lines);
}

bool TScriptRun::StartScript(const QStringList& lines) {
    TSMngr* procedures = m_session.Operation().Procedures();
    if (!procedures)
        return false;
    // The owner is made once and reused by later scripts. It must outlive each of them, as a
    // script keeps a reference to it.
    if (!m_scriptOwner)
        m_scriptOwner = std::make_unique<TSessionScriptOwner>(*this, m_session);
    // Starting again replaces the script held so far: the new one is built first, then the old one
    // is destroyed. Pointers obtained earlier from Script() are invalid after this.
    m_script = std::make_unique<TBatchScript>(*procedures, *m_scriptOwner);
    m_script->ExitOnError = true;
    return m_script->Start(lines);
}

bool TScriptRun::InitialisationWatched() const {
    // Any connected receiver counts; whether it really initialises the drive is not checked.
    // isSignalConnected is a protected member of QObject, which is why the script's owner asks
    // through this method.
    return isSignalConnected(QMetaMethod::fromSignal(&TScriptRun::inverterInitialisationRequested));
}

void TScriptRun::InitialiseInverter(QObject* sender) { emit inverterInitialisationRequested(sender); }

bool TScriptRun::DetectionRunning() const { return m_detection && m_detection->Running(); }

bool TScriptRun::WantsTicks() const {
    // The member is read directly and not through Detection(), so asking for ticks never creates a
    // detection. Temporary inverters keep the ticks coming even after a run has ended.
    if (m_detection &&
        (m_detection->EndWatchActive() || m_detection->Running() || !m_detection->TemporaryInverters().isEmpty()))
        return true;
    return m_script && m_script->Running();
}

void TScriptRun::CancelDetection() {
    if (DetectionRunning())
        m_detection->CancelDetection();
}

void TScriptRun::Abort() {
    // The script object is kept, so Script() stays valid and WantsTicks() answers true until the
    // script itself reports that it no longer runs.
    if (m_script)
        m_script->Abort();
}

void TScriptRun::Tick(qint32 interval) {
    // The detection of connected drives watches its run's end on this tick,
    // with or without a window that shows it.
    if (m_detection)
        m_detection->Tick();
    if (m_script)
        m_script->Tick(interval);
}

void TScriptRun::Free() {
    // The script goes first: if stopping the detection raises RunEnded, the handler finds no
    // script and nothing is resumed. The detection object itself is kept and can be used again.
    m_script.reset();
    // A run of the add-inverter list ends with the procedures.
    if (m_detection)
        m_detection->StopForClose();
}

TInverterDetection& TScriptRun::Detection() {
    if (!m_detection) {
        // The owner comes first because the detection is built on a reference to it.
        m_detectionOwner = std::make_unique<TSessionDetectionOwner>(*this, m_session);
        m_detection = std::make_unique<TInverterDetection>(*m_detectionOwner);
        // The user's own definition files, then the shipped ones.
        m_detection->DefinitionFolders = DefinitionFolders(m_session.Config().DataFolders());
        // A script waiting for a run goes on when it ended, or ends.
        connect(m_detection.get(), &TInverterDetection::RunEnded, this, [this](bool finished) {
            // The member is looked up when the run ends, so the script of that moment is told,
            // even if it was started long after the detection was made.
            if (m_script)
                m_script->DetectionEnded(finished);
        });
        TInverterDetection& d = *m_detection;
        // Link and scanner are attached only here, once for the life of the detection, with the
        // values the session has at its first use.
        d.AttachServiceLink(m_detectionOwner->ServiceLink());
        d.AttachScanner(m_session.Ports().Scanables());
    }
    return *m_detection;
}

TRegionChoice TScriptRun::DefinitionRegions() const {
    TRegionChoice regions;
    // The options are read anew on each call, so a changed setting takes effect with the next
    // listing.
    regions.EU = m_session.Config().Option(TOptionKey::UseEU).toBool();
    regions.US = m_session.Config().Option(TOptionKey::UseUS).toBool();
    regions.JP = m_session.Config().Option(TOptionKey::UseJP).toBool();
    regions.Custom = m_session.Config().Option(TOptionKey::UseCustomInverters).toBool();
    return regions;
}

void TScriptRun::ListInverterDefinitions() {
    TInverterDetection& d = Detection();
    // The last showing is cleared before the new filter is set and the files are listed.
    d.PrepareShow();
    d.ShowAll = m_session.Config().Option(TOptionKey::AddCurrentClassesOnly).toInt() != 0;
    d.ListDefinitionFiles(DefinitionRegions());
    d.CheckEnded();
    // Sent last, so a window that reads the detection in its slot finds the finished list.
    emit inverterDefinitionsListed();
}
