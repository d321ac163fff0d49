// The main window's configuration: its options from the settings the session
// loaded as it started (taken on the first show), the layout, the window
// position, and what a later start of the program hands over.

#include "shell/SessionConfig.h"
#include "shell/ui/frmMain.h"

#include "ui_frmMain.h"

#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/QvError.h"
#include "common/SessionLog.h"
#include "common/Settings.h"
#include "common/WindowPlacement.h"
#include "drivemodel/InvParam.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/LayoutUtils.h"
#include "common/PrivateMessages.h"
#include "shell/ConfigFiles.h"
#include "shell/ui/AssistantWindows.h"
#include "shell/ui/ServiceWindows.h"
#include "operation/ui/frmSelectInverter.h"
#include "common/Settings.h"
#include "project/QVProject.h"
#include "wizards/ui/frmAsisAutotuning.h"
#include "wizards/ui/frmWizAT_KT41.h"

#include <algorithm>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeView>

namespace {

// The first start's window size on a screen large enough for it.
constexpr int FirstStartWidth = 1280;
constexpr int FirstStartHeight = 860;


} // namespace

QVariant TfrmMain::DialogSetting(TOptionKey key) const {
    return m_session->Config().Option(key);
}

void TfrmMain::LoadSettingsAndConfig() {
    // The session has loaded the settings store, the configuration files and
    // the language file (TQvSession::LoadSettings); the window takes its
    // options from them. The window follows its options: the tree the
    // production-line option, the message log its switch, the tray icon its
    // own.
    connect(m_session->Settings(), &TSettings::changed, this, [this](TOptionKey key) {
        if (key == TOptionKey::UseProductionLine && m_treeModel)
            QueueTreeSync();
        else if (key == TOptionKey::ShowDebugLog)
            ui->pnlLog->setVisible(m_session->CommandLine().ServiceInstance || DialogSetting(key).toBool());
        else if (key == TOptionKey::ShowTrayIcon)
            UpdateTrayIcon();
    });

    if (const QByteArray layout = m_session->Settings()->Option(TOptionKey::ToolbarState).toByteArray(); !layout.isEmpty())
        restoreState(layout);
}

void TfrmMain::LoadConfigurationFromRegistry() {
    // The session's settings load has set the serial logging of the command
    // line and started the log file; the tray icon follows the options.
    if (!m_session->CommandLine().ServiceInstance)
        UpdateTrayIcon();
}

void TfrmMain::ApplyLayoutSettings() {
    ui->tbMain->setVisible(m_session->Settings()->Option(TOptionKey::ToolBarShown).toBool());
    statusBar()->setVisible(m_session->Settings()->Option(TOptionKey::StatusBarShown).toBool());
    // The tree and the message log keep their widths when the window changes
    // its size; the views take the rest (without stretch factors a splitter
    // shares out its first real width in proportion to the sizes set here,
    // before it had one, and the tree would take almost all of it).
    ui->splTree->setStretchFactor(0, 0);
    ui->splTree->setStretchFactor(1, 1);
    ui->splLog->setStretchFactor(0, 1);
    ui->splLog->setStretchFactor(ui->splLog->count() - 1, 0);
    // At the first start, with no width stored, the tree gets a quarter of
    // the window.
    m_onLineMonitorHeight = m_session->Settings()->Int(TOptionKey::MonitorHeight);
    m_treeWidth = m_session->Settings()->IsStored(TOptionKey::TreeWidth) ? m_session->Settings()->Option(TOptionKey::TreeWidth).toInt() : qMax(1, width() / 4);
    const int logWidth = m_session->Settings()->Option(TOptionKey::MessageLogWidth).toInt();
    LayOutTreeSplitter();
    if (ui->splLog->count() >= 2) {
        QList<int> sizes = ui->splLog->sizes();
        const int last = int(sizes.size()) - 1;
        const int total = qMax(1, sizes.value(0) + sizes.value(last));
        sizes[last] = logWidth;
        sizes[0] = qMax(1, total - logWidth);
        ui->splLog->setSizes(sizes);
    }
}

void TfrmMain::LayOutTreeSplitter() {
    if (ui->splTree->count() < 2 || m_treeWidth <= 0)
        return;
    const int total = qMax(ui->splTree->width(), m_treeWidth + 1);
    ui->splTree->setSizes({m_treeWidth, qMax(1, total - m_treeWidth - ui->splTree->handleWidth())});
}

void TfrmMain::SaveLayoutSettings() {
    if (m_session->CommandLine().ServiceInstance || !m_session->Settings())
        return;
    // The bars and the tree switch their own options when the user toggles
    // them; the widths are taken from what is shown.
    if (ui->splTree->count() >= 2 && ui->splTree->widget(0)->isVisibleTo(this))
        m_session->Settings()->SetOption(TOptionKey::TreeWidth, ui->splTree->sizes().value(0));
    if (ui->pnlLog->isVisibleTo(this) && ui->splLog->count() >= 2)
        m_session->Settings()->SetOption(TOptionKey::MessageLogWidth, ui->splLog->sizes().constLast());
    KeepOnLineMonitorHeight();
    if (m_onLineMonitorHeight > 0)
        m_session->Settings()->SetOption(TOptionKey::MonitorHeight, m_onLineMonitorHeight);
    SaveControlBarPlacement();
    m_session->Projects().RecentFiles().Save(*m_session->Settings());
    m_session->Settings()->SetOption(TOptionKey::ToolbarState, saveState());
}

// --- Window position ------------------------------------------------------------

void TfrmMain::setVisible(bool visible) {
    // The stored place is the window's frame (what pos() reads back). A
    // position given before the window is made is taken as the frame's;
    // given later, before the window manager has framed the window, the same
    // point places its client area, a title bar lower than stored, and every
    // start and close would move the window by its frame.
    if (visible && !m_placeStored && !testAttribute(Qt::WA_WState_Created) && m_session->Started() &&
        m_session->Settings())
        PlaceWindow();
    QMainWindow::setVisible(visible);
}

bool TfrmMain::PlaceWindow() {
    if (m_placeStored)
        return *m_placeStored;
    const TSettings& settings = *m_session->Settings();
    // The place is taken as a whole, or not at all.
    bool complete = true;
    for (TOptionKey key : {TOptionKey::MainWidth, TOptionKey::MainHeight, TOptionKey::MainTop,
                           TOptionKey::MainLeft, TOptionKey::MainState})
        complete = complete && settings.IsStored(key);
    const QRect stored(settings.Int(TOptionKey::MainLeft), settings.Int(TOptionKey::MainTop),
                       settings.Int(TOptionKey::MainWidth), settings.Int(TOptionKey::MainHeight));
    // A window saved before it was ever laid out (0 x 0) is no place to
    // restore: it opens as on the first start.
    if (!complete || !IsUsableWindowRect(stored)) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            // The first start takes most of the screen, so that the tree, the
            // grid and the whole control bar show side by side.
            const QRect area = screen->availableGeometry();
            resize(std::min(area.width() * 9 / 10, FirstStartWidth), std::min(area.height() * 9 / 10, FirstStartHeight));
            move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
        }
        m_placeStored = false;
        return false;
    }
    QRect wanted = stored;
    TMonitorInfo monitor;
    if (GetMonitorInfoForRect(wanted, monitor)) {
        wanted = FitToWorkArea(wanted, monitor.WorkArea);
        m_services.DebugTrace(QStringLiteral("MonTop:%1 MonB:%2  WrkTop:%3 WrkB:%4")
                                  .arg(monitor.Monitor.top())
                                  .arg(monitor.Monitor.bottom() + 1)
                                  .arg(monitor.WorkArea.top())
                                  .arg(monitor.WorkArea.bottom() + 1));
        m_services.DebugTrace(QStringLiteral("DesTop:%1 DesB:%2").arg(wanted.top()).arg(wanted.bottom() + 1));
    }
    resize(wanted.size());
    move(wanted.topLeft());
    LastWidth = wanted.width();
    LastHeight = wanted.height();
    LastTop = wanted.top();
    LastLeft = wanted.left();
    m_placeStored = true;
    return true;
}

void TfrmMain::RestoreWindowPosition() {
    // Placed by the first show already, unless the window was made before.
    if (!PlaceWindow()) {
        // The tree takes a quarter of the window's first width (unless the
        // user gave it a width before).
        if (!m_session->Settings()->IsStored(TOptionKey::TreeWidth)) {
            m_treeWidth = qMax(1, width() / 4);
            LayOutTreeSplitter();
        }
        return;
    }
    const int state = m_session->Settings()->Int(TOptionKey::MainState);
    if (m_session->CommandLine().HasScript())
        setWindowState(Qt::WindowNoState);
    else if (state == 2)
        Post(WM_MYMSG_MAXIMIZE);
    else if (state == 1)
        setWindowState(Qt::WindowMinimized);
}

void TfrmMain::SaveWindowPositions() {
    if (m_session->CommandLine().ServiceInstance)
        return;
    TSettings& settings = *m_session->Settings();
    if (!m_session->CommandLine().HasScript()) {
        const Qt::WindowStates state = windowState();
        const bool normal = !(state & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        // The size and place the window has; while it is maximised or
        // minimised, the normal ones it remembers (or the system's, when it
        // never had a normal size of its own).
        QRect place(LastLeft, LastTop, LastWidth, LastHeight);
        if (normal && isVisible())
            place = QRect(pos(), size());
        else if (!IsUsableWindowRect(place))
            place = normalGeometry();
        settings.SetOption(TOptionKey::MainState, state & Qt::WindowMinimized ? 1 : state & Qt::WindowMaximized ? 2 : 0);
        settings.SetOption(TOptionKey::MainWidth, place.width());
        settings.SetOption(TOptionKey::MainHeight, place.height());
        settings.SetOption(TOptionKey::MainTop, place.top());
        settings.SetOption(TOptionKey::MainLeft, place.left());
    }
    // The monitors' layouts are stored as they change; written here again
    // so that every class has its entry after a session.
    m_session->Config().SetMonitorLayouts(m_session->Config().MonitorLayouts());
    m_session->Config().SetParamMonitorLayouts(m_session->Config().ParamMonitorLayouts());
    if (!m_session->CommandLine().Embedded)
        settings.SetOption(TOptionKey::FirstStart, false);
}

// --- Later starts of the program ------------------------------------------------------

void TfrmMain::MainInstanceOpenFile(const QString& text) {
    Step(QStringLiteral("MainInstanceOpenFile"));
    if (text.isEmpty())
        return;
    // A project handed over while one is open, or while the add-inverter
    // dialog or one of the auto-tuning windows works on a drive, is refused:
    // the user closes the project (or the window) first.
    const auto shown = [](const QWidget* window) { return window && window->isVisible(); };
    const TAssistantWindows* assistants = TAssistantWindows::Of(*this);
    const TServiceWindows* service = TServiceWindows::Of(*this);
    if (m_session->Project() || shown(m_selectInverter) || (assistants && assistants->AutotuningShown()) ||
        (service && shown(service->WizAT_KT41()))) {
        m_services.ShowStatusMsg(GetMLText(mlMultiInstClosePrjFirst), 1, 2);
        return;
    }
    try {
        OpenProject(text);
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 2);
    }
}
