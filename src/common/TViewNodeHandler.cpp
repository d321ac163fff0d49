#include "common/TViewNodeHandler.h"

#include <QAbstractItemModel>

namespace {

QVector<TTViewNodeHandler*>& handlers() {
    static QVector<TTViewNodeHandler*> list;
    return list;
}

} // namespace

TTViewNodeHandler::TTViewNodeHandler(qint32 kindId, TSelectionCallback callback, void* owner)
    : m_kindId(kindId), m_callback(std::move(callback)), m_owner(owner) {
    handlers().append(this);
}

TTViewNodeHandler::~TTViewNodeHandler() {
    m_callback = nullptr;
    m_owner = nullptr;
    handlers().removeOne(this);
}

void TTViewNodeHandler::NotifySelection(bool selected) {
    if (Node.isValid() && m_callback)
        m_callback(m_owner, selected);
}

const QVector<TTViewNodeHandler*>& TTViewNodeHandler::All() { return handlers(); }

void FreeTViewNodeHandler(std::unique_ptr<TTViewNodeHandler>& handler,
                          QAbstractItemModel* treeModel) {
    if (!handler)
        return;
    const QPersistentModelIndex node = handler->Node;
    handler.reset();
    if (treeModel && node.isValid() && node.model() == treeModel)
        treeModel->removeRow(node.row(), node.parent());
}

qint32 GetTViewNodeId(const QModelIndex& node) {
    if (!node.isValid())
        return 0;
    for (const TTViewNodeHandler* h : handlers())
        if (h->Node == node)
            return h->KindId();
    return 0;
}
