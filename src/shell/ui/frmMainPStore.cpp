// The main window's Parameter-Store: the action that starts the procedure
// with the folder and prefix of the result window, and the result window,
// which lists the reports and the project copy as the session announces
// them. The procedure itself (identifying the drive, reading, the reports,
// the project copy) is the session's.

#include "shell/ui/frmMain.h"

#include "ui_frmMain.h"

#include "common/Settings.h"
#include "operation/Operation.h"
#include "operation/ui/frmPStore.h"

#include <QAction>

void TfrmMain::SetUpParameterStore() {
    m_pstore = std::make_unique<TfrmPStore>(m_services, this);
    m_acPStore = new QAction(QStringLiteral("Parameter-Store"), this);
    m_acPStore->setObjectName(QStringLiteral("acPStore"));
    connect(m_acPStore, &QAction::triggered, this, [this] { acPStoreExecute(m_acPStore); });
    ui->tbMain->addAction(m_acPStore);
    TfrmPStore* result = m_pstore.get();
    connect(&m_session->OnLine(), &TOnLineWorkflow::parameterStoreReportWritten, result,
            [result](TInverter*, const QString& pdf) { result->AddResultPdf(pdf); });
    connect(&m_session->OnLine(), &TOnLineWorkflow::parameterStoreReadFailed, result,
            [result](TInverter*, const QString& name) { result->AddNotRead(name); });
    connect(&m_session->OnLine(), &TOnLineWorkflow::parameterStoreSaved, result,
            [result](const QString& copy) { result->ShowResult(copy); });
}

void TfrmMain::acPStoreExecute(QObject* sender) {
    TInverter* inv = m_session->Operation().ActiveInverter();
    if (!OperationPart || !Session().Operation().Procedures() || !inv || !m_session->Project())
        return;
    // The result window makes the folder and the run's prefix.
    const QString folder = m_session->Settings() ? m_session->Settings()->Option(TOptionKey::PStoreFolder).toString() : QString();
    m_pstore->Prepare(folder, m_clock.WallTime());
    TPStoreOptions options;
    options.Folder = m_pstore->Folder();
    options.Prefix = m_pstore->Prefix();
    options.Target = inv;
    options.IdentifyFirst = sender != nullptr;
    Session().OnLine().ParameterStore(options);
}
