/*
 * Connects three Wizards-menu items to three wizard windows that share one way of being made and
 * run. A click leads to ShowWizard, which builds the window if its guarded pointer is empty and
 * runs it through the host's modal runner. The wizard gets two callbacks: one for the active
 * inverter, one that runs the shared result preview on top of it. The controller itself is a named
 * direct child of the main window, so a second Install returns the first instance.
 */
#include "shell/ui/PIDWizardWindows.h"

#include "inverter/Inverter.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "shell/QvSession.h"
#include "shell/ui/MainHost.h"
#include "shell/ui/WizardMenu.h"
#include "shell/ui/WizardWindows.h"
#include "wizards/ui/frmWizPID_z52.h"
#include "wizards/ui/frmWizPID_z52_2.h"
#include "wizards/ui/frmWizPID_z63.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QScopeGuard>

TPIDWizardWindows::TPIDWizardWindows(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(QStringLiteral("PIDWizardWindows"));
    // The items stand in the Wizards menu, which shows them by its rules.
    TWizardMenu* menu = TWizardMenu::Install(session, host);
    connect(menu->Item(QStringLiteral("mnuWizPID_z52")), &QAction::triggered, this,
            &TPIDWizardWindows::mnuWizPID_z52Click);
    connect(menu->Item(QStringLiteral("mnuWizPID_z52_2")), &QAction::triggered, this,
            &TPIDWizardWindows::mnuWizPID_z52_2Click);
    connect(menu->Item(QStringLiteral("mnuWizPID_z63")), &QAction::triggered, this,
            &TPIDWizardWindows::mnuWizPID_z63Click);
}

TPIDWizardWindows::~TPIDWizardWindows() {
    // The guarded pointers are null if a wizard was never made or its parent has already destroyed
    // it, so each delete is harmless in either case.
    delete m_wizPID_z52;
    delete m_wizPID_z52_2;
    delete m_wizPID_z63;
}

TfrmWizPID_z52* TPIDWizardWindows::WizPID_z52() const {
    return m_wizPID_z52;
}

TfrmWizPID_z52_2* TPIDWizardWindows::WizPID_z52_2() const {
    return m_wizPID_z52_2;
}

TfrmWizPID_z63* TPIDWizardWindows::WizPID_z63() const {
    return m_wizPID_z63;
}

TPIDWizardWindows* TPIDWizardWindows::Install(TQvSession& session, TMainHost& host) {
    if (TPIDWizardWindows* existing = Of(host))
        return existing;
    return new TPIDWizardWindows(session, host);
}

TPIDWizardWindows* TPIDWizardWindows::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TPIDWizardWindows*>(QStringLiteral("PIDWizardWindows"),
                                                            Qt::FindDirectChildrenOnly);
}

bool TPIDWizardWindows::ShowPreview(TTemplate& templ) {
    TfrmWizardPreview& preview = m_host.WizardWindows().Preview();
    // The preview window is shared, so the template it held before is put back on leaving.
    TTemplate* before = preview.Template();
    preview.SetTemplate(&templ);
    // The preview lets go of the wizard's template when it returns: the
    // wizard frees it after applying or at its next show.
    const auto restore = qScopeGuard([&] { preview.SetTemplate(before); });
    const int result = m_host.RunModal(&preview);
    // The result is held in a local before the guard above puts the earlier template back.
    return result == QDialog::Accepted;
}

template <class TWindow> void TPIDWizardWindows::ShowWizard(QPointer<TWindow>& window) {
    if (!window) {
        // The wait cursor covers construction alone: the guard restores it at the end of this
        // block, before the wizard starts its modal run.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        // All three wizard classes take the context type declared by the first one, which lets a
        // single template function build them.
        TfrmWizPID_z52::TContext context;
        // Asked at each call instead of stored, so a reused wizard sees the inverter that is
        // active now.
        context.ActiveInverter = [this] {
            return m_session.Projects().ActiveInverter();
        };
        context.ShowPreview = [this](TTemplate& templ) {
            return ShowPreview(templ);
        };
        window = new TWindow(m_session.Services(), std::move(context), m_host.HostWindow());
    }
    m_host.RunModal(window);
}

void TPIDWizardWindows::mnuWizPID_z52Click() {
    ShowWizard(m_wizPID_z52);
}

void TPIDWizardWindows::mnuWizPID_z52_2Click() {
    ShowWizard(m_wizPID_z52_2);
}

void TPIDWizardWindows::mnuWizPID_z63Click() {
    ShowWizard(m_wizPID_z63);
}
