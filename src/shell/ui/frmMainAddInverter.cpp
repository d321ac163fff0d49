// The main window's add-inverter dialog and comm port selector: the
// detection's view of the inverters, the ports, the driver service and the
// project.

#include "shell/ui/frmMain.h"


#include "comm/CommManager.h"
#include "comm/DriverServiceLink.h"
#include "comm/Scanables.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/BatchScript.h"
#include "operation/Operation.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "common/StartupGlobals.h"
#include "shell/CommServices.h"
#include "shell/ConfigFiles.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QTreeView>

void TfrmMain::InitAddInverterDialog() {
    m_addInverterDialogReady = true;
}

bool TfrmMain::ShowAddInverterDialog(std::function<void()> closed) {
    TfrmSelectInverter* dialog = AddInverterDialog();
    if (m_session->Operation().ScriptStep() == TBatchScript::StepAddInvShow) {
        // A batch script drives the dialog: it opens modal to the main
        // window without an event loop of its own, so that the script's
        // next steps run, and its additions are shown when it closes.
        if (dialog->isVisible()) {
            dialog->Detection().ReportShownToScript();
            return false;
        }
        connect(dialog, &QDialog::finished, this, std::move(closed), Qt::SingleShotConnection);
        dialog->open();
        return false;
    }
    if (ModalRunner)
        ModalRunner(dialog);
    else
        dialog->exec();
    return true;
}

TfrmSelectInverter* TfrmMain::AddInverterDialog() {
    if (m_selectInverter)
        return m_selectInverter;
    m_selectInverter = new TfrmSelectInverter(this);
    TInverterDetection& d = m_selectInverter->Detection();
    // The user's own definition files, then the shipped ones.
    d.DefinitionFolders = DefinitionFolders();
    d.Hooks.Inverters = [this] { return m_session->Inverters(); };
    d.Hooks.ServiceLink = [this]() -> TDriverServiceLink* {
        return m_session->Comm() && m_session->Comm()->Manager() ? m_session->Comm()->Manager()->ServiceLink() : nullptr;
    };
    d.Hooks.Scanner = [this] { return m_session->Scanables(); };
    d.Hooks.IsUSBInverterPresent = [this] { return m_session->IsUSBInverterPresent(); };
    d.Hooks.AddInverterFromIdf = [this](const QString& path) { return AddInverterFromIdf(path); };
    d.Hooks.ProjectModified = [this] { return m_session->Project() && m_session->Project()->Modified; };
    d.Hooks.SetProjectModified = [this](bool modified) {
        if (m_session->Project())
            m_session->Project()->SetModified(modified, 0);
    };
    m_selectInverter->Regions = [this] {
        TRegionChoice r;
        r.EU = DialogSetting(TOptionKey::UseEU).toBool();
        r.US = DialogSetting(TOptionKey::UseUS).toBool();
        r.JP = DialogSetting(TOptionKey::UseJP).toBool();
        r.Custom = DialogSetting(TOptionKey::UseCustomInverters).toBool();
        return r;
    };
    d.AttachServiceLink(d.Hooks.ServiceLink());
    d.AttachScanner(m_session->Scanables());
    if (m_session->Comm())
        d.AttachDrivers(m_session->Comm()->DriverEnv());
    return m_selectInverter;
}

void TfrmMain::InstallAddInverterScriptHooks(TBatchScript* script) {
    QPointer<TfrmMain> self(this);
    script->Hooks.ShowAddInverter = [self] {
        if (self)
            self->acAddInverterExecute();
    };
    script->Hooks.AddInverterDetect = [self](QString& error) {
        TfrmSelectInverter* dialog = self ? self->m_selectInverter : nullptr;
        if (!dialog || !dialog->isVisible()) {
            error = QStringLiteral("needs the add-inverter window open (addinvwnd_show)");
            return false;
        }
        if (!dialog->StartDetection(false)) {
            error = dialog->Detection().StartRefusal;
            return false;
        }
        return true;
    };
}

// --- Conversion to another model ---------------------------------------------------------

void TfrmMain::acDirectInvConvExecute() {
    TInverter* source = ActiveInverter();
    if (!source || !m_session->Project() || !m_session->Inverters() || !m_session->Inverters()->Contains(source))
        return;
    auto* tree = findChild<QTreeView*>(QStringLiteral("tvView"));
    const QModelIndex node = NodeOf(source);
    const bool expanded = tree && node.isValid() && tree->isExpanded(node);
    const bool wasModified = m_session->Project()->IsModified();

    // The dialog picks the model and makes the new inverter (into the
    // source's line when it is the active one).
    TfrmSelectInverter* dialog = AddInverterDialog();
    dialog->ConversionRequest = true;
    dialog->ConversionCaption = ConvertCaption();
    dialog->LastAdded = nullptr;
    const int result = ModalRunner ? ModalRunner(dialog) : dialog->exec();
    TInverter* target = dialog->LastAdded;
    if (result != QDialog::Accepted || !target || !m_session->Inverters()->Contains(target) || !m_session->Inverters()->Contains(source))
        return;

    // The source's values go through a template converted for the new model;
    // the user sees the report and accepts or refuses it.
    std::unique_ptr<TTemplate> templ = TTemplate::Create(nullptr, source);
    templ->TakeInverterValues(source);
    std::unique_ptr<TTemplate> converted = ConvertTemplateClass(templ, target, 2, ConvertCaption());
    if (converted) {
        converted->ApplyToInverter(false);
        m_session->Project()->SetModified(true, 0);
    } else {
        // Refused: the project is as it was.
        if (ActiveInverter() == target)
            m_session->SetActiveInverter(nullptr);
        m_session->Project()->ReleaseTemplatesOf(target);
        m_session->Inverters()->RemoveAndFree(target);
        const QModelIndex again = NodeOf(source);
        if (tree && again.isValid())
            tree->setExpanded(again, expanded);
        m_session->Project()->SetModified(wasModified);
    }
    UpdateMainActions();
}
