/*
 * Runs the comparison of an inverter's actual settings with its user settings as a small state
 * machine. StartCompare clears the view, connects to the inverter's notifier and starts the read.
 * The finished batch comes back through ReadDone, which either fills the view through
 * ShowDifferences or sets the failure text. Both outcomes end in PassOn, which queues the count
 * for CompareResult. m_reading, m_inverter and m_batch together decide which finished batch is
 * accepted.
 */
#include "project/CompareColumns.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "drivemodel/ParamCollection.h"
#include "drivemodel/ReceptKind.h"
#include "inverter/Inverter.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

TCompareColumns::TCompareColumns(TMainServices& services, QObject* parent)
    : QObject(parent), m_services(services) {}

TCompareColumns::~TCompareColumns() = default;

void TCompareColumns::StartCompare(TInverter* inverter, bool inProject) {
    if (!m_view) {
        // Without an inverter the view needs a context of its own. m_ownViews is declared before
        // m_view, so the view is destroyed while its context still exists.
        if (!inverter)
            m_ownViews = std::make_unique<TViewContext>(m_services);
        m_view = std::make_unique<TVisualGroup>(QList<int>{ehiIdentifier, ehiOFFLineEdit, ehiActualValue},
                                                nullptr, evgPreview,
                                                inverter ? inverter->Context().Views() : *m_ownViews);
        m_view->Name = QStringLiteral("Compare");
    }
    m_view->Clear();
    m_inverter = inverter;
    m_batch = nullptr;
    if (!inverter || !inProject) {
        emit Changed();
        return;
    }
    // Every finished batch of the inverter passes here; ReadDone takes
    // only its own.
    disconnect(m_batchDone);
    m_batchDone = connect(inverter->Notifier(), &TInverterNotifier::ReceptAccomplished, this,
                          [this, inverter](TParamCollection* r, bool ok) {
                              if (r && r->Kind == erkReadAllAS)
                                  ReadDone(inverter, r, ok);
                          });
    m_reading = true;
    m_info = GetMLText(mlCMPReadProgress);
    m_infoError = true;
    const size_t before = inverter->Recepts.size();
    inverter->Reader().ReadAllActualSettings(NewFlow(eecReadAll_ForComparActToInv));
    // A grown list means the call queued a batch, and the new one is last: 3 before and 4 after
    // takes the fourth. With 3 and 3, m_batch stays null and the call below reports a failed read.
    if (inverter->Recepts.size() > before)
        m_batch = inverter->Recepts.back().get();
    emit Changed();
    emit ReadingChanged(true);
    if (!m_batch) // nothing to read: the read has failed at once
        ReadDone(inverter, nullptr, false);
}

void TCompareColumns::ReadDone(TInverter* inverter, TParamCollection* batch, bool ok) {
    if (!m_reading || inverter != m_inverter || batch != m_batch)
        return;
    m_reading = false;
    m_batch = nullptr;
    emit ReadingChanged(false);
    if (ok) {
        ShowDifferences();
        return;
    }
    m_info = GetMLText(mlCMPReadFailed);
    m_infoError = true;
    emit Changed();
    PassOn(-1);
}

void TCompareColumns::ShowDifferences() {
    m_info.clear();
    m_infoError = false;
    int count = 0;
    if (m_inverter && m_inverter->MasterGroup) {
        m_view->BulkAdd = true;
        for (const TVGroupEntry* entry : m_inverter->MasterGroup->Entries()) {
            TInvParam* p = entry->Param;
            if (p && p->HasWriteableUS() && entry->HasRow && p->ASDiffersFromUS()) {
                m_view->AddParam(p);
                ++count;
            }
        }
        m_view->BulkAdd = false;
        m_view->Resort();
    }
    // PassOn queues its signal, so the text set below is in place before CompareResult goes out.
    PassOn(count);
    m_info = count == 0 ? GetMLText(mlCMP0DiffsFound) : FormatMLText(mlCMPXDiffsFound, {count});
    emit Changed();
}

void TCompareColumns::PassOn(int count) {
    m_lastCount = count;
    // The count is captured by value, so a later compare cannot change a result already queued.
    m_services.QueueProc(
        nullptr, [this, count](QObject*) { emit CompareResult(count); }, TCallGuard(this));
}
