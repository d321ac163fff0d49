#pragma once

// The one item delegate of the parameter grids: paints every cell with the
// marks its view works out (fills, frames, the default and small marks, the
// highlight frame, the status icon, elided text in grey or black), and makes
// the in-place editors (a drop-down list or a text box) whose keys and picks
// it follows. An editor never commits on its own, and never when it loses
// the focus: the view completes the edit through the deferred-call queue.

#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class TInvParam;
class TPropertyEditLink;
class TVisualGroup;
class QComboBox;

class TParamGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    TParamGridDelegate(TVisualGroup& view, QObject* parent = nullptr);
    ~TParamGridDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Where the help mark of a name cell is painted: behind the name's
    // painted text, 16 by 16, centred in the row's height; empty when the
    // cell shows none (not the name column, or no help page).
    QRect HelpMarkRect(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The parameter whose help mark the mouse is over: drawn highlighted.
    const TInvParam* HotHelp = nullptr;

    // The open editor and its link; nullptr when none is open.
    QWidget* Editor() const { return m_editor; }
    TPropertyEditLink* Link() const { return m_link.get(); }
    // Ends the open editor's edit: with `commit` the link works the value
    // out (End), else the typed value is dropped. Forgets the editor.
    void FinishEditor(bool commit);

    int RowHeight = 20;
    // Cells this delegate has painted (benchmarks, tests).
    qint64 PaintCount() const { return m_paintCount; }

signals:
    // The editor is gone (closed by the grid or by FinishEditor).
    void EditorGone();

protected:
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Where a cell's text goes and the text as it fits there.
    struct RCellText {
        QRect Rect;
        QString Shown;
    };
    RCellText layoutText(const QStyleOptionViewItem& option, const QModelIndex& index, int statusIcon) const;
    QRect helpMarkRect(const QStyleOptionViewItem& option, const QModelIndex& index, const RCellText& laid) const;
    void queueAfterEdit() const;
    void giveGridFocus() const;

    TVisualGroup& m_view;
    mutable QPointer<QWidget> m_editor;
    mutable std::unique_ptr<TPropertyEditLink> m_link;
    mutable qint64 m_paintCount = 0;
};

// The colour of a mark.
QColor MarkColour(int markColour);
