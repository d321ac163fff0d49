#include "shell/ui/PIDWizardWindows.h"

#include "inverter/Inverter.h"
#include "opcserver/ui/frmWizardPreview.h"
#include "shell/ui/WizardWindows.h"
#include "shell/ui/frmMain.h"
#include "wizards/PIDWizardProfile.h"
#include "wizards/ui/frmWizPID_z52.h"
#include "wizards/ui/frmWizPID_z52_2.h"
#include "wizards/ui/frmWizPID_z63.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScopeGuard>

TPIDWizardWindows::TPIDWizardWindows(TfrmMain& main) : QObject(&main), m_main(main) {
    setObjectName(QStringLiteral("PIDWizardWindows"));
    QAction* z52 = AddMenuItem("mnuWizPID_z52", "PID - R52/KT52 Wizard", PIDWizardProfile_z52);
    connect(z52, &QAction::triggered, this, &TPIDWizardWindows::mnuWizPID_z52Click);
    QAction* z52_2 =
        AddMenuItem("mnuWizPID_z52_2", "PID - R52-2/KT52-2 Wizard", PIDWizardProfile_z52_2);
    connect(z52_2, &QAction::triggered, this, &TPIDWizardWindows::mnuWizPID_z52_2Click);
    QAction* z63 = AddMenuItem("mnuWizPID_z63", "PID - R63P/KT63 Wizard", PIDWizardProfile_z63);
    connect(z63, &QAction::triggered, this, &TPIDWizardWindows::mnuWizPID_z63Click);
}

TPIDWizardWindows::~TPIDWizardWindows() {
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

TPIDWizardWindows* TPIDWizardWindows::Install(TfrmMain& main) {
    if (TPIDWizardWindows* existing = Of(main))
        return existing;
    return new TPIDWizardWindows(main);
}

TPIDWizardWindows* TPIDWizardWindows::Of(const TfrmMain& main) {
    return main.findChild<TPIDWizardWindows*>(QStringLiteral("PIDWizardWindows"),
                                              Qt::FindDirectChildrenOnly);
}

QAction* TPIDWizardWindows::AddMenuItem(const char* name, const char* caption,
                                        const TPIDWizardProfile& profile) {
    QMenu* menu = m_main.MainMenu(QStringLiteral("mnuWizards"));
    auto* item = new QAction(QLatin1String(caption), &m_main);
    item->setObjectName(QLatin1String(name));
    // The Wizards menu shows the item for these classes only.
    QVariantList classes;
    for (int c : profile.MenuClasses)
        classes << c;
    item->setProperty("qvWizardClasses", classes);
    // After "No related Wizard", before the external wizards of Wizards.mnu.
    QAction* before = nullptr;
    for (QAction* other : menu->actions())
        if (other->data().isValid()) {
            before = other;
            break;
        }
    menu->insertAction(before, item);
    m_main.UpdateWizardMenu();
    return item;
}

bool TPIDWizardWindows::ShowPreview(TTemplate& templ) {
    TfrmWizardPreview& preview = m_main.WizardWindows().Preview();
    TTemplate* before = preview.Template();
    preview.SetTemplate(&templ);
    // The preview lets go of the wizard's template when it returns: the
    // wizard frees it after applying or at its next show.
    const auto restore = qScopeGuard([&] { preview.SetTemplate(before); });
    const int result = m_main.ModalRunner ? m_main.ModalRunner(&preview) : preview.exec();
    return result == QDialog::Accepted;
}

template <class TWindow> void TPIDWizardWindows::ShowWizard(QPointer<TWindow>& window) {
    if (!window) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        TfrmWizPID_z52::TContext context;
        context.ActiveInverter = [this] {
            return m_main.ActiveInverter;
        };
        context.ShowPreview = [this](TTemplate& templ) {
            return ShowPreview(templ);
        };
        context.Services = &m_main.Services();
        window = new TWindow(std::move(context), &m_main);
    }
    if (m_main.ModalRunner)
        m_main.ModalRunner(window);
    else
        window->exec();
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
