#pragma once

// A production line of the project: a named group of inverters with its
// property view ("Production line name" and "Comment", saved with the
// project). The inverters point to their line; the project owns the lines.

#include <QObject>
#include <QString>

#include <memory>

class TInvParam;
class TTViewNodeHandler;
class TViewContext;
class TVisualGroup;

class TProductionLine : public QObject {
    Q_OBJECT
public:
    // `views`: the context of its property view.
    TProductionLine(const QString& name, TViewContext& views);
    ~TProductionLine() override;

    TInvParam* NameParam = nullptr;
    TInvParam* CommentParam = nullptr;
    std::unique_ptr<TVisualGroup> PropertyGroup;
    std::unique_ptr<TTViewNodeHandler> TreeNode;
    QString Name() const;
    QString Comment() const;

signals:
    // A property of the line changed (its project marks itself modified).
    void changed();
};
