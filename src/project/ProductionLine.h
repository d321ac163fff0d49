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
    // `views`: the context of its property view (nullptr: the idle one).
    explicit TProductionLine(const QString& name, TViewContext* views = nullptr);
    // A line named as Create names it, not yet in any project's lines; its
    // property view takes `views`, else the views' context of the open
    // project.
    explicit TProductionLine(TViewContext* views = nullptr);
    // A new line of the open project (TQVProject::Current), named
    // "Production line" with the first number no line of it has; the caller
    // appends it to the project's lines.
    static TProductionLine* Create();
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
