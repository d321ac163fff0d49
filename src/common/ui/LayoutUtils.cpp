/*
 * Computes new positions from the widgets' current geometry; the placing routines call move and
 * leave sizes alone. The group routines first run commonParent over the whole list, so a bad list
 * raises before a control has moved, and then shift the block inside the parent.
 * CenterPanelControls collects a panel's children and sends them through alignVH to alignV and
 * alignH. The other helpers serve tool bars, memos, port choices, screens and fonts and keep no
 * state between calls.
 */
#include "common/ui/LayoutUtils.h"

#include "common/Common.h"
#include "common/QvError.h"
#include "common/WindowPlacement.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QRadioButton>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBlock>
#include <QToolBar>
#include <QWidget>


namespace {

// The parent all controls share; raises for a missing control or mixed parents.
QWidget* commonParent(const ArrOf_TObject& controls, const char* routine) {
    QWidget* parent = nullptr;
    for (int i = 0; i < controls.size(); ++i) {
        if (!controls[i])
            throw EQvError(QStringLiteral("Unknown control1 in %1 function").arg(QLatin1String(routine)));
        if (i == 0)
            parent = controls[i]->parentWidget();
        else if (controls[i]->parentWidget() != parent)
            throw EQvError(
                QStringLiteral("Parent may not differ in %1 function").arg(QLatin1String(routine)));
    }
    // Null for an empty list and also for controls without a parent; alignV and alignH then return
    // without moving anything.
    return parent;
}

} // namespace

void CenterFormInRect(QWidget* form, const QRect& rect) {
    if (!form)
        return;
    // A form larger than the rectangle sticks out on both sides: width 1000 in a rectangle 800
    // wide gives an offset of -100.
    form->move(rect.left() + (rect.width() - form->width()) / 2,
               rect.top() + (rect.height() - form->height()) / 2);
}

void alignC(QWidget* control1, QWidget* control2) {
    if (!control1)
        throw EQvError(QStringLiteral("Unknown control1 in alignCa function"));
    if (!control2)
        throw EQvError(QStringLiteral("Unknown control1 in alignCb function"));
    // Both x values are taken as relative to the same parent. With control2 at 100 and 50 wide,
    // and control1 20 wide, x becomes 100 + 25 - 10 = 115.
    control1->move(control2->x() + control2->width() / 2 - control1->width() / 2, control1->y());
}

void alignV(const ArrOf_TObject& controls) {
    QWidget* parent = commonParent(controls, "alignV");
    if (controls.isEmpty() || !parent)
        return;
    int top = 999999, bottom = -999999;
    for (QWidget* c : controls) {
        top = qMin(top, c->y());
        bottom = qMax(bottom, c->y() + c->height());
    }
    // One shift for all keeps the distances between them. A block from 10 to 60 in a parent 200
    // high gives (200 - 50) / 2 - 10 = 65, so its top lands at 75.
    const int dy = (parent->contentsRect().height() - (bottom - top)) / 2 - top;
    for (QWidget* c : controls)
        c->move(c->x(), c->y() + dy);
}

void alignH(const ArrOf_TObject& controls, bool spread, int gap) {
    QWidget* parent = commonParent(controls, "alignH");
    if (controls.isEmpty() || !parent)
        return;
    const int client = parent->contentsRect().width();
    if (spread) {
        int row = 0;
        for (QWidget* c : controls)
            row += c->width();
        row += gap * int(controls.size() - 1);
        // Widths 50 and 70 with gap 10 make a row of 130; in a client width of 200 it starts at 35
        // and the second control goes to 95.
        int x = (client - row) / 2;
        for (QWidget* c : controls) {
            c->move(x, c->y());
            x += c->width() + gap;
        }
        return;
    }
    int left = 999999, right = -999999;
    for (QWidget* c : controls) {
        left = qMin(left, c->x());
        right = qMax(right, c->x() + c->width());
    }
    const int dx = (client - (right - left)) / 2 - left;
    for (QWidget* c : controls)
        c->move(c->x() + dx, c->y());
}

void alignVH(const ArrOf_TObject& controls) {
    alignV(controls);
    alignH(controls, false, 0);
}

void CenterPanelControls(QWidget* panel) {
    if (!panel)
        return;
    ArrOf_TObject visible;
    // Direct children only, because deeper ones have another parent and commonParent would raise.
    // Testing isHidden instead of isVisible lets this work before the panel itself is shown.
    for (QWidget* c : panel->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!c->isHidden())
            visible.append(c);
    alignVH(visible);
}

int GetMaxRightPos(const ArrOf_TObject& controls) {
    int right = -9999999;
    for (QWidget* c : controls) {
        if (!c)
            throw EQvError(QStringLiteral("Unknown control1 in GetMaxRightPos function"));
        right = qMax(right, c->x() + c->width());
    }
    return right;
}

void PlaceRightOf(QWidget* control, QWidget* other) {
    if (control && other)
        other->move(control->x() + control->width() + 2, other->y());
}

void SetToolbarTextMode(QToolBar* toolbar, bool withCaptions) {
    if (toolbar)
        toolbar->setToolButtonStyle(withCaptions ? Qt::ToolButtonTextBesideIcon
                                                 : Qt::ToolButtonIconOnly);
}

bool MemoEndsWithText(QPlainTextEdit* memo, bool addEmpty) {
    if (!memo || memo->document()->isEmpty())
        return false;
    if (memo->document()->lastBlock().text().isEmpty())
        return false;
    // The added line is empty, so a second call returns false and adds no further one.
    if (addEmpty)
        memo->appendPlainText(QString());
    return true;
}

void FillComPortCombo(QComboBox* combo, bool withDefault) {
    if (!combo)
        return;
    combo->clear();
    combo->addItems(ComPortComboItems(withDefault));
}

bool GetMonitorInfoForRect(const QRect& rect, TMonitorInfo& info) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    QList<TScreenArea> areas;
    // Built in the order of screens, so the index from NearestScreen fits both lists.
    for (const QScreen* s : screens)
        areas.append({s->geometry(), s->availableGeometry()});
    const int nearest = NearestScreen(rect, areas);
    if (nearest < 0)
        return false;
    QScreen* best = screens[nearest];
    info.Monitor = best->geometry();
    info.WorkArea = best->availableGeometry();
    info.Primary = best == QGuiApplication::primaryScreen();
    return true;
}

void SetUIFont(QFont& font) {
    const QFont ui = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // Only the families are replaced; the font keeps its size and weight.
    font.setFamilies(ui.families());
}

void SetUIFontOfControls(QWidget* control) {
    if (!control)
        return;
    auto apply = [](QWidget* widget) {
        if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget)) {
            QFont font = widget->font();
            SetUIFont(font);
            widget->setFont(font);
        }
    };
    apply(control);
    for (QWidget* child : control->findChildren<QWidget*>())
        apply(child);
}
