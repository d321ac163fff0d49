/*
 * Links tree nodes to handler objects through a shared list. A handler adds itself when
 * constructed and takes itself out when destroyed, and a node's kind is found by searching that
 * list.
 */
#include "common/TViewNodeHandler.h"

#include <QAbstractItemModel>

TViewNodeHandlers::TViewNodeHandlers()
    : m_handlers(std::make_shared<QVector<TTViewNodeHandler*>>()) {}

qint32 TViewNodeHandlers::KindOf(const QModelIndex& node) const {
    // An invalid index would otherwise match a handler whose Node is unset or whose row is gone.
    if (!node.isValid())
        return 0;
    for (const TTViewNodeHandler* h : std::as_const(*m_handlers))
        if (h->Node == node)
            return h->KindId();
    return 0;
}

TTViewNodeHandler::TTViewNodeHandler(qint32 kindId, TSelectionCallback callback, void* owner,
                                     TViewNodeHandlers* handlers)
    : m_kindId(kindId), m_callback(std::move(callback)), m_owner(owner) {
    if (handlers) {
        handlers->m_handlers->append(this);
        m_handlers = handlers->m_handlers;
    }
}

TTViewNodeHandler::~TTViewNodeHandler() {
    m_callback = nullptr;
    m_owner = nullptr;
    // The lock fails once the list is gone, so a handler may outlive it.
    if (const auto handlers = m_handlers.lock())
        handlers->removeOne(this);
}

void TTViewNodeHandler::NotifySelection(bool selected) {
    if (Node.isValid() && m_callback)
        m_callback(m_owner, selected);
}

void FreeTViewNodeHandler(std::unique_ptr<TTViewNodeHandler>& handler,
                          QAbstractItemModel* treeModel) {
    if (!handler)
        return;
    // Copied first, because the reset destroys the handler holding Node.
    const QPersistentModelIndex node = handler->Node;
    handler.reset();
    if (treeModel && node.isValid() && node.model() == treeModel)
        treeModel->removeRow(node.row(), node.parent());
}
