/*
 * Carries out menu and tool bar commands for the active view and inverter: clipboard, compare,
 * column layout, parameter groups, the monitor line and the legend. The constructor makes the
 * actions and then the legend; a triggered action asks for the active view or inverter at that
 * moment. The compare state lives in three places that are kept in step here: the ticks of the
 * actions, the view context's mode and source, and the columns of the active view. Settings hold
 * the compared columns, the column layout and the legend's state between runs.
 */
#include "shell/ui/ViewCommands.h"

#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "inverter/InverterCollection.h"
#include "operation/ParamMonitor.h"
#include "project/ParamFilters.h"
#include "project/UndoEngine.h"
#include "project/ui/frmSelectParameter.h"
#include "shell/QvSession.h"
#include "shell/SessionDriveTools.h"
#include "shell/SessionConfig.h"
#include "shell/ui/MainHost.h"
#include "views/PropertyEditLink.h"
#include "views/ViewContext.h"
#include "views/VisualGroup.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <utility>

namespace {

const QString InstallerName = QStringLiteral("ViewCommands");
// The view of a compare-with item.
const char* const ViewProperty = "qvCompareView";

// The pointer is kept as void* in the item's property. An item without the property, such as
// Column compare or None, gives nullptr, which stands for no other view to compare with.
TVisualGroup* ViewOfItem(const QAction* item) {
    return item ? static_cast<TVisualGroup*>(item->property(ViewProperty).value<void*>()) : nullptr;
}

QString ItemCaption(const TVisualGroup* view) {
    return (view->Inverter ? view->Inverter->Name() : QString()) + QLatin1Char('.') + view->Name;
}

} // namespace

TViewCommands::TViewCommands(TQvSession& session, TMainHost& host)
    : QObject(host.HostWindow()), m_session(session), m_host(host) {
    setObjectName(InstallerName);
    // The engine works through this object as its TUndoHost. It must exist before
    // UpdatePasteAction runs below, which asks it what can be pasted.
    m_clipboard = std::make_unique<TUndoEngine>(static_cast<TUndoHost&>(*this),
                                                m_session.Services(), &m_session.Config().IdfFolders());

    // A member function object, so the choice can be replaced without a dialog. A cancelled dialog
    // gives nullopt, an accepted one its list, which may be empty; OLMAddParam tells the two
    // apart.
    SelectParameters = [this](TInverter* inverter) -> std::optional<QList<TInvParam*>> {
        TfrmSelectParameter dialog(m_session.Inverters(), m_host.HostWindow());
        dialog.Inverter = inverter;
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.Result();
    };

    // The compared columns are kept between runs.
    TSettings* settings = session.Settings();
    TViewContext& views = session.ViewContext();
    QList<int> compared;
    if (settings) {
        const QVariant stored = settings->Option(TOptionKey::CheckedColumns);
        if (stored.typeId() == QMetaType::QVariantList) {
            for (const QVariant& id : stored.toList())
                compared.append(id.toInt());
        } else {
            for (qint32 id : stored.value<TSettingArray>())
                compared.append(id);
        }
    }
    views.SetComparedColumns(compared);
    // The views take the stored column layout whoever stores it.
    if (settings)
        connect(settings, &TSettings::changed, this, [this](TOptionKey key) {
            if (key == TOptionKey::ViewColumns)
                ApplyStoredColumns();
        });
    connect(&views, &TViewContext::ComparedColumnToggled, this, [settings, &views](TVisualGroup*, int) {
        if (!settings)
            return;
        TSettingArray stored;
        for (int id : views.ComparedColumns())
            stored.append(id);
        settings->SetOption(TOptionKey::CheckedColumns, QVariant::fromValue(stored));
    });
    // A view that goes leaves the compare-with lists; the compare source
    // going switches compare off.
    connect(&views, &TViewContext::ViewDestroyed, this, [this, &views](TVisualGroup* view) {
        // The view is on its way out, so its pointer serves only as a key here. The context is
        // switched directly, not through this class's SetCompareMode, which needs a view to work
        // on.
        if (views.CompareGroup() == view) {
            views.SetCompareGroup(nullptr);
            if (CompareChecked()) {
                setCompareChecked(false);
                views.SetCompareMode(false);
            }
        }
        removeCompareItems(view);
    });

    // The order matters: createLegend ends in SetLegendVisible, which ticks m_legendAction, and
    // UpdatePasteAction writes to m_paste; both actions are made by createActions.
    createActions();
    createLegend();
    if (QClipboard* board = QGuiApplication::clipboard())
        connect(board, &QClipboard::dataChanged, this, &TViewCommands::UpdatePasteAction);
    UpdatePasteAction();
    // Opening or closing a project changes whether the legend may show, not whether it is wanted,
    // so the tick is passed on unchanged.
    connect(&session.Projects(), &TProjectWorkflow::projectOpened, this,
            [this] { SetLegendVisible(m_legendAction->isChecked()); });
    connect(&session.Projects(), &TProjectWorkflow::projectClosed, this,
            [this] { SetLegendVisible(m_legendAction->isChecked()); });
}

TViewCommands::~TViewCommands() = default;

// One object for each window: a second call returns the first. The window is its parent and
// deletes it.
TViewCommands* TViewCommands::Install(TQvSession& session, TMainHost& host) {
    if (TViewCommands* existing = Of(host))
        return existing;
    return new TViewCommands(session, host);
}

TViewCommands* TViewCommands::Of(const TMainHost& host) {
    return host.HostWindow()->findChild<TViewCommands*>(InstallerName, Qt::FindDirectChildrenOnly);
}

bool TViewCommands::TreeFocused() const {
    const QWidget* tree = m_host.HostWindow()->findChild<QTreeView*>(QStringLiteral("tvView"));
    return tree && tree->hasFocus();
}

void TViewCommands::SelectView(TVisualGroup* view) {
    m_host.SelectTreeObject(view);
}

// The focused edit control as the clipboard sees it: a line edit (also a
// grid's in-place editor) copies, cuts and pastes; a multi-line text copies.
TClipboardEdit TViewCommands::ActiveEdit() const {
    QWidget* focus = QApplication::focusWidget();
    if (qobject_cast<QLineEdit*>(focus))
        return TClipboardEdit::Line;
    if (qobject_cast<QPlainTextEdit*>(focus) || qobject_cast<QTextEdit*>(focus))
        return TClipboardEdit::Memo;
    return TClipboardEdit::None;
}

QString TViewCommands::EditSelectedText() const {
    QWidget* focus = QApplication::focusWidget();
    if (auto* edit = qobject_cast<QLineEdit*>(focus))
        return edit->selectedText();
    if (auto* memo = qobject_cast<QPlainTextEdit*>(focus))
        return memo->textCursor().selectedText();
    if (auto* memo = qobject_cast<QTextEdit*>(focus))
        return memo->textCursor().selectedText();
    return {};
}

// Works on a line edit that may be changed; a read-only one, or one with nothing selected, stays
// as it is. The start is read before setText, which drops the selection and moves the cursor. With
// "12345" and "34" selected, start is 2, the text becomes "125" and the cursor goes back to 2.
void TViewCommands::RemoveEditSelection() {
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!edit || !edit->hasSelectedText() || edit->isReadOnly())
        return;
    const int start = edit->selectionStart();
    QString text = edit->text();
    text.remove(start, edit->selectedText().size());
    edit->setText(text);
    edit->setCursorPosition(start);
}

void TViewCommands::PasteIntoEdit() {
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget()))
        edit->paste();
}

TInverter* TViewCommands::activeInverter() const {
    return m_session.Projects().ActiveInverter();
}

// Null while there is no monitor. QMutexLocker accepts null and then locks nothing, so callers
// need no test of their own.
QMutex* TViewCommands::monitorLock() const {
    TParamMonitor* monitor = m_session.DriveTools().MadeParamMonitor();
    return monitor ? &monitor->Locks().Monitor : nullptr;
}

TVisualGroup* TViewCommands::activeView() const {
    return m_host.ActiveGroup();
}

// Reuses an action the window already has under this name; its caption and place then stay as they
// are, and only the handler is added. A new action goes into the menu or, without one, onto the
// window, so that its shortcut works there. An empty execute connects nothing. Calling this twice
// with a handler for one name would run both on a click.
QAction* TViewCommands::addCommand(const char* name, const QString& caption, QMenu* menu,
                                   std::function<void()> execute) {
    QAction* action = m_host.MainAction(QString::fromLatin1(name));
    if (!action) {
        action = new QAction(caption, m_host.HostWindow());
        action->setObjectName(QString::fromLatin1(name));
        if (menu)
            menu->addAction(action);
        else
            m_host.HostWindow()->addAction(action);
    }
    if (execute)
        connect(action, &QAction::triggered, this, [this, execute = std::move(execute)] {
            // The handler runs inside a Qt signal, through which an exception must not pass; an
            // EQvError ends as a text in the status line.
            try {
                execute();
            } catch (const EQvError& e) {
                m_session.Services().ShowStatusMsg(e.message(), 1, 0);
            }
        });
    return action;
}

// The Edit menu must exist, as it is used directly below. The View and Project menus may be null:
// addCommand then puts their commands on the window.
void TViewCommands::createActions() {
    QMenu* edit = m_host.MainMenu(QStringLiteral("mnuEdit"));
    QMenu* viewMenu = m_host.MainMenu(QStringLiteral("mnuView"));
    QMenu* project = m_host.MainMenu(QStringLiteral("mnuProject"));

    QAction* undo = addCommand("acUndo", QStringLiteral("&Undo"), edit, nullptr);
    undo->setEnabled(false); // the clipboard keeps no history
    edit->addSeparator();
    // The number is the engine's mode: 1 cuts, 0 copies and 3 copies the result of compare.
    // UpdateSelectionActions asks CanCopyOrCut with the same numbers.
    addCommand("acCut", QStringLiteral("Cut"), edit, [this] { m_clipboard->CopyOrCut(1); })
        ->setShortcut(QKeySequence::Cut);
    addCommand("acCopy", QStringLiteral("Copy"), edit, [this] { m_clipboard->CopyOrCut(0); })
        ->setShortcut(QKeySequence::Copy);
    m_paste = addCommand("acPaste", GetMLText(MLPasteText), edit, [this] {
        m_clipboard->Paste();
        UpdatePasteAction();
    });
    m_paste->setShortcut(QKeySequence::Paste);
    addCommand("acCopyResultOfCompare", QStringLiteral("Copy Result of Com&pare"), edit,
               [this] { m_clipboard->CopyOrCut(3); });
    connect(edit, &QMenu::aboutToShow, this, [this] {
        UpdateSelectionActions();
        UpdatePasteAction();
    });
    edit->addSeparator();

    // Compare: the Edit menu's item (column compare) and the tool bar's
    // drop-down (keeps the chosen source); Ctrl+Q is the tool bar's.
    m_togleCompare = addCommand("mnuTogleCompare", QStringLiteral("Compare"), edit,
                                [this] { mnuTogleCompareClick(); });
    m_togleCompare->setCheckable(true);
    m_compareToOther = edit->addMenu(QStringLiteral("Compare to &Other Inverter"));
    m_compareToOther->setObjectName(QStringLiteral("mnuCompareToOtherInverter"));
    m_compareToOther->menuAction()->setObjectName(QStringLiteral("mnuCompareToOtherInverter"));
    m_menuGroup = new QActionGroup(this);
    // At most one item is ticked, and a click on the ticked one clears it, which is how compare is
    // switched off from the list.
    m_menuGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_none = new QAction(QStringLiteral("None"), m_compareToOther);
    m_none->setObjectName(QStringLiteral("mnuCmpToInvNone"));
    m_none->setCheckable(true);
    m_menuGroup->addAction(m_none);
    m_compareToOther->addAction(m_none);
    // None has its own handler; the group's handler below leaves it out, or one click would be
    // handled twice.
    connect(m_none, &QAction::triggered, this, [this] { mnuCmpToInvNoneClick(); });

    m_doCompare = addCommand("acDoCompare", QStringLiteral("Compare"), nullptr,
                             [this] { acDoCompareExecute(); });
    m_doCompare->setCheckable(true);
    m_doCompare->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    m_compareDropDown = new QMenu(m_host.HostWindow());
    m_compareDropDown->setObjectName(QStringLiteral("tgCompareWithGroupMenu"));
    m_toolbarGroup = new QActionGroup(this);
    m_toolbarGroup->setObjectName(QStringLiteral("tgCompareWithGroup"));
    m_toolbarGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    m_columnCompare = new QAction(QStringLiteral("Column compare"), m_compareDropDown);
    m_columnCompare->setObjectName(QStringLiteral("itColumnCompare"));
    m_columnCompare->setCheckable(true);
    m_toolbarGroup->addAction(m_columnCompare);
    m_compareDropDown->addAction(m_columnCompare);
    m_doCompare->setMenu(m_compareDropDown);
    if (auto* toolbar = m_host.HostWindow()->findChild<QToolBar*>(QStringLiteral("tbMain"))) {
        toolbar->addAction(m_doCompare);
        if (auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(m_doCompare)))
            button->setPopupMode(QToolButton::MenuButtonPopup);
    }
    // These signals come from clicks. Ticks set in code with setChecked do not raise triggered, so
    // the handlers can tick the twin items without being called again.
    connect(m_toolbarGroup, &QActionGroup::triggered, this, &TViewCommands::CompareWithClick);
    connect(m_menuGroup, &QActionGroup::triggered, this, [this](QAction* item) {
        if (item != m_none)
            CompareWithClick(item);
    });
    // Both lists are brought up to date as they open, so new and renamed views need no notice. A
    // destroyed view is the exception: its items go at once, because they hold its pointer.
    connect(m_compareDropDown, &QMenu::aboutToShow, this, &TViewCommands::UpdateCompareMenus);
    connect(m_compareToOther, &QMenu::aboutToShow, this, &TViewCommands::UpdateCompareMenus);

    // Groups and their parameters.
    addCommand("mnuDeleteParameterGroup", QStringLiteral("Delete Parameter Group"), project,
               [this] { DeleteParameterGroup(); });
    QAction* rename = addCommand("acRenameParameterGroup", QStringLiteral("Rename Parameter Group"), project,
                                 [this] { RenameParameterGroup(); });
    // The project tree's pop-up menu ends with Paste and Rename Parameter
    // Group, after the inverter and line commands; Paste is brought up to
    // date as the menu opens.
    if (auto* tree = m_host.HostWindow()->findChild<QTreeView*>(QStringLiteral("tvView"))) {
        tree->addAction(m_paste);
        tree->addAction(rename);
        tree->installEventFilter(this);
    }
    addCommand("acAddParamToViewFilter", QStringLiteral("Add Parameter to Group..."), project,
               [this] { AddParamToViewFilter(); })
        ->setShortcut(QKeySequence(Qt::Key_Insert));
    addCommand("acDelParamFromGroup", QStringLiteral("Delete Parameter from Group"), project,
               [this] { DelParamFromGroup(); });
    addCommand("acSetFocusedParamToDefault", QStringLiteral("Set Parameter to Default"), nullptr,
               [this] { SetFocusedParamToDefault(); });
    addCommand("acOLMAddParam", QStringLiteral("Add Parameter"), nullptr, [this] { OLMAddParam(); });
    addCommand("acOLMDeleteParam", QStringLiteral("Delete Parameter"), nullptr,
               [this] { OLMDeleteParam(); });
    if (QAction* find = m_host.MainAction(QStringLiteral("acFindParameter"));
        find && find->shortcut().isEmpty())
        find->setShortcut(QKeySequence::Find);
    // The Ins key in a grid is the grid's own: the shortcut works where no
    // grid has the focus.
    if (QAction* insert = m_host.MainAction(QStringLiteral("acAddParamToViewFilter")))
        insert->setShortcutContext(Qt::WindowShortcut);

    m_legendAction = addCommand("acShowLegend", QStringLiteral("&Legend"), viewMenu, nullptr);
    m_legendAction->setCheckable(true);
    connect(m_legendAction, &QAction::triggered, this, [this](bool on) { SetLegendVisible(on); });
}

void TViewCommands::UpdateSelectionActions() {
    for (const auto& [name, mode] : {std::pair{"acCopy", 0}, {"acCut", 1}, {"acCopyResultOfCompare", 3}})
        if (QAction* a = m_host.MainAction(QString::fromLatin1(name)))
            a->setEnabled(m_clipboard->CanCopyOrCut(mode));
}

void TViewCommands::WatchGrid(QWidget* grid) { grid->installEventFilter(this); }

bool TViewCommands::eventFilter(QObject* watched, QEvent* event) {
    // The event is only watched and goes on to its receiver. The selection's actions are refreshed
    // for each watched widget, Paste only for the tree.
    if (event->type() == QEvent::ContextMenu) {
        UpdateSelectionActions();
        if (watched->objectName() == QLatin1String("tvView"))
            UpdatePasteAction();
    }
    return QObject::eventFilter(watched, event);
}

QList<QAction*> TViewCommands::ViewPopupActions() const {
    QList<QAction*> actions;
    for (const char* name : {"acCopy", "acCut", "acPaste", "acSetFocusedParamToDefault",
                             "acAddParamToViewFilter", "acDelParamFromGroup"})
        if (QAction* action = m_host.MainAction(QString::fromLatin1(name)))
            actions.append(action);
    return actions;
}

void TViewCommands::createLegend() {
    // Below the tree and the views, across the window.
    QWidget* central = m_host.HostWindow()->centralWidget();
    auto* layout = central ? qobject_cast<QBoxLayout*>(central->layout()) : nullptr;
    m_legend = new QFrame(central ? central : m_host.HostWindow());
    m_legend->setObjectName(QStringLiteral("pnLegend"));
    // One line high: the tree and the views keep the window's height.
    m_legend->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(m_legend);
    row->setContentsMargins(4, 2, 4, 2);
    // The difference marker as the grids draw it: a frame in the mark colour.
    auto* marker = new QLabel(m_legend);
    marker->setFixedSize(28, 14);
    marker->setStyleSheet(QStringLiteral("border: 1px solid rgb(255, 175, 127);"));
    row->addWidget(marker);
    // The message is written for a count. The placeholder and its blank are cut out, so a text of
    // the form "%d differences" would show as "differences".
    row->addWidget(new QLabel(GetMLText(mlCompCountN).replace(QLatin1String("%d "), QString()), m_legend));
    row->addStretch();
    auto* close = new QToolButton(m_legend);
    close->setObjectName(QStringLiteral("btLegendClose"));
    close->setText(QStringLiteral("x"));
    close->setAutoRaise(true);
    row->addWidget(close);
    connect(close, &QToolButton::clicked, this, [this] { SetLegendVisible(false); });
    if (layout)
        layout->addWidget(m_legend);
    TSettings* settings = m_session.Settings();
    SetLegendVisible(settings ? settings->Option(TOptionKey::LegendShown).toBool() : true);
}

// Keeps three things in step: the tick, the frame and the setting. The setting takes the wish, not
// what shows: with no project open and visible true, the frame is hidden but true is stored, and
// the next project opened brings the legend back.
void TViewCommands::SetLegendVisible(bool visible) {
    m_legendAction->setChecked(visible);
    // Without a project there is nothing to explain.
    m_legend->setVisible(visible && m_session.Project());
    if (TSettings* settings = m_session.Settings())
        settings->SetOption(TOptionKey::LegendShown, visible);
}

// --- Compare -----------------------------------------------------------------------------

bool TViewCommands::CompareChecked() const {
    return m_doCompare->isChecked();
}

// Changes only the two ticks; setChecked raises no triggered, so no command runs. Columns and
// sorting are SetCompareMode's part.
void TViewCommands::setCompareChecked(bool checked) {
    m_doCompare->setChecked(checked);
    m_togleCompare->setChecked(checked);
}

// A null view finds the item that holds none: Column compare in the tool bar's group, None in the
// menu's.
QAction* TViewCommands::compareItem(QActionGroup* group, const TVisualGroup* view) const {
    for (QAction* item : group->actions())
        if (ViewOfItem(item) == view)
            return item;
    return nullptr;
}

// The strip shows the active view's caption, so other views change nothing. A compare caption goes
// first; else a parameter group or master shows its name, and other kinds keep the text that is
// there.
void TViewCommands::updateCaption(TVisualGroup* view) {
    auto* caption = m_host.HostWindow()->findChild<QLabel*>(QStringLiteral("lbViewCaption"));
    if (!caption || !view || view != activeView())
        return;
    const QString compared = view->CompareCaption();
    if (!compared.isEmpty())
        caption->setText(QLatin1Char(' ') + compared);
    else if (view->Kind == evgParamGroup || view->Kind == evgMaster)
        caption->setText(QLatin1Char(' ') + view->Name);
}

// Applies the mode to the context, the ticks of both lists and the one view given. It does not
// tick the two compare actions; callers see to that. Without a view nothing changes, not even the
// context's mode. Switching on may be repeated for a view that is already compared, as
// RefreshCompare does.
void TViewCommands::SetCompareMode(bool on, TVisualGroup* view) {
    if (!view)
        return;
    TViewContext& views = m_session.ViewContext();
    views.SetCompareMode(on);
    if (on) {
        // With no source set, the items without a view match nullptr, so Column compare and None
        // get the ticks.
        for (QActionGroup* group : {m_toolbarGroup, m_menuGroup})
            for (QAction* item : group->actions())
                item->setChecked(ViewOfItem(item) == views.CompareGroup());
        view->SetCompareColumns(views.CompareGroup());
        view->UpdateCompareHeader();
        updateCaption(view);
        view->ReportDifferences();
        // The user's sorting is saved only the first time, since a later pass would find the
        // sorting by differences. Sorted by column 3, the first pass saves 3, a repeat keeps 3,
        // and switching off sorts by 3 and puts back -1, which means nothing saved.
        if (view->SavedSortColumn == -1)
            view->SavedSortColumn = view->SortHeaderID();
        view->SortDifferencesFirst();
        return;
    }
    bool toolbarChecked = false;
    for (QAction* item : m_toolbarGroup->actions()) {
        // Remembered before the ticks go: the message at the end is shown only if a tool bar item
        // was still ticked.
        toolbarChecked = toolbarChecked || item->isChecked();
        item->setChecked(false);
    }
    for (QAction* item : m_menuGroup->actions())
        item->setChecked(false);
    view->SetCompareColumns(nullptr);
    view->UpdateCompareHeader();
    updateCaption(view);
    if (view->SavedSortColumn != -1) {
        view->SortByColumn(view->SavedSortColumn);
        view->SavedSortColumn = -1;
    }
    if (toolbarChecked)
        m_session.Services().ShowStatusMsg(GetMLText(mlCompOff), 1, 0);
}

void TViewCommands::RefreshCompare() {
    TVisualGroup* view = activeView();
    if (!CompareChecked() || !view || (view->Kind != evgParamGroup && view->Kind != evgMaster))
        return;
    SetCompareMode(true, view);
}

void TViewCommands::acDoCompareExecute() {
    // The action checked itself when triggered; without an inverter the
    // click is undone.
    const bool checked = m_doCompare->isChecked();
    TInverter* inverter = activeInverter();
    if (!inverter) {
        setCompareChecked(!checked);
        return;
    }
    setCompareChecked(checked);
    // Compare starts on the inverter's master view if the tree has a node for it. The active view
    // is read after this selection, as it may be another one by then.
    if (checked && inverter->MasterGroup && m_host.NodeOf(inverter->MasterGroup).isValid())
        m_host.SelectTreeObject(inverter->MasterGroup);
    SetCompareMode(checked, activeView());
}

void TViewCommands::mnuTogleCompareClick() {
    // Without a source this is a column compare. The source must be cleared before the switching,
    // which reads it.
    m_session.ViewContext().SetCompareGroup(nullptr);
    // The Edit menu's item has toggled itself: the tool bar's follows.
    m_doCompare->setChecked(m_togleCompare->isChecked());
    acDoCompareExecute();
}

// Handles a click in either list. Say A is the source and B is clicked in the menu: the tool bar's
// B is ticked too, which unticks A there, and B becomes the source. A second click on B finds it
// unticked: both lists are cleared and compare goes off, but the source is not cleared here.
void TViewCommands::CompareWithClick(QAction* item) {
    TVisualGroup* view = ViewOfItem(item);
    // The clicked item has toggled itself in its group; the same view's item
    // in the other list follows.
    QAction* toolbarItem = compareItem(m_toolbarGroup, view);
    QAction* menuItem = view ? compareItem(m_menuGroup, view) : m_none;
    const bool checked = item->isChecked();
    for (QAction* other : {toolbarItem, menuItem})
        if (other && other != item)
            other->setChecked(checked);
    if (!checked) {
        for (QActionGroup* group : {m_toolbarGroup, m_menuGroup})
            for (QAction* a : group->actions())
                a->setChecked(false);
    }
    const bool result = toolbarItem ? toolbarItem->isChecked() : checked;
    if (result)
        m_session.ViewContext().SetCompareGroup(view);
    setCompareChecked(result);
    SetCompareMode(result, activeView());
}

void TViewCommands::mnuCmpToInvNoneClick() {
    if (CompareChecked()) {
        // acDoCompareExecute expects the action to have toggled already, as after a click, so the
        // tick is taken off first.
        m_doCompare->setChecked(false);
        acDoCompareExecute();
    }
}

// Makes two items for one view, one in each list, so that a click in one can be copied to the
// other. The items belong to their menus. They do not own the view and must go when it does.
void TViewCommands::addCompareItems(TVisualGroup* view, const QString& caption) {
    auto* toolbarItem = new QAction(caption, m_compareDropDown);
    auto* menuItem = new QAction(caption, m_compareToOther);
    for (QAction* item : {toolbarItem, menuItem}) {
        item->setCheckable(true);
        item->setProperty(ViewProperty, QVariant::fromValue(static_cast<void*>(view)));
        item->setChecked(CompareChecked() && m_session.ViewContext().CompareGroup() == view);
    }
    m_toolbarGroup->addAction(toolbarItem);
    m_compareDropDown->addAction(toolbarItem);
    m_menuGroup->addAction(menuItem);
    m_compareToOther->addAction(menuItem);
}

// A null view removes nothing; otherwise Column compare and None, which hold no view, would match.
// The walk is over a copy of the group's list, so items can be deleted on the way, and deleting an
// action also takes it out of its menu.
void TViewCommands::removeCompareItems(const TVisualGroup* view) {
    for (QActionGroup* group : {m_toolbarGroup, m_menuGroup})
        for (QAction* item : group->actions())
            if (view && ViewOfItem(item) == view) {
                group->removeAction(item);
                delete item;
            }
}

void TViewCommands::UpdateCompareMenus() {
    // The views of the project's inverters, in the collection's order.
    QList<TVisualGroup*> views;
    const TInverterCollection* inverters = m_session.Inverters();
    ForEachParamGroup(
        m_session.ViewContext(),
        [&](void*, TVisualGroup* view) {
            const auto* inverter = dynamic_cast<const TInverter*>(view->Inverter);
            if (inverter && inverters && inverters->Contains(inverter))
                views.append(view);
        },
        nullptr);
    // Views no longer offered go first, from both lists. Items without a view are skipped, so
    // Column compare stays.
    for (QAction* item : m_toolbarGroup->actions())
        if (TVisualGroup* view = ViewOfItem(item); view && !views.contains(view))
            removeCompareItems(view);
    for (TVisualGroup* view : views) {
        const QString caption = ItemCaption(view);
        // A known view keeps its items and their ticks; only the caption is renewed, which follows
        // a new name.
        if (QAction* item = compareItem(m_toolbarGroup, view)) {
            item->setText(caption);
            if (QAction* other = compareItem(m_menuGroup, view))
                other->setText(caption);
        } else {
            addCompareItems(view, caption);
        }
    }
}

// --- Column layout ---------------------------------------------------------------------

void TViewCommands::SaveColumnLayout() {
    TVisualGroup* view = activeView();
    TSettings* settings = m_session.Settings();
    if (!view || !settings)
        return;
    // The compared copies come and go with compare mode; the layout keeps
    // the view's own columns.
    const QVariantList layout = view->GetColumnLayout().toList();
    TSettingArray stored;
    // The layout is a flat list of pairs, a column's id and the number that goes with it; a last
    // id without a number is ignored. From [a, 80, ehiSeparator, 10, b, 120] the store gets [a,
    // 80, b, 120].
    for (qsizetype i = 0; i + 1 < layout.size(); i += 2) {
        const int id = layout[i].toInt();
        // The range test needs the compared ids to lie next to each other in the enumeration, from
        // ehiComparedDefault to ehiComparedActualValue.
        if (id == ehiSeparator || (id >= ehiComparedDefault && id <= ehiComparedActualValue))
            continue;
        stored << id << layout[i + 1].toInt();
    }
    // A new layout reaches the views through the store (the follower of
    // ViewColumns); the same one is set again here.
    const bool same = settings->Array(TOptionKey::ViewColumns) == stored;
    // The comparison must come before this line, after which the setting would equal the new
    // layout in any case.
    settings->SetOption(TOptionKey::ViewColumns, QVariant::fromValue(stored));
    if (same)
        ApplyStoredColumns();
}

void TViewCommands::ApplyStoredColumns() {
    TSettings* settings = m_session.Settings();
    if (!settings)
        return;
    TTroubleReport* report = &m_session.TroubleReportModel();
    // The order for ordinary views is read once. Views with ActualSettingsView set have an order
    // of their own, read for each inside the loop.
    const QList<int> ids = StoredColumnOrder(settings, false, report);
    ForEachParamGroup(
        m_session.ViewContext(),
        [&ids, settings, report](void*, TVisualGroup* group) {
            group->SetColumns(group->ActualSettingsView ? StoredColumnOrder(settings, true, report) : ids);
        },
        nullptr);
    // The stored layout holds no compared copies, so SetCompareMode puts them into the active view
    // again or takes them away, as the tick says.
    TVisualGroup* view = activeView();
    if (view && (view->Kind == evgParamGroup || view->Kind == evgMaster))
        SetCompareMode(CompareChecked(), view);
}

// --- Clipboard -------------------------------------------------------------------------

bool TViewCommands::CanPaste() const {
    QString caption;
    return m_clipboard->CanPaste(caption);
}

// CanPaste gets the present caption and may replace it, so the text and the enabled state come
// from one and the same call.
void TViewCommands::UpdatePasteAction() {
    QString caption = m_paste->text();
    const bool can = m_clipboard->CanPaste(caption);
    m_paste->setText(caption);
    m_paste->setEnabled(can);
}

// --- Groups and the monitor strip ---------------------------------------------------

void TViewCommands::DeleteParameterGroup() {
    TVisualGroup* view = activeView();
    TInverter* inverter = view ? dynamic_cast<TInverter*>(view->Inverter) : nullptr;
    if (!inverter || view->Kind != evgParamGroup) {
        if (view)
            m_session.Services().ShowStatusMsg(
                QStringLiteral("Delete Parameter Group: \"%1\" is not a parameter group")
                    .arg(view->Name),
                0, 0);
        return;
    }
    // The view is not used after this line. The notice follows the removal, so listeners find the
    // group already gone.
    inverter->RemoveVisualGroup(view);
    if (TInverterNotifier* notifier = inverter->Notifier())
        emit notifier->ViewsChanged();
}

// Only opens the tree's in-place editor at the view's node; no name is changed here. Without a
// tree or a node nothing happens.
void TViewCommands::RenameParameterGroup() {
    TVisualGroup* view = activeView();
    if (!view || view->Kind != evgParamGroup) {
        if (view)
            m_session.Services().ShowStatusMsg(
                QStringLiteral("Rename Parameter Group: \"%1\" is not a parameter group")
                    .arg(view->Name),
                0, 0);
        return;
    }
    auto* tree = m_host.HostWindow()->findChild<QTreeView*>(QStringLiteral("tvView"));
    const QModelIndex node = m_host.NodeOf(view);
    if (tree && node.isValid())
        tree->edit(node);
}

// Nothing is marked or added when the dialog is cancelled or the choice is empty. Adding to a
// parameter group marks the inverter's filter as user defined; other kinds of view take the
// parameters without that mark.
void TViewCommands::AddParamToViewFilter() {
    TVisualGroup* view = activeView();
    TInverter* inverter = activeInverter();
    if (!view || !inverter || !SelectParameters)
        return;
    const std::optional<QList<TInvParam*>> chosen = SelectParameters(inverter);
    if (!chosen || chosen->isEmpty())
        return;
    if (view->Kind == evgParamGroup)
        MarkParamFilterUserDefined(inverter);
    for (TInvParam* param : *chosen)
        view->AddParam(param);
}

void TViewCommands::DelParamFromGroup() {
    TVisualGroup* view = activeView();
    TInverter* inverter = activeInverter();
    if (!view || !inverter)
        return;
    // The list is taken before the first removal, since removing entries changes what is selected.
    const QList<TVGroupEntry*> selected = view->SelectedEntries();
    if (selected.isEmpty())
        return;
    MarkParamFilterUserDefined(inverter);
    for (TVGroupEntry* entry : selected)
        view->RemoveEntry(entry);
}

// The dialog runs before the lock is taken, so the drawing thread is not held up while the user
// chooses. An accepted empty choice adds nothing but still stores the line.
void TViewCommands::OLMAddParam() {
    TInverter* inverter = activeInverter();
    if (!inverter || !inverter->MonitorLineGroup || !SelectParameters)
        return;
    const std::optional<QList<TInvParam*>> chosen = SelectParameters(inverter);
    if (!chosen)
        return;
    {
        // The monitor's drawing thread walks the monitor line views.
        QMutexLocker lock(monitorLock());
        for (TInvParam* param : *chosen)
            inverter->MonitorLineGroup->AddParam(param);
    }
    StoreMonitorIdents();
}

void TViewCommands::OLMDeleteParam() {
    TInverter* inverter = activeInverter();
    if (!inverter || !inverter->MonitorLineGroup)
        return;
    {
        // The same lock as for adding: the drawing thread must not walk the line while entries go.
        // It ends with the block, before the idents are stored.
        QMutexLocker lock(monitorLock());
        inverter->MonitorLineGroup->RemoveSelected();
    }
    StoreMonitorIdents();
}

// Keeps the active inverter's monitor line in the configuration as one text for each inverter
// class, so inverters of one class share it. Parameters P1 and P2 give "P1;P2;"; rows without a
// parameter are skipped, and an empty line gives an empty text.
void TViewCommands::StoreMonitorIdents() {
    TInverter* inverter = activeInverter();
    if (!inverter || !inverter->MonitorLineGroup)
        return;
    const int invClass = int(inverter->InvClass());
    // A class outside 0 to 31 is not stored, which also limits how far the list below can grow.
    if (invClass < 0 || invClass > 31)
        return;
    QString idents;
    const TVisualGroup* line = inverter->MonitorLineGroup.get();
    for (qsizetype r = 0; r < line->RowCount(); ++r)
        if (const TVGroupEntry* e = line->RowEntry(r); e && e->Param)
            idents += e->Param->Desc().Ident + QLatin1Char(';');
    QStringList layouts = m_session.Config().MonitorLayouts();
    // The list is filled up to the class's index: with one entry and class 3 it grows to four,
    // entries 1 and 2 stay empty, and entry 3 is written next.
    while (layouts.size() <= invClass)
        layouts.append(QString());
    layouts[invClass] = idents;
    m_session.Config().SetMonitorLayouts(layouts);
}

// Works on all selected entries, not just a focused one. The default goes through SetColumnValue
// as a value of ehiOFFLineEdit together with its own Valid flag, so a default that is not valid is
// passed on as such. Each parameter gets a new flow that marks the change as the user's.
void TViewCommands::SetFocusedParamToDefault() {
    TVisualGroup* view = activeView();
    if (!view)
        return;
    for (TVGroupEntry* entry : view->SelectedEntries()) {
        TInvParam* p = entry->Param;
        if (!p)
            continue;
        p->SetColumnValue(ehiOFFLineEdit, p->DefaultValue.Value, NewFlow(eecUserClickOrPressChangesValue),
                          true, QString(), p->DefaultValue.Valid);
    }
}

// --- Deferred edit steps -----------------------------------------------------------------

void TViewCommands::RunAfterEdit(TVisualGroup* view) {
    if (view)
        view->AfterEdit();
}

void TViewCommands::ApplyEditData(const TEndEdit_Data* data) {
    // Data without a parameter has no target and is dropped.
    if (data && data->Param)
        TPropertyEditLink::ApplyEndEditData(*data);
}
