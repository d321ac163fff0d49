/*
 * Passes a group's changed handles and values on to the engine when one is set, and answers S_OK
 * either way.
 */
#include "gswizard/OPCDataCallBack.h"

#include "gswizard/OPCEngine.h"

HRESULT TOPCDataCallBack::OnDataChange(quint32 /*transactionId*/, quint32 /*clientGroup*/,
                                       HRESULT /*masterQuality*/, HRESULT /*masterError*/,
                                       const QList<quint32>& clientHandles, const QVariantList& values) {
    if (m_engine)
        m_engine->DataChange(clientHandles, values);
    return S_OK;
}
