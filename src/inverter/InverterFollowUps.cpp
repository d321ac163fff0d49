// The inverter's list of parameters written but not yet stored in the
// drive's EEPROM. The write, store and run follow-ups of finished request
// batches live with their code (InverterWrite.cpp, InverterStopRun.cpp).

#include "inverter/Inverter.h"

#include "common/MainServices.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"

void TInverter::NoteParamWritten(TInvParam* param) {
    if (!param || m_unstored.contains(param))
        return;
    m_unstored.append(param);
    emit m_notifier->UnstoredChanged();
}

void TInverter::VerificationFinished(TInvParam* param) {
    if (!param)
        return;
    param->ChooseWriteAction();
    const quint16 writes = CommActionMask(ecaWrite) | CommActionMask(ecaKPXWrite);
    if (param->PendingActions & writes)
        return;
    // Refused while the drive runs (the reason is already shown): the write
    // batches waiting for it fail instead of waiting for a write that never
    // comes.
    Context().Services().DebugTrace(QStringLiteral("Write refused after run-state check: ") +
                                    param->Desc().Ident);
    FailReceptsHolding({param}, nullptr, true);
}

void TInverter::ClearParamsWrittenSinceStore() {
    if (m_unstored.isEmpty())
        return;
    m_unstored.clear();
    emit m_notifier->UnstoredChanged();
}
