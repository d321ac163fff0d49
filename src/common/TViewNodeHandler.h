#pragma once

// The binding of a project-tree node to the object it shows, and the list of
// one program's handlers (registration order) that a handler joins while it
// exists when it is handed one; the tree's selection change notifies a
// handler through NotifySelection.

#include <QPersistentModelIndex>
#include <QVector>

#include <functional>
#include <memory>

class QAbstractItemModel;
class TTViewNodeHandler;

// Kind ids of the project-tree nodes.
constexpr qint32 NodeKindProjectItem = 2990000;   // project, production line, inverter
constexpr qint32 NodeKindParamView = 2991000;     // parameter view
constexpr qint32 NodeKindTemplate = 2993000;      // template
constexpr qint32 NodeKindSequenceProgram = 2994000;

// The live handlers of one program's project tree, in registration order. A
// handler made with the list joins it and leaves it as it goes; the list's
// owner (the view context) hands it to what makes tree-node handlers. A
// handler may outlive the list.
class TViewNodeHandlers {
public:
    TViewNodeHandlers();
    TViewNodeHandlers(const TViewNodeHandlers&) = delete;
    TViewNodeHandlers& operator=(const TViewNodeHandlers&) = delete;

    // Every live handler of the list, in registration order.
    const QVector<TTViewNodeHandler*>& All() const { return *m_handlers; }
    // Kind id of the handler of the list that owns node; 0 when none does.
    qint32 KindOf(const QModelIndex& node) const;

private:
    friend class TTViewNodeHandler;
    // Shared with the handlers only as weak references, so that a handler
    // that outlives the list leaves nothing on the way out.
    std::shared_ptr<QVector<TTViewNodeHandler*>> m_handlers;
};

class TTViewNodeHandler {
public:
    // Called with the owner and whether the handler's node is now the selected one.
    using TSelectionCallback = std::function<void(void* owner, bool selected)>;

    // `handlers`: the list the handler joins while it exists (nullptr: none).
    TTViewNodeHandler(qint32 kindId, TSelectionCallback callback, void* owner,
                      TViewNodeHandlers* handlers = nullptr);
    ~TTViewNodeHandler();
    TTViewNodeHandler(const TTViewNodeHandler&) = delete;
    TTViewNodeHandler& operator=(const TTViewNodeHandler&) = delete;

    qint32 KindId() const { return m_kindId; }
    void* Owner() const { return m_owner; }

    // The node of the project tree; invalid until the tree assigns one.
    QPersistentModelIndex Node;

    // Calls the callback with (owner, selected) when the handler has a node.
    void NotifySelection(bool selected);

private:
    qint32 m_kindId;
    TSelectionCallback m_callback;
    void* m_owner;
    std::weak_ptr<QVector<TTViewNodeHandler*>> m_handlers;
};

// Frees the handler (nothing for none); when its node still belongs to
// treeModel, the node is removed from the tree too.
void FreeTViewNodeHandler(std::unique_ptr<TTViewNodeHandler>& handler,
                          QAbstractItemModel* treeModel);
