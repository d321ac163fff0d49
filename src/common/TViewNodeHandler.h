#pragma once

// The binding of a project-tree node to the object it shows. Every handler is
// on one global list (registration order) while it exists; the tree's
// selection change notifies each of them.

#include <QPersistentModelIndex>
#include <QVector>

#include <functional>
#include <memory>

class QAbstractItemModel;

// Kind ids of the project-tree nodes.
constexpr qint32 NodeKindProjectItem = 2990000;   // project, production line, inverter
constexpr qint32 NodeKindParamView = 2991000;     // parameter view
constexpr qint32 NodeKindTemplate = 2993000;      // template
constexpr qint32 NodeKindSequenceProgram = 2994000;

class TTViewNodeHandler {
public:
    // Called with the owner and whether the handler's node is now the selected one.
    using TSelectionCallback = std::function<void(void* owner, bool selected)>;

    TTViewNodeHandler(qint32 kindId, TSelectionCallback callback, void* owner);
    ~TTViewNodeHandler();
    TTViewNodeHandler(const TTViewNodeHandler&) = delete;
    TTViewNodeHandler& operator=(const TTViewNodeHandler&) = delete;

    qint32 KindId() const { return m_kindId; }
    void* Owner() const { return m_owner; }

    // The node of the project tree; invalid until the tree assigns one.
    QPersistentModelIndex Node;

    // Calls the callback with (owner, selected) when the handler has a node.
    void NotifySelection(bool selected);

    // Every live handler, in registration order.
    static const QVector<TTViewNodeHandler*>& All();

private:
    qint32 m_kindId;
    TSelectionCallback m_callback;
    void* m_owner;
};

// Frees the handler (nothing for none); when its node still belongs to
// treeModel, the node is removed from the tree too.
void FreeTViewNodeHandler(std::unique_ptr<TTViewNodeHandler>& handler,
                          QAbstractItemModel* treeModel);

// Kind id of the handler that owns node; 0 when none does.
qint32 GetTViewNodeId(const QModelIndex& node);
