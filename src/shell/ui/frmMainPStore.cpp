// The main window's Parameter-Store: the action that starts the procedure
// (after identifying the active inverter's drive when it is not on-line),
// the report of each inverter into the Parameter-Store folder, the copy of
// the project beside them and the result window.

#include "shell/ui/frmMain.h"

#include "ui_frmMain.h"

#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "inverter/Inverter.h"
#include "operation/Operation.h"
#include "operation/SMngr.h"
#include "operation/ui/frmPStore.h"
#include "project/PdfMethods.h"
#include "project/QVProject.h"
#include "shell/ui/MainOperation.h"

#include <QAction>
#include <QFileInfo>
#include <QPointer>

void TfrmMain::SetUpParameterStore() {
    m_pstore = std::make_unique<TfrmPStore>(this);
    m_acPStore = new QAction(QStringLiteral("Parameter-Store"), this);
    m_acPStore->setObjectName(QStringLiteral("acPStore"));
    connect(m_acPStore, &QAction::triggered, this, [this] { acPStoreExecute(m_acPStore); });
    ui->tbMain->addAction(m_acPStore);
    TSMngr* manager = OperationPart ? OperationPart->Procedures() : nullptr;
    if (!manager)
        return;
    TSMngr::TPStoreHooks& hooks = manager->PStoreHooks;
    hooks.Prepare = [this] {
        const QString folder =
            Settings ? Settings->GetByName(QStringLiteral("edPStoreFolder")).toString() : QString();
        m_pstore->Prepare(folder, m_clock.WallTime());
    };
    hooks.MakeReport = [this](TInverter* inverter) { return PStoreMakePdf(inverter); };
    hooks.SaveProject = [this] { return PStoreSaveProject(); };
}

void TfrmMain::acPStoreExecute(QObject* sender) {
    TSMngr* manager = OperationPart ? OperationPart->Procedures() : nullptr;
    TInverter* inv = Operation().ActiveInverter();
    if (!manager || !inv || !Project)
        return;
    if (sender && inv->OnLineModeValue() != eolmOnLine && inv->OnLineModeValue() != eolmDirect) {
        QPointer<TfrmMain> self(this);
        manager->StartCheckLabelFirst(
            inv, true,
            [self] {
                if (self)
                    self->acPStoreExecute(nullptr);
            },
            TCallGuard(this));
        return;
    }
    manager->StartPStore(inv);
}

bool TfrmMain::PStoreMakePdf(TInverter* inverter) {
    if (m_pstore->Folder().isEmpty()) {
        m_services.ShowStatusMsg(QStringLiteral("Parameter-Store: the folder cannot be used"), 1, 4);
        return false;
    }
    TPdfMethods pdf;
    try {
        if (!pdf.WriteParamBackup(inverter, m_pstore->Folder(), m_pstore->Prefix()) ||
            !QFileInfo::exists(pdf.FileName))
            return false;
    } catch (const EQvError& e) {
        // Without a report writer (an operation not built yet) the settings
        // are still read and the project copy still saved, and the missing
        // report is said; any other failure stops the procedure.
        if (!e.message().endsWith(QLatin1String(" is not available yet")))
            throw;
        m_services.ShowStatusMsg(QStringLiteral("Parameter-Store: no PDF report of ") + inverter->GetDisplayName() +
                                     QStringLiteral(" (this version writes no PDF reports yet)"),
                                 1);
        return true;
    }
    m_pstore->AddResultPdf(pdf.FileName);
    return true;
}

bool TfrmMain::PStoreSaveProject() {
    const QString copy = m_pstore->ProjectCopyPath();
    if (copy.isEmpty() || !Project)
        return false;
    Project->SaveToFile(copy, false);
    if (!QFileInfo::exists(copy))
        return false;
    m_pstore->ShowResult(copy);
    return true;
}
