/*
 * Paints the cells of a parameter grid and runs the in-place edit of one cell. For painting, the
 * view turns the entry and column into marks, and layoutText places the text that paint draws and
 * that the help mark is positioned behind. For editing, createEditor pairs a widget with a
 * TPropertyEditLink; keys and picks just set flags on that link and queue the view's AfterEdit.
 * FinishEditor later reads the widget into the link and has the grid close it. The link and the
 * editor pointer are set together and dropped together, and code that finds either one missing
 * treats the edit as over.
 */
#include "views/ui/ParamGridDelegate.h"

#include "common/MainServices.h"
#include "views/ParamGridModel.h"
#include "views/PropertyEditLink.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"
#include "views/ui/GridIcons.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>


// A value without a case, emcNone among them, gives an invalid QColor. For that reason paint
// compares Fill and Frame with emcNone before it asks for their colour.
QColor MarkColour(int markColour) {
    switch (markColour) {
    case emcRed:
        return QColor(255, 0, 0);
    case emcYellow:
        return QColor(255, 255, 0);
    case emcMoneyGreen:
        return QColor(192, 220, 192);
    case emcGray:
        return QColor(128, 128, 128);
    case emcMark:
        return QColor(255, 175, 127);
    default:
        return {};
    }
}

namespace {

// An outline of pen width w inside the cell, as the grids have always drawn
// it: from (left + w/2, top + w/2) to (right - w, bottom - w), right and
// bottom being the first pixel outside the cell.
void DrawFrame(QPainter* painter, const QRect& cell, const QColor& colour, int w) {
    // The integer half keeps a thin outline on the cell's edge. In a cell 100 wide at left 0,
    // width 1 gives h = 0 and runs from x = 0 to 99, while width 2 gives h = 1 and runs from x = 1
    // to 98.
    const int h = w / 2;
    const int left = cell.left();
    const int top = cell.top();
    const int right = cell.left() + cell.width();
    const int bottom = cell.top() + cell.height();
    QPen pen(colour, w);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    // A polyline doesn't close itself, so the first corner is repeated as the fifth point.
    const QPoint points[] = {{left + h, top + h},
                             {right - w, top + h},
                             {right - w, bottom - w},
                             {left + h, bottom - w},
                             {left + h, top + h}};
    painter->drawPolyline(points, 5);
}

// The triangle at the bottom left of a cell; `size` 7 for the default mark,
// 5 for the small mark.
void DrawCornerMark(QPainter* painter, const QRect& cell, int size) {
    // With the cell's top at 0, a height of 20 and size 7, the corners are (0, 19), (7, 19) and
    // (0, 12), so the right angle sits in the cell's bottom left corner.
    const int left = cell.left();
    const int bottom = cell.top() + cell.height();
    painter->setPen(MarkColour(emcMark));
    painter->setBrush(MarkColour(emcMark));
    const QPoint points[] = {
        {left, bottom - 1}, {left + size, bottom - 1}, {left, bottom - 1 - size}};
    painter->drawPolygon(points, 3);
}

} // namespace

// The view is held by reference, so once it has gone no cell may be painted, asked for its help
// mark or edited through this delegate.
TParamGridDelegate::TParamGridDelegate(TVisualGroup& view, QObject* parent)
    : QStyledItemDelegate(parent), m_view(view) {}

// Defined here because the header just forward-declares TPropertyEditLink, and destroying the
// unique_ptr needs the complete type.
TParamGridDelegate::~TParamGridDelegate() = default;

void TParamGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    ++m_paintCount;
    // The cast is unchecked: the index must come straight from a TParamGridModel, not from a proxy
    // model placed in front of it. The same holds for the other casts of this kind below.
    const auto* model = static_cast<const TParamGridModel*>(index.model());
    const TVGroupEntry* entry = model->EntryAt(index);
    const int headerId = m_view.ColumnHeaderID(index.column());
    const QWidget* widget = option.widget;
    bool selected = option.state & QStyle::State_Selected;
    if (selected && m_view.Kind == evgMonitorLine && widget && !widget->hasFocus())
        selected = false; // the monitor line hides its selection while unfocused
    // The marks are worked out from the corrected selection, so an unfocused monitor line gets the
    // marks of an unselected row as well as its plain background.
    const RCellMarks marks = m_view.CellMarks(entry, headerId, selected);
    const QRect cell = option.rect;

    painter->save();
    const QPalette::ColorGroup group =
        widget && widget->isActiveWindow() ? QPalette::Active : QPalette::Inactive;
    // The layers are painted from back to front: selection, fill, frame, corner marks, highlight,
    // trend, icon, text, help mark. A filled cell therefore hides the selection colour, and the
    // red highlight lies over an ordinary frame.
    if (selected)
        painter->fillRect(cell, option.palette.brush(group, QPalette::Highlight));
    if (marks.Fill != emcNone) {
        painter->setPen(MarkColour(marks.Fill));
        painter->setBrush(MarkColour(marks.Fill));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, so both are cut by one: 99 by 19 fills a cell of 100 by 20 and leaves the
        // neighbours alone.
        painter->drawRect(cell.adjusted(0, 0, -1, -1));
    }
    if (marks.Frame != emcNone)
        DrawFrame(painter, cell, MarkColour(marks.Frame), 1);
    if (marks.DefaultMark)
        DrawCornerMark(painter, cell, 7);
    if (marks.SmallMark)
        DrawCornerMark(painter, cell, 5);
    if (marks.Highlight)
        DrawFrame(painter, cell, MarkColour(emcRed), 2);
    if (headerId == ehiDrawHistory && m_view.Context().ShowMonitorGraph()
        && !m_view.TrendImage().isNull()) {
        // The monitor drew the row's band at the row's place below the
        // header; rows below the picture's height show nothing.
        const RGridGeometry g = m_view.GeometrySnapshot();
        // The row's band in picture coordinates; x starts at 0 because the picture holds the trend
        // column alone. With a header of 24 and a cell top of 40 the band starts at 65.
        const QRect source(0, g.HeaderHeight + cell.top() + 1, cell.width(), cell.height());
        // Clips the band to the picture and shifts the target by what was cut at the top. A row
        // scrolled to top -30 under a header of 24 has its band start at -5; the clipped part
        // starts at 0, so it is drawn 5 pixels below the cell's top.
        const QRect inside = source.intersected(m_view.TrendImage().rect());
        if (!inside.isEmpty())
            painter->drawImage(QPoint(cell.left(), cell.top() + inside.top() - source.top()),
                               m_view.TrendImage(), inside);
    }

    if (marks.StatusIcon >= 0) {
        const QPixmap& icon = GridIcon(marks.StatusIcon);
        const int y = cell.top() + (cell.height() - icon.height()) / 2;
        painter->drawPixmap(cell.left() + 2, y, icon);
    }
    // The layout is given the same icon number that was just painted, so the text starts to the
    // right of the icon. The result is passed on to helpMarkRect, which needs the elided text and
    // not the full one.
    const RCellText laid = layoutText(option, index, marks.StatusIcon);
    if (!laid.Shown.isEmpty()) {
        QColor colour = option.palette.color(group, selected ? QPalette::HighlightedText
                                                             : QPalette::Text);
        // Grey wins over the selection's text colour, so a greyed value stays grey in a selected
        // row.
        if (marks.GreyText)
            colour = option.palette.color(QPalette::Disabled, QPalette::Text);
        painter->setPen(colour);
        painter->setFont(option.font);
        painter->drawText(laid.Rect, Qt::AlignVCenter | Qt::AlignLeft, laid.Shown);
    }
    const QRect help = helpMarkRect(option, index, laid);
    if (!help.isEmpty())
        painter->drawPixmap(help.topLeft(), GridIcon(entry && entry->Param == HotHelp ? 63 : 62));
    painter->restore();
}

TParamGridDelegate::RCellText TParamGridDelegate::layoutText(const QStyleOptionViewItem& option,
                                                             const QModelIndex& index,
                                                             int statusIcon) const {
    const QRect cell = option.rect;
    int textLeft = cell.left() + 3;
    if (statusIcon >= 0)
        textLeft += GridIcon(statusIcon).width() + 2;
    RCellText laid;
    // QRect::right() is the last pixel inside the cell. A cell 100 wide at left 0 gives textLeft 3
    // and a text width of 99 - 3 - 2 = 94; a status icon 16 wide moves textLeft to 21 and leaves
    // 76.
    laid.Rect = QRect(textLeft, cell.top(), cell.right() - textLeft - 2, cell.height());
    const QString text = index.data(Qt::DisplayRole).toString();
    if (!text.isEmpty())
        laid.Shown = option.fontMetrics.elidedText(text, Qt::ElideRight, laid.Rect.width());
    return laid;
}

QRect TParamGridDelegate::helpMarkRect(const QStyleOptionViewItem& option, const QModelIndex& index,
                                       const RCellText& laid) const {
    if (m_view.ColumnHeaderID(index.column()) != ehiName || !m_view.Context().Host())
        return {};
    const auto* model = static_cast<const TParamGridModel*>(index.model());
    const TVGroupEntry* entry = model->EntryAt(index);
    if (!entry || !entry->Param || !m_view.Context().HasParamHelp(entry->Param))
        return {};
    const QRect cell = option.rect;
    const int margin = qMax(0, (cell.height() - 16) / 2);
    // The mark follows the shown text but is held back at the cell's right end. In a row of 20 the
    // margin is 2, so in a cell 100 wide a text of 50 pixels puts the mark at 3 + 50 + 2 = 55. A
    // text of 94 would put it at 99, so the limit of 82 applies and the mark covers the text's
    // end.
    const int x = qMin(laid.Rect.left() + option.fontMetrics.horizontalAdvance(laid.Shown) + margin,
                       cell.right() + 1 - margin - 16);
    return {x, cell.top() + margin, 16, 16};
}

// Repeats the layout that paint does, so a hit test agrees with the picture as long as the option
// carries the same rectangle and font metrics. Selection is passed as false, since StatusIcon is
// the one mark read here.
QRect TParamGridDelegate::HelpMarkRect(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const auto* model = static_cast<const TParamGridModel*>(index.model());
    const RCellMarks marks = m_view.CellMarks(model->EntryAt(index), m_view.ColumnHeaderID(index.column()), false);
    return helpMarkRect(option, index, layoutText(option, index, marks.StatusIcon));
}

QSize TParamGridDelegate::sizeHint(const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Replaces the style's height, so the row height doesn't depend on font or content; the width
    // stays the style's.
    size.setHeight(RowHeight);
    return size;
}

QWidget* TParamGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                          const QModelIndex& index) const {
    // createEditor is const in Qt's interface, but the connections and the EditorGone signal below
    // need a non-const delegate.
    auto* self = const_cast<TParamGridDelegate*>(this);
    const auto* model = static_cast<const TParamGridModel*>(index.model());
    TVGroupEntry* entry = model->EntryAt(index);
    auto link = std::make_unique<TPropertyEditLink>(m_view);
    // The link decides whether the cell can be edited. On refusal it is destroyed here, before any
    // member has changed, and the null result tells the grid that no editor opens.
    if (!link->Prepare(entry, index.column()))
        return nullptr;
    QWidget* editor = nullptr;
    if (link->EditorKind == TPropertyEditLink::eekList) {
        auto* combo = new QComboBox(parent);
        combo->setEditable(link->FreeInput);
        for (const TPropertyEditLink::RListItem& item : link->Items)
            combo->addItem(item.Text, item.MenuIndex);
        // A negative ChosenItem leaves the combo without a choice. With free input the value's own
        // text is then put into its line edit, so a value that matches no entry can still be seen
        // and changed.
        combo->setCurrentIndex(link->ChosenItem);
        if (link->FreeInput && link->ChosenItem < 0)
            combo->setEditText(link->Text);
        connect(combo, &QComboBox::activated, self, [self](int) {
            TPropertyEditLink* l = self->m_link.get();
            if (!l)
                return;
            // A pick in the open list (by mouse, or Enter in the list) takes
            // the value at once.
            l->ListPicked = true;
            l->Accept = true;
            l->Cancel = false;
            l->ListNavigated = false;
            self->queueAfterEdit();
            self->giveGridFocus();
        });
        // The line edit inside an editable combo receives the keys, so it is filtered too;
        // eventFilter recognises it by its parent.
        if (combo->lineEdit())
            combo->lineEdit()->installEventFilter(self);
        editor = combo;
    } else {
        auto* edit = new QLineEdit(parent);
        edit->setText(link->Text);
        edit->selectAll();
        edit->installEventFilter(self);
        editor = edit;
    }
    editor->setAutoFillBackground(true);
    // The order matters: the link begins and becomes the delegate's together with the editor
    // before the view is told, so Link() and Editor() already answer when EditStarted runs.
    link->Begin();
    m_link = std::move(link);
    m_editor = editor;
    m_view.EditStarted(entry, index.column());
    connect(editor, &QObject::destroyed, self, [self] {
        // A QPointer is already null while its object is destroyed.
        if (!self->m_editor) {
            // If another editor was opened before this one was destroyed, m_editor points to the
            // new one. The test above then keeps the new edit's link from being dropped by the old
            // widget's end, and EditorGone isn't emitted.
            self->m_link.reset();
            emit self->EditorGone();
        }
    });
    return editor;
}

void TParamGridDelegate::setEditorData(QWidget*, const QModelIndex&) const {
    // The editor was filled when it was made.
}

void TParamGridDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {
    // Values go through the link and the deferred-call queue, never here.
}

void TParamGridDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                              const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

// A second call does nothing, as the first has cleared both members.
void TParamGridDelegate::FinishEditor(bool commit) {
    QWidget* editor = m_editor;
    TPropertyEditLink* link = m_link.get();
    if (!editor || !link)
        return;
    if (commit) {
        // Stays -1 for a text box. A combo with entry 2, "50", chosen but "55" typed over it also
        // ends with -1, so End receives the typed text without an index.
        int chosen = -1;
        QString text;
        if (auto* combo = qobject_cast<QComboBox*>(editor)) {
            text = combo->currentText();
            chosen = combo->currentIndex();
            // Free input that differs from the chosen entry's text is typed input.
            if (chosen >= 0 && combo->isEditable() && combo->itemText(chosen) != text)
                chosen = -1;
        } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
            text = edit->text();
        }
        link->End(chosen, text);
    }
    // Both members are cleared before closeEditor is emitted, because the grid reacts to that
    // signal at once and must find no edit open. The local pointer still names the widget to
    // close.
    m_editor = nullptr;
    m_link.reset();
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// The completion is queued so that the key or pick handler can return before the view ends the
// edit and the editor under it goes. The lambda captures the view and not this delegate.
void TParamGridDelegate::queueAfterEdit() const {
    TVisualGroup* view = &m_view;
    m_view.Context().Services().QueueProc(
        nullptr, [view](QObject*) { view->AfterEdit(); }, m_view.CallGuard());
}

// Callers set the link's flags first: moving the focus sends the editor a FocusOut, which the
// filter lets pass without ending the edit. A parent that isn't an item view is left alone.
void TParamGridDelegate::giveGridFocus() const {
    if (auto* grid = qobject_cast<QAbstractItemView*>(parent()))
        grid->setFocus(Qt::OtherFocusReason);
}

// Stands in front of the base class, whose filter commits and closes the editor on Enter, Tab or
// loss of focus. Returning false for those events hands them to the editor itself and keeps that
// behaviour out.
bool TParamGridDelegate::eventFilter(QObject* object, QEvent* event) {
    TPropertyEditLink* link = m_link.get();
    QWidget* editor = m_editor;
    const bool ours = editor && (object == editor || object->parent() == editor);
    if (!ours || !link)
        return QStyledItemDelegate::eventFilter(object, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        link->KeyPressed = true;
        auto* combo = qobject_cast<QComboBox*>(editor);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            // Accept and Cancel are set as opposites: Enter gives true and false, Escape false and
            // true. Both keys queue AfterEdit, so a cancelled edit is also ended by the view.
            link->Accept = key->key() != Qt::Key_Escape;
            link->Cancel = !link->Accept;
            queueAfterEdit();
            giveGridFocus();
            return true;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            // A fixed list has no text to delete from, so the key asks for the value to be
            // cleared, and Cancel keeps the list's current choice from being taken as well. In a
            // text box or an editable combo the key deletes characters as usual.
            if (combo && !combo->isEditable()) {
                link->ClearRequested = true;
                link->Accept = false;
                link->Cancel = true;
                queueAfterEdit();
                giveGridFocus();
                return true;
            }
            return false;
        case Qt::Key_Up:
        case Qt::Key_Down:
            if (combo) {
                // Marks that the list was walked through with the keys; a later pick resets the
                // mark. In a text box the arrow keys go on to the widget.
                link->ListNavigated = true;
                // A closed list opens first; the choice moves with the next key.
                combo->showPopup();
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    case QEvent::MouseButtonDblClick:
        // The click that opened the editor is often the first of a
        // double-click: the whole value is selected, ready to be typed over,
        // rather than the word under the mouse.
        if (auto* edit = qobject_cast<QLineEdit*>(object)) {
            edit->selectAll();
            return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    case QEvent::FocusOut:
        // Losing the focus never takes the value; leaving the grid cancels
        // the edit (the grid watches the focus).
        return false;
    case QEvent::ShortcutOverride:
        return false;
    default:
        return QStyledItemDelegate::eventFilter(object, event);
    }
}
