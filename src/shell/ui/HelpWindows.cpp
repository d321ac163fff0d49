/*
 * Opens help pages in one window, made on first use, from two starting points: the F1 action and a
 * request for a given parameter. F1 works out a target from the focused row of the active view and
 * may prefer the parameter's own index page to it. Both ways end in Show with a file name, and
 * what cannot be found goes to Report. Install loads the index, without which no parameter page is
 * found.
 */
#include "shell/ui/HelpWindows.h"

#include "common/DataFolders.h"
#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "shell/QvSession.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/frmHelp.h"
#include "views/VisualGroup.h"

#include <QAction>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>

THelpWindows::THelpWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("HelpWindows"));
    m_action = new QAction(QStringLiteral("Help"), host.HostWindow());
    m_action->setObjectName(QStringLiteral("acContextHelp"));
    m_action->setShortcut(QKeySequence(Qt::Key_F1));
    m_action->setShortcutContext(Qt::WindowShortcut);
    connect(m_action, &QAction::triggered, this, &THelpWindows::acContextHelpExecute);
    // Above "&About...", below the manuals.
    QMenu* help = host.MainMenu(QStringLiteral("mnuHelp"));
    help->insertAction(host.MainAction(QStringLiteral("mnuAbout")), m_action);
}

THelpWindows::~THelpWindows() {
    // The QPointer is null when the main window has already deleted its child, and the delete then
    // does nothing.
    delete m_window;
}

TfrmHelp* THelpWindows::Window() const { return m_window; }

THelpWindows* THelpWindows::Install(TQvSession& session, TMainHost& host) {
    if (THelpWindows* existing = Of(host))
        return existing;
    auto* windows = new THelpWindows(session, host);
    windows->LoadParamHelpIndex();
    return windows;
}

THelpWindows* THelpWindows::Of(const TMainHost& host) {
    // Found by the object name and parent that the constructor sets; if either were changed in one
    // place only, Install would miss the first instance and make another.
    return host.HostWindow()->findChild<THelpWindows*>(QStringLiteral("HelpWindows"),
                                                       Qt::FindDirectChildrenOnly);
}

void THelpWindows::Report(const QString& text) const {
    m_session.Services().ShowStatusMsg(text, 1, 0);
}

void THelpWindows::Show(const QString& file) {
    if (!m_window)
        m_window = new TfrmHelp(m_host.HostWindow());
    m_window->ShowPage(file);
}

void THelpWindows::acContextHelpExecute() {
    // The focused parameter of the shown view's grid, when the grid has the focus.
    int invClass = 0;
    QString ident;
    TInvParam* param = nullptr;
    if (TVisualGroup* view = m_host.ActiveGroup(); view && view->IsActiveControl()) {
        const TVGroupEntry* entry = view->FocusedEntry();
        auto* inverter = dynamic_cast<TInverter*>(view->Inverter);
        // Without an entry, a parameter or a TInverter behind the view, the class stays 0 and the
        // identifier empty, so the target is chosen without a parameter.
        if (entry && entry->Param && inverter) {
            param = entry->Param;
            invClass = int(inverter->InvClass());
            ident = entry->Param->Desc().Ident;
        }
    }
    const THelpTarget target = ContextHelpTarget(SharedDataFolder(m_session.Config().DataFolders()), invClass, ident);
    // The model help's page of the parameter comes first; without one, the
    // page the parameter help index gives it rather than a table of
    // contents or the program's own help.
    if (param && !target.ParamContext && HasParamHelp(param)) {
        ShowParamHelp(param);
        return;
    }
    // Both tests run: a target can carry a message about what is missing and still name a file to
    // show.
    if (!target.Missing.isEmpty())
        Report(target.Missing);
    if (!target.File.isEmpty())
        Show(target.File);
}

void THelpWindows::LoadParamHelpIndex() {
    // Made before Load, so that from here on "HelpData nil" is no longer reported, even when Load
    // itself had something to report.
    m_index.emplace();
    const QString folder = SharedDataFolder(m_session.Config().DataFolders()) + QStringLiteral("HelpDat/");
    m_index->Load(folder + QStringLiteral("ParamHelpIndex.ini"), folder,
                  [this](const QString& text) { Report(text); });
}

THelpIndex::TFound THelpWindows::FindParamHelpPage(const TInvParam& param) const {
    if (!m_index) {
        Report(QStringLiteral("HelpData nil"));
        return {};
    }
    return m_index->FindParamHelpPage(param.Desc().Ident);
}

bool THelpWindows::HasParamHelp(const TInvParam* param) const {
    // A missing index is a quiet "no" here; asking through FindParamHelpPage would report it at
    // each paint.
    if (!param || !m_index)
        return false;
    const QString file = THelpIndex::PageFile(m_index->FindParamHelpPage(param->Desc().Ident));
    if (file.isEmpty())
        return false;
    auto it = m_pageThere.constFind(file);
    // A page found absent is remembered as well, so the disk is asked once per file and a file
    // added later goes unnoticed here. ShowParamHelp tests the disk anew.
    if (it == m_pageThere.constEnd())
        it = m_pageThere.insert(file, QFileInfo(file).isFile());
    return it.value();
}

void THelpWindows::ShowParamHelp(TInvParam* param) {
    if (!param)
        return;
    const THelpIndex::TFound found = FindParamHelpPage(*param);
    const QString file = THelpIndex::PageFile(found);
    if (file.isEmpty()) {
        // Without an index FindParamHelpPage has already reported, and a second message would
        // follow it.
        if (m_index)
            Report(QStringLiteral("No help page for ") + param->Desc().Ident);
        return;
    }
    if (!QFileInfo(file).isFile()) {
        Report(QStringLiteral("Help page not found: \"") + file + QLatin1Char('"'));
        return;
    }
    Show(file);
}
