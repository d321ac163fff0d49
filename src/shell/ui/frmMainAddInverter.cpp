// The main window's add-inverter dialog: a window on the session's list of
// definition files and its detection of connected drives; the conversion to
// another model picks the new model there.

#include "shell/ui/frmMain.h"
#include "shell/ScriptRun.h"


#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/Operation.h"
#include "operation/ui/frmSelectInverter.h"
#include "project/QVProject.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "shell/CommServices.h"
#include "shell/ConfigFiles.h"

#include <QAction>
#include <QDir>
#include <QPointer>
#include <QTreeView>

void TfrmMain::InitAddInverterDialog() {
    m_addInverterDialogReady = true;
    // The session listed the definition files for a batch script: the
    // dialog shows that list, open without an event loop of its own so that
    // the script's next steps run; its additions are shown when it closes.
    connect(&m_session->ScriptRun(), &TScriptRun::inverterDefinitionsListed, this, [this] {
        if (!m_session->Inverters())
            return;
        TfrmSelectInverter* dialog = AddInverterDialog();
        if (dialog->isVisible())
            return;
        const qsizetype before = m_session->Inverters()->UserInverters().size();
        m_session->ScriptRun().SetLineForAdding(CurrentLine());
        connect(dialog, &QDialog::finished, this, [this, before] {
            m_session->ScriptRun().SetLineForAdding(nullptr);
            AddInverterDialogClosed(before);
        }, Qt::SingleShotConnection);
        dialog->OpenOnListed();
    });
}

void TfrmMain::ShowAddInverterDialog() {
    TfrmSelectInverter* dialog = AddInverterDialog();
    // The inverters the user adds join the current line.
    m_session->ScriptRun().SetLineForAdding(CurrentLine());
    if (ModalRunner)
        ModalRunner(dialog);
    else
        dialog->exec();
    m_session->ScriptRun().SetLineForAdding(nullptr);
}

TfrmSelectInverter* TfrmMain::AddInverterDialog() {
    if (m_selectInverter)
        return m_selectInverter;
    // A window on the session's list and detection.
    m_selectInverter = new TfrmSelectInverter(m_session->ScriptRun().Detection(), this);
    m_selectInverter->Regions = [this] { return m_session->ScriptRun().DefinitionRegions(); };
    return m_selectInverter;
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
    m_session->ScriptRun().SetLineForAdding(CurrentLine());
    const int result = ModalRunner ? ModalRunner(dialog) : dialog->exec();
    m_session->ScriptRun().SetLineForAdding(nullptr);
    TInverter* target = dialog->LastAdded;
    if (result != QDialog::Accepted || !target || !m_session->Inverters()->Contains(target) || !m_session->Inverters()->Contains(source))
        return;

    // The source's values go through a template converted for the new model;
    // the user sees the report and accepts or refuses it.
    std::unique_ptr<TTemplate> templ = TTemplate::Create(nullptr, source);
    templ->TakeInverterValues(source);
    std::unique_ptr<TTemplate> converted =
        ConvertTemplateClass(templ, target, 2, m_services, ConvertCaption());
    if (converted) {
        converted->ApplyToInverter();
        m_session->Project()->SetModified(true, 0);
    } else {
        // Refused: the project is as it was.
        if (ActiveInverter() == target)
            m_session->Projects().SetActiveInverter(nullptr);
        m_session->Project()->ReleaseTemplatesOf(target);
        m_session->Inverters()->RemoveAndFree(target);
        const QModelIndex again = NodeOf(source);
        if (tree && again.isValid())
            tree->setExpanded(again, expanded);
        m_session->Project()->SetModified(wasModified);
    }
    UpdateMainActions();
}
