/*
 * Developer functions of the main window, reached by keywords typed into the project tree or, in
 * developer mode, by buttons added to the log panel. A key press passes from eventFilter to
 * tvViewKeyDown, where the key matcher reports finished keywords, and RunKeyword then switches a
 * mode or opens a window. The buttons lead to the data trace, the comparison with a CSV table and
 * the self-test, whose output reaches its window through the session's Sink. The object is a child
 * of the main window and can outlive the session, so the destructor asks m_sessionAlive before it
 * touches m_session.
 */
#include "shell/ui/DevTools.h"

#include "common/DataFolders.h"
#include "common/IniLikeFileEngine.h"
#include "common/MainServices.h"
#include "common/MLConst.h"
#include "comm/CommManager.h"
#include "comm/InvCommDriver.h"
#include "comm/Phrase.h"
#include "comm/ui/frmTest.h"
#include "common/UserPrompt.h"
#include "drivemodel/Interpreter.h"
#include "drivemodel/ParamCollection.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ui/frmKT63Operator.h"
#include "project/QVProject.h"
#include "shell/CommServices.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "common/Settings.h"
#include "shell/ui/KeypadWindows.h"
#include "shell/ui/ServiceWindows.h"
#include "shell/ui/frmExpressionMonitor.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/SelfTestSteps.h"
#include "shell/ui/frmTestFn.h"
#include "shell/TestFn.h"

#include <QCheckBox>
#include <algorithm>
#include <QComboBox>
#include <QSignalBlocker>
#include <QSaveFile>
#include <QFile>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>

TDevTools::TDevTools(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_sessionAlive(&session), m_host(host), m_keywords(session.Settings()->MachineFile()) {
    QMainWindow& main = *host.HostWindow();
    // Of() finds the object by this name among the main window's direct children, so the two
    // strings must stay the same.
    setObjectName(QStringLiteral("DevTools"));
    // Without the tree no keyword can be typed, but the object still works: tvViewKeyDown treats a
    // null m_tree as a tree with no current node.
    if (auto* tree = main.findChild<QTreeView*>(QStringLiteral("tvView"))) {
        m_tree = tree;
        tree->installEventFilter(this);
    }

    // Outside developer mode, or when the panel or its layout is absent, these widgets stay null;
    // btTrgClick and the destructor test for that.
    if (session.Services().DeveloperMode) {
        if (QWidget* logPanel = main.findChild<QWidget*>(QStringLiteral("pnlLog")); logPanel && logPanel->layout()) {
            m_logInternal = new QPushButton(QStringLiteral("btLogInternalData"), logPanel);
            m_logInternal->setObjectName(QStringLiteral("btLogInternalData"));
            logPanel->layout()->addWidget(m_logInternal);
            connect(m_logInternal, &QPushButton::clicked, this, &TDevTools::btLogInternalDataClick);
            m_trg = new QPushButton(QStringLiteral("btTrg"), logPanel);
            m_trg->setObjectName(QStringLiteral("btTrg"));
            logPanel->layout()->addWidget(m_trg);
            connect(m_trg, &QPushButton::clicked, this, &TDevTools::btTrgClick);
            m_trgAll = new QCheckBox(QStringLiteral("cbTrgAll"), logPanel);
            m_trgAll->setObjectName(QStringLiteral("cbTrgAll"));
            logPanel->layout()->addWidget(m_trgAll);
            m_trgCompare = new QPushButton(QStringLiteral("TrgCompareDefsToCsv..."), logPanel);
            m_trgCompare->setObjectName(QStringLiteral("btTrgCompareDefsToCsv"));
            logPanel->layout()->addWidget(m_trgCompare);
            // The path of the result file is of use to direct callers only; the button drops it.
            connect(m_trgCompare, &QPushButton::clicked, this, [this] { btTrgCompareDefsToCsvClick(); });
            addTimeOutSimulation(logPanel);
        }
    }
    if (session.Settings()->Flag(TOptionKey::InterpreterTrace))
        ExpressionMonitor()->show();
}

TfrmExpressionMonitor* TDevTools::ExpressionMonitor() {
    // Made when it is first shown: until then the scripts trace nothing for
    // it, and the start-up pays nothing for a window most users never open.
    if (!m_monitor) {
        m_monitor = new TfrmExpressionMonitor(m_host.HostWindow());
        // Attached once, together with the creation; later calls return the same window with its
        // link to the script trace intact.
        m_monitor->Attach(m_session.ScriptMonitor());
    }
    return m_monitor;
}

TDevTools::~TDevTools() {
    // m_session is a reference and cannot tell that its object is gone. The QPointer beside it
    // turns null when the session is destroyed, and nothing below may run then.
    if (!m_sessionAlive)
        return;
    // RunSelfTest leaves its Sink in place after a run, so it is taken out here, before the window
    // it writes to goes.
    m_session.TestFn().Sink = nullptr;
    // A count still pending would go on dropping replies after the selector that shows it is gone.
    // Without a selector this object never set a count and leaves it alone.
    if (m_simTimeOut && m_session.Comm())
        m_session.Comm()->DriverEnv().SimulatedTimeouts = 0;
}

void TDevTools::addTimeOutSimulation(QWidget* panel) {
    // Leaves m_simTimeOut null, which also tells the destructor that there is no count to reset.
    if (!m_session.Comm())
        return;
    m_simTimeOut = new QComboBox(panel);
    m_simTimeOut->setObjectName(QStringLiteral("cbSimTimeOut"));
    m_simTimeOut->setToolTip(QStringLiteral("Replies to drop as time-outs"));
    // The item's index is itself the number of replies to drop: "TimeOut 3" stands at index 3.
    // Another order or a first item of another kind would break both handlers below.
    for (int i = 0; i <= 5; ++i)
        m_simTimeOut->addItem(QStringLiteral("TimeOut %1").arg(i));
    panel->layout()->addWidget(m_simTimeOut);
    TCommDriverEnv& env = m_session.Comm()->DriverEnv();
    // A combo box without a selection reports index -1, which counts as 0 here.
    connect(m_simTimeOut, &QComboBox::currentIndexChanged, this, [&env](int index) {
        env.SimulatedTimeouts = std::max(index, 0);
    });
    // Each reply dropped moves the selector one item down (towards "TimeOut 0").
    connect(&env, &TCommDriverEnv::SimulatedTimeoutTaken, this,
            [combo = QPointer<QComboBox>(m_simTimeOut)](int left) {
                if (combo) {
                    // Without the blocker, moving the selector would call the handler above, which
                    // would write the count back into the driver environment while that is
                    // counting down. With 2 replies left the selector just shows "TimeOut 2".
                    const QSignalBlocker quiet(combo);
                    combo->setCurrentIndex(left);
                }
            });
}

TDevTools* TDevTools::Install(TQvSession& session, TMainHost& host) {
    // A second object would put a second filter on the tree and feed each key to two matchers, so
    // a keyword that toggles a mode would run twice.
    if (TDevTools* existing = Of(host))
        return existing;
    return new TDevTools(session, host);
}

TDevTools* TDevTools::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TDevTools*>(QStringLiteral("DevTools"),
                                                    Qt::FindDirectChildrenOnly);
}

bool TDevTools::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // True ends the event here, so the tree does not search for the letter. A key that builds
        // no keyword goes on to the tree as usual.
        if (tvViewKeyDown(key->key(), key->modifiers()))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

// Feeds one key to the matcher and keeps the tree's selection steady meanwhile. For a keyword of
// three keys typed on node A: the first key gives progress 1, A is remembered and the tree's own
// search may move to B; the second gives progress 2, so A is selected again; the third finishes
// the keyword, which then runs. Only the first key returns false.
bool TDevTools::tvViewKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad's digits carry the keypad modifier and the digit's own
    // code: they count like the main keyboard's.
    const bool reset = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    // Taken before anything can move the selection. A persistent index follows its node when rows
    // shift and turns invalid when the node is removed; the jump back is then skipped.
    const QPersistentModelIndex before = m_tree ? QPersistentModelIndex(m_tree->currentIndex()) : QPersistentModelIndex();
    const QList<Enum_DevKeyword> done = m_keywords.KeyDown(key, reset);
    // The key that finishes a keyword counts as building it whatever Progress() says afterwards,
    // so it is kept from the tree as well.
    const bool builds = !done.isEmpty() || m_keywords.Progress() >= 2;
    // The keyword's first key went to the tree's search like any letter;
    // once the second key shows a keyword being typed, the node the search
    // moved to is left again for the one the user had.
    if (builds && !m_buildingWord && m_tree && m_nodeBeforeLastKey.isValid()
        && m_tree->currentIndex() != QModelIndex(m_nodeBeforeLastKey))
        m_tree->setCurrentIndex(m_nodeBeforeLastKey);
    // Cleared by the finishing key, so that the next keyword gets its own jump back at its second
    // key.
    m_buildingWord = builds && done.isEmpty();
    // While a keyword builds, the node after a possible jump back is kept; otherwise the one
    // current before this key, since the tree's search runs only after this method has returned
    // false.
    m_nodeBeforeLastKey = builds ? QPersistentModelIndex(m_tree ? m_tree->currentIndex() : QModelIndex()) : before;
    // Run last, when the key state is already stored: a keyword may open windows or boxes, and
    // keys handled during that time must find the state complete.
    for (Enum_DevKeyword keyword : done)
        RunKeyword(keyword);
    return builds;
}

void TDevTools::Info(const QString& text) { m_session.Services().ShowInfoBox(text); }

// Writes to the log widget only and not to the session log; PhraseDigest relies on that. Without
// the widget the line is dropped.
void TDevTools::MemoLine(const QString& line) {
    if (auto* memo = m_host.HostWindow()->findChild<QPlainTextEdit*>(QStringLiteral("memLog")))
        memo->appendPlainText(line);
}


// Carries out one finished keyword. Some cases flip an option in the settings, others a public
// member of this object, which is back at its default when the program starts again.
void TDevTools::RunKeyword(Enum_DevKeyword keyword) {
    TMainServices& services = m_session.Services();
    TSettings& settings = *m_session.Settings();
    services.ShowStatusMsg(QStringLiteral("Developer keyword used: ") + QLatin1String(TDevKeywords::Row(keyword).Name),
                           1, 0);
    switch (keyword) {
    case edkProtocolTest:
        ProtocolTestWindow()->show();
        ProtocolTestWindow()->raise();
        break;
    case edkKpxDebug:
        KpxDebugMode = !KpxDebugMode;
        Info(QStringLiteral("KPXDebug mode toggled, look to MessageLog"));
        break;
    case edkHintValuesDebug:
        settings.SetOption(TOptionKey::HintValuesDebug, !settings.Flag(TOptionKey::HintValuesDebug));
        Info(QStringLiteral("HintValues debug mode toggled, look hints in parameter views"));
        break;
    case edkExpressionMonitor:
        // The session's script trace follows the setting.
        settings.SetOption(TOptionKey::InterpreterTrace, !settings.Flag(TOptionKey::InterpreterTrace));
        // The option is read again after the switch, so this branch follows the value now in
        // force.
        if (settings.Flag(TOptionKey::InterpreterTrace)) {
            Info(QStringLiteral("Popup of Expression Monitor on startup enabled"));
            ExpressionMonitor()->show();
        } else {
            Info(QStringLiteral("Expression Monitor disabled"));
            // Tests the member instead of calling ExpressionMonitor(), which would make a window
            // only to close it.
            if (m_monitor)
                m_monitor->close();
        }
        break;
    case edkIgnoreIdfCheck: {
        TQvSession& session = m_session;
        session.Config().SetIgnoreIdfCheck(!session.Config().IgnoreIdfCheck());
        Info(session.Config().IgnoreIdfCheck() ? QStringLiteral("Validation ignore mode ON")
                                      : QStringLiteral("Validation ignore mode OFF"));
        break;
    }
    case edkIgnoreLngCheck: {
        TQvSession& session = m_session;
        session.Config().SetIgnoreLngCheck(!session.Config().IgnoreLngCheck());
        Info(session.Config().IgnoreLngCheck() ? QStringLiteral("LNG Validation ignore mode ON")
                                      : QStringLiteral("LNG Validation ignore mode OFF"));
        break;
    }
    case edkDecodeAllIdfs: {
        services.ShowInfoBox(QStringLiteral("Decoding off all IDFs started..."));
        // The shipped definitions (or the folder definitions are loaded
        // from); the copies go to the user's data folder.
        const TIdfFolders& folders = m_session.Config().IdfFolders();
        DecodeAllIdfs(folders.Folder.isEmpty() ? SharedDataFolder(folders.Data) : folders.Folder, folders.Data.User);
        services.ShowInfoBox(QStringLiteral("Done!"));
        break;
    }
    case edkClassicPanel:
        // Without the keypad windows the keyword has no effect beyond the status message above.
        if (TKeypadWindows* keypad = TKeypadWindows::Of(m_host)) {
            keypad->Keypad()->show();
            keypad->Keypad()->raise();
        }
        break;
    case edkLanguageToggle:
        // Switches between two values: the default file gives way to NativeLanguage, and whatever
        // else is set, a third language included, gives way to the default file. Typing the
        // keyword twice therefore does not bring back a third language.
        settings.SetOption(TOptionKey::LanguageFile, settings.Text(TOptionKey::LanguageFile) ==
                                                             QLatin1String(DefaultLanguageFile)
                                                         ? QString::fromLatin1(NativeLanguage)
                                                         : QString::fromLatin1(DefaultLanguageFile));
        services.ShowStatusMsg(GetMLText(MLLanguageChangeAfterRestart), 1, 1);
        break;
    case edkLogInternalState:
        LogInternalState();
        break;
    case edkValidationToggle:
        ValidationEnabled = !ValidationEnabled;
        Info(ValidationEnabled ? QStringLiteral("IDF Validation enabled") : QStringLiteral("IDF Validation disabled"));
        break;
    case edkLogDependencies:
        // The list is made for the active inverter only; with none active, no box appears either.
        if (TInverter* inv = m_session.Projects().ActiveInverter()) {
            inv->LogScriptDependencies();
            services.ShowInfoBox(QStringLiteral("All parameter dependecies listed in log file"));
        }
        break;
    case edkCriticalExpressions:
        if (TInverter* inv = m_session.Projects().ActiveInverter()) {
            // Comes before the test because the monitor is attached to the script trace when it is
            // made; expressions run earlier would not reach a new window.
            ExpressionMonitor()->show();
            inv->TestCriticalExpressions();
            services.ShowInfoBox(QStringLiteral("Critical expressions for current inverter shown in Expression monitor"));
        }
        break;
    // The modes add up and no keyword clears them: the 120 % keyword sets 2, the 150 % keyword
    // after it makes 2 | 4 = 6. The service window then gets all modes, 6, and the option of the
    // keyword just typed, 2.
    case edkEeprom120:
    case edkEeprom150:
        // The service tools' window: its options follow the modes, the
        // keyword's own option preselected.
        EepromDevModes |= keyword == edkEeprom120 ? 2 : 4;
        // Follows the change of EepromDevModes, from which the caption's mark is built.
        m_host.UpdateCaption();
        if (TServiceWindows* service = TServiceWindows::Of(m_host))
            service->ServiceKeyword(EepromDevModes, keyword == edkEeprom120 ? 1 : 2);
        break;
    case edkUsbInfo:
        if (TServiceWindows* service = TServiceWindows::Of(m_host))
            service->ShowUsbInfo();
        break;
    case edkPhraseDigest:
        PhraseDigest();
        break;
    case edkCount:
        break;
    }
}

// The mask 6 covers both mode bits, 2 and 4. Mode 2 gives " [MV52_b012_120%]" and mode 6 gives "
// [MV52_b012_120%_150%]"; the leading blank lets the text be appended to a caption as it is.
QString TDevTools::EepromDevModesCaption() const {
    if (!(EepromDevModes & 6))
        return {};
    return QStringLiteral(" [MV52_b012") + (EepromDevModes & 2 ? QStringLiteral("_120%") : QString()) +
           (EepromDevModes & 4 ? QStringLiteral("_150%") : QString()) + QLatin1Char(']');
}

TfrmTest* TDevTools::ProtocolTestWindow() {
    if (!m_frmTest) {
        TQvSession* session = &m_session;
        // Asks the session at each call instead of keeping a pointer, so the window works with the
        // manager present at that moment and gets null while there is none.
        const auto manager = [session]() -> TCommManager* {
            return session->Comm() ? session->Comm()->Manager() : nullptr;
        };
        TfrmTest::TContext context;
        context.Driver = [manager] { return manager() ? manager()->LastPolledDriver() : nullptr; };
        context.DriverExists = [manager](const TInvCommDriver* d) { return manager() && manager()->DriverExists(d); };
        context.LogLine = [session](const QString& line) { emit session->logLine(line); };
        m_frmTest = new TfrmTest(std::move(context), m_host.HostWindow());
    }
    return m_frmTest;
}

void TDevTools::PhraseDigest() {
    TUserPrompt* prompt = m_session.Services().Prompt();
    QString text;
    // Nothing is written when there is no prompt service or the input is not confirmed.
    if (!prompt || !prompt->InputText(GetMLText(mlEnterString), GetMLText(mlEnterString), text))
        return;
    // Shown in the message-log window only; the digest never goes to the
    // session log or its file.
    MemoLine(QStringLiteral("String: ") + HashPhrase(text));
}

// Returns the number of copies that were closed successfully. The prefix keeps a copy from
// overwriting its source when both folders are the same: "A.idf" becomes "DECA.idf".
int TDevTools::DecodeAllIdfs(const QString& sourceFolder, const QString& targetFolder) {
    int written = 0;
    QDir().mkpath(targetFolder);
    // The list is complete before the first copy is written, so copies landing in the same folder
    // are not picked up during this run.
    for (const QFileInfo& file : QDir(sourceFolder).entryInfoList(QDir::Files, QDir::Name)) {
        // The suffix is compared in lower case, so "X.IDF" is taken too.
        if (file.suffix().toLower() != QLatin1String("idf"))
            continue;
        TIniLikeFileEngine in;
        TIniLikeFileEngine out;
        // A target that cannot be opened costs only this one file; it is not counted and the loop
        // goes on.
        if (!out.OpenForWrite(QDir(targetFolder).filePath(QStringLiteral("DEC") + file.fileName())))
            continue;
        // A file that cannot be read gives an empty or partial copy.
        if (in.LoadFromFile(file.filePath())) {
            QString line;
            while (in.ReadLine(line))
                out.WriteLine(line);
        }
        if (out.Close())
            ++written;
    }
    return written;
}

void TDevTools::LogInternalState() {
    const TQvSession& session = m_session;
    if (!session.Project()) {
        MemoLine(QString());
        MemoLine(QStringLiteral("QVProject:nil;"));
        MemoLine(QString());
        MemoLine(QString());
        return;
    }
    // A project without a collection is reported like an empty one, as "InverterCnt:0".
    const QList<TInverter*> items = session.Inverters() ? session.Inverters()->Items() : QList<TInverter*>();
    MemoLine(QStringLiteral("InverterCnt:") + QString::number(items.size()));
    for (int i = 0; i < items.size(); ++i) {
        MemoLine(QStringLiteral("Inverter") + QString::number(i));
        MemoLine(QStringLiteral("  Name:") + items[i]->Name());
    }
}

// Writes to the developer trace, unlike LogInternalState, which writes to the message log widget.
void TDevTools::btLogInternalDataClick() {
    TMainServices& services = m_session.Services();
    services.DebugTrace(QStringLiteral("-------Internal data--------"));
    // The look-up by identifier (basic) and by identifier or code (ex).
    const TParamLookupStats& stats = ParamLookupStats();
    // Calls and visits belong together: 200 calls with 10000 visits mean 50 loop steps per look-up
    // on average.
    const struct {
        const char* Kind;
        quint64 Calls;
        quint64 Visited;
    } counters[] = {{"Basic", stats.BasicCalls, stats.BasicVisited}, {"Ex", stats.ExCalls, stats.ExVisited}};
    for (const auto& c : counters) {
        services.DebugTrace(QStringLiteral("CallCount_FindParamByIdent") + QLatin1String(c.Kind) + QStringLiteral(": ") +
                            QString::number(c.Calls));
        services.DebugTrace(QStringLiteral("LoopCount_FindParamByIdent") + QLatin1String(c.Kind) + QStringLiteral(": ") +
                            QString::number(c.Visited));
    }
    const TQvSession& session = m_session;
    if (session.Operation().Procedures())
        session.Operation().Procedures()->TraceList();
    services.DebugTrace(QStringLiteral("List of Inverters..."));
    const QList<TInverter*> items = session.Inverters() ? session.Inverters()->Items() : QList<TInverter*>();
    for (int i = 0; i < items.size(); ++i)
        services.DebugTrace(QString::number(i) + QStringLiteral("; ") + items[i]->UniqueName);
    services.DebugTrace(QStringLiteral("...done list of Inverters"));
    services.DebugTrace(QStringLiteral("List of Drivers..."));
    // Both the communication services and their driver list may be absent; the list's heading and
    // end line are written all the same.
    if (session.Comm())
        if (TDriverCollection* drivers = session.Comm()->Drivers())
            for (int i = 0; i < drivers->Count(); ++i)
                services.DebugTrace(QStringLiteral("Driver ptr:") + QString::number(i) + QStringLiteral(" Type: ") +
                                    QString::number(int(drivers->Driver(i)->Kind())));
    services.DebugTrace(QStringLiteral("...done list of Drivers"));
}

void TDevTools::RunProjectLoading() {
    TTestFn_Singleton& test = m_session.TestFn();
    test.LogLine(QStringLiteral("---Testing loading of qvp files---"));
    // An empty path must stop here, because QDir takes it as the current directory and would open
    // whatever projects lie there.
    const QString folder = m_session.Settings()->Text(TOptionKey::DeveloperTestFolder);
    if (folder.isEmpty())
        return;
    // Looked at only between two projects. One that is loading is not interrupted, so the whole
    // can take longer than MaxProjectLoadingMs.
    const QDeadlineTimer deadline(MaxProjectLoadingMs);
    // Sorted by name without regard to case, so the limit of MaxTestProjects picks the same first
    // files on each run over an unchanged folder.
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral("*.qvp")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    const QPointer<TDevTools> self(this);
    for (int i = 0; i < files.size() && i < MaxTestProjects; ++i) {
        if (deadline.hasExpired()) {
            test.LogError(QStringLiteral("Time limit of the project loading reached"));
            return;
        }
        const QString file = files.at(i).absoluteFilePath();
        if (!m_host.OpenProject(file) || !self) {
            if (self)
                test.LogError(QStringLiteral("Project not opened: ") + file);
            continue;
        }
        // Auxiliary inverters are left out of the comparison with the file; without a collection
        // the list stays empty.
        QList<TInverter*> user;
        if (const TInverterCollection* inverters = m_session.Inverters())
            for (TInverter* inv : inverters->Items())
                if (!inv->Auxiliary)
                    user << inv;
        test.CompareProjectStates(file, user);
    }
}

// Returns the path of the result file, or an empty string when no inverter is active, the choice
// is cancelled or a file cannot be opened or saved.
QString TDevTools::btTrgCompareDefsToCsvClick() {
    TInverter* inv = m_session.Projects().ActiveInverter();
    if (!inv)
        return {};
    TMainServices& services = m_session.Services();
    const QString reference = services.AskOpenFileName(QStringLiteral("odTrgOpen"), QString(),
                                                       QStringLiteral("CSV (*.csv);;*.*"));
    if (reference.isEmpty())
        return {};
    services.DebugTrace(QStringLiteral("Compare start"));
    // Text mode turns Windows line ends into a single line feed, and readLine keeps that, so the
    // lines reach CompareDefsToCsv with it still attached.
    QFile in(reference);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList lines;
    // A bounded read: a reference table is a few thousand lines.
    while (!in.atEnd() && lines.size() < TTestFn_Singleton::MaxLines)
        lines << QString::fromUtf8(in.readLine());
    const TTestFn_Singleton::RDefsCompare result = TTestFn_Singleton::CompareDefsToCsv(*inv, lines);
    // Written whole into the temporary folder and renamed into place, so a
    // link planted under that name is replaced, never followed.
    const QString target = QDir(QDir::tempPath()).filePath(QStringLiteral("QVCompare.txt"));
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        return {};
    for (const QString& line : result.Lines)
        out.write((line + QLatin1Char('\n')).toUtf8());
    out.write(QStringLiteral("CntPars: %1; iCntOk: %2; iCntNok: %3;\n")
                  .arg(result.Params)
                  .arg(result.Ok)
                  .arg(result.Nok)
                  .toUtf8());
    // Until the commit succeeds, a result of an earlier run under the same name stays as it was.
    if (!out.commit())
        return {};
    services.DebugTrace(QStringLiteral("Compare result saved to hardcoded file ") + target);
    return target;
}

void TDevTools::btTrgClick() { RunSelfTest(m_trgAll && m_trgAll->isChecked()); }

void TDevTools::RunSelfTest(bool all) {
    TTestFn_Singleton& test = m_session.TestFn();
    // A second start during a run would clear the log and the memo the first one is still filling.
    if (test.Running)
        return;
    if (!m_testFn)
        m_testFn = new TfrmTestFn(m_host.HostWindow());
    test.Running = true;
    test.Clear();
    m_testFn->Memo()->clear();
    // The sink holds a guarded pointer of its own, so lines logged after the window is gone are
    // dropped instead of written to a deleted memo.
    QPointer<TfrmTestFn> window(m_testFn);
    test.Sink = [window](const QString& line) {
        if (window)
            window->Memo()->appendPlainText(line);
    };
    // Shown before the first check, so the lines appear in a visible window.
    m_testFn->show();
    test.LogLine(QStringLiteral("Watch out for the keyword \"ERROR\""));
    test.RunConversionChecks(all);
    // The window can go while the steps run, so it is tested again before each further part.
    if (all && window)
        TSelfTestSteps(m_session, m_host).Run();
    if (window)
        RunProjectLoading();
    test.Running = false;
    test.LogLine(QStringLiteral("done"));
}
