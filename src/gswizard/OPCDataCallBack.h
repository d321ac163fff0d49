#pragma once

// The receiver of a group's notices on the wizard side: the data changes go
// to the engine it points at, the completions of asynchronous calls (which
// the wizard never makes) are answered and dropped.

#include "opcserver/OPCDefs.h"

#include <QList>
#include <QVariantList>

class TOPCEngine;

class TOPCDataCallBack {
public:
    TOPCDataCallBack() = default;
    TOPCDataCallBack(const TOPCDataCallBack&) = delete;
    TOPCDataCallBack& operator=(const TOPCDataCallBack&) = delete;

    // The engine the data changes go to; none: they are dropped.
    void SetEngine(TOPCEngine* engine) { m_engine = engine; }

    // The changed items of the group: client handles and their values (the
    // lists run in parallel). Always S_OK.
    HRESULT OnDataChange(quint32 transactionId, quint32 clientGroup, HRESULT masterQuality,
                         HRESULT masterError, const QList<quint32>& clientHandles,
                         const QVariantList& values);
    HRESULT OnReadComplete() { return S_OK; }
    HRESULT OnWriteComplete() { return S_OK; }
    HRESULT OnCancelComplete() { return S_OK; }

private:
    TOPCEngine* m_engine = nullptr;
};
