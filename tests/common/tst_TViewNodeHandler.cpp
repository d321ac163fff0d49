/*
 * Checks how a view node handler joins and leaves the list it was given, how that list turns a
 * tree index into a node kind, when the selection callback runs, and which tree row goes when a
 * handler is freed. The tests share no state: each builds its handlers, and a tree where nodes
 * matter, as locals.
 */
#include "common/TViewNodeHandler.h"

#include <QStandardItemModel>
#include <QTest>

class tst_TViewNodeHandler : public QObject {
    Q_OBJECT
private slots:
    void registrationAndKindLookup();
    void handlerOutlivesItsList();
    void notifyNeedsANode();
    void freeRemovesOwnNodeOnly();
};

void tst_TViewNodeHandler::registrationAndKindLookup() {
    QStandardItemModel tree;
    auto* project = new QStandardItem(QStringLiteral("Project"));
    auto* view = new QStandardItem(QStringLiteral("View"));
    tree.appendRow(project);
    project->appendRow(view);

    TViewNodeHandlers handlers;
    // Counts are taken relative to this value, so the checks hold whatever a new list starts with.
    const qsizetype before = handlers.All().size();
    auto a = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, nullptr, &handlers);
    auto b = std::make_unique<TTViewNodeHandler>(NodeKindParamView, nullptr, nullptr, &handlers);
    QCOMPARE(handlers.All().size(), before + 2);
    QCOMPARE(handlers.All().last(), b.get());

    // Both handlers are in the list but have no Node yet, so the lookup finds no match and gives
    // 0.
    QCOMPARE(handlers.KindOf(project->index()), 0);
    a->Node = project->index();
    b->Node = view->index();
    QCOMPARE(handlers.KindOf(project->index()), NodeKindProjectItem);
    QCOMPARE(handlers.KindOf(view->index()), NodeKindParamView);
    QCOMPARE(handlers.KindOf(QModelIndex()), 0);

    // Destroying a handler must take it out of the list, or All() would keep a dangling pointer.
    // The project item is still in the tree, yet its kind falls back to 0.
    a.reset();
    QCOMPARE(handlers.All().size(), before + 1);
    QCOMPARE(handlers.KindOf(project->index()), 0);

    // Another program's list knows none of them, and a handler made without
    // a list joins none.
    TViewNodeHandlers other;
    TTViewNodeHandler alone(NodeKindTemplate, nullptr, nullptr);
    // This is the node that the destroyed handler had. The lookup in handlers must still give 0,
    // as only handlers in that list count.
    alone.Node = project->index();
    QVERIFY(other.All().isEmpty());
    QCOMPARE(other.KindOf(view->index()), 0);
    QCOMPARE(handlers.KindOf(project->index()), 0);
    QCOMPARE(handlers.All().size(), before + 1);
}

// A handler that outlives its list leaves it without touching it.
void tst_TViewNodeHandler::handlerOutlivesItsList() {
    auto handlers = std::make_unique<TViewNodeHandlers>();
    auto h = std::make_unique<TTViewNodeHandler>(NodeKindProjectItem, nullptr, nullptr, handlers.get());
    QCOMPARE(handlers->All().size(), 1);
    // The order is the point here: the list dies first, then the handler. There is nothing to
    // compare afterwards; the test passes if the handler's destructor gets through.
    handlers.reset();
    h.reset();
}

void tst_TViewNodeHandler::notifyNeedsANode() {
    QStandardItemModel tree;
    tree.appendRow(new QStandardItem(QStringLiteral("Inverter")));
    // Only the address matters: it comes back as the callback's first argument.
    int owner = 0;
    QList<QPair<void*, bool>> calls;
    TTViewNodeHandler h(NodeKindProjectItem,
                        [&](void* o, bool selected) { calls.append({o, selected}); }, &owner);
    h.NotifySelection(true);
    QVERIFY(calls.isEmpty());
    h.Node = tree.index(0, 0);
    h.NotifySelection(true);
    h.NotifySelection(false);
    QCOMPARE(calls, (QList<QPair<void*, bool>>{{&owner, true}, {&owner, false}}));
}

void tst_TViewNodeHandler::freeRemovesOwnNodeOnly() {
    QStandardItemModel tree, otherTree;
    tree.appendRow(new QStandardItem(QStringLiteral("keep")));
    tree.appendRow(new QStandardItem(QStringLiteral("drop")));
    otherTree.appendRow(new QStandardItem(QStringLiteral("foreign")));

    auto h = std::make_unique<TTViewNodeHandler>(NodeKindTemplate, nullptr, nullptr);
    h->Node = tree.index(1, 0);
    // The handler is passed as the unique_ptr itself and is null afterwards. Row 1 goes with it,
    // leaving only "keep".
    FreeTViewNodeHandler(h, &tree);
    QVERIFY(!h);
    QCOMPARE(tree.rowCount(), 1);
    QCOMPARE(tree.item(0)->text(), QStringLiteral("keep"));

    // A node of another tree stays where it is.
    auto f = std::make_unique<TTViewNodeHandler>(NodeKindTemplate, nullptr, nullptr);
    f->Node = otherTree.index(0, 0);
    FreeTViewNodeHandler(f, &tree);
    QVERIFY(!f);
    QCOMPARE(otherTree.rowCount(), 1);
    QCOMPARE(tree.rowCount(), 1);

    // An empty pointer must be accepted; with no handler there is no node to remove.
    std::unique_ptr<TTViewNodeHandler> none;
    FreeTViewNodeHandler(none, &tree);
}

QTEST_GUILESS_MAIN(tst_TViewNodeHandler)
#include "tst_TViewNodeHandler.moc"
