#pragma once

// The main window's commands on the parameter views: compare mode with its
// two compare-with lists (the tool bar's "Compare" drop-down and the Edit
// menu's "Compare to Other Inverter"), the clipboard's copy, cut and paste,
// deleting, renaming and filling parameter groups, the on-line monitor
// strip's parameters, "Set Parameter to Default", the legend and the column
// layout shared by all views. Print and text report are the print windows'.

#include "project/UndoEngine.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QAction;
class QActionGroup;
class QMenu;
class QMutex;
class QToolButton;
class QWidget;
class TInvParam;
class TInverter;
class TVisualGroup;
class TMainHost;
class TQvSession;

// It answers the clipboard engine's questions about the current view, the
// tree's focus and the focused edit control.
class TViewCommands : public QObject, private TUndoHost {
    Q_OBJECT
public:
    explicit TViewCommands(TQvSession& session, TMainHost& host);
    ~TViewCommands() override;

    // Adds the commands to the main window (once).
    static TViewCommands* Install(TQvSession& session, TMainHost& host);
    static TViewCommands* Of(const TMainHost& host);

    // --- Compare -----------------------------------------------------------------
    bool CompareChecked() const;
    // Switches the compare display of the view (nothing for nullptr).
    void SetCompareMode(bool on, TVisualGroup* view);
    // While Compare is checked, the compare display of the shown parameter
    // view (a group or a master view) is computed again: a read has just
    // changed the values it compares.
    void RefreshCompare();
    // "Compare" of the tool bar (keeps the compare source) and of the Edit
    // menu (column compare).
    void acDoCompareExecute();
    void mnuTogleCompareClick();
    // An item of either compare-with list.
    void CompareWithClick(QAction* item);
    void mnuCmpToInvNoneClick();
    // Brings the compare-with lists in step with the inverters' views:
    // an item per master view and parameter group of the project's
    // inverters, captioned "<inverter>.<view>".
    void UpdateCompareMenus();
    QActionGroup* ToolbarCompareGroup() const { return m_toolbarGroup; }
    QActionGroup* MenuCompareGroup() const { return m_menuGroup; }

    // --- Column layout -----------------------------------------------------------
    // The active view's layout becomes setting 242 and every parameter
    // view's columns; compare mode is applied to the active view again.
    void SaveColumnLayout();
    // Every parameter view takes the stored columns (setting 242); compare
    // mode is applied to the active view again.
    void ApplyStoredColumns();

    // --- Clipboard ---------------------------------------------------------------
    TUndoEngine& Clipboard() const { return *m_clipboard; }
    // "Paste" enabled exactly when the clipboard holds what it can paste
    // here, with the caption the engine gives.
    void UpdatePasteAction();
    bool CanPaste() const;

    // --- Groups, monitor strip, defaults -------------------------------------------
    void DeleteParameterGroup();
    void RenameParameterGroup();
    void AddParamToViewFilter();
    void DelParamFromGroup();
    void OLMAddParam();
    void OLMDeleteParam();
    // The active inverter's class entry of the monitor identifiers from its
    // monitor line view, in grid order, each followed by ";".
    void StoreMonitorIdents();
    void SetFocusedParamToDefault();
    // The parameter selection dialog; tests answer it instead (nullopt:
    // cancelled).
    std::function<std::optional<QList<TInvParam*>>(TInverter*)> SelectParameters;

    // The commands of a parameter view's pop-up menu.
    QList<QAction*> ViewPopupActions() const;
    // Copy, Cut and "Copy Result of Compare" enabled exactly when they have
    // something to put on the clipboard; run as the Edit menu opens and
    // before a grid's pop-up menu shows (the grids watched through
    // WatchGrid).
    void UpdateSelectionActions();
    void WatchGrid(QWidget* grid);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- Legend ----------------------------------------------------------------------
    void SetLegendVisible(bool visible);
    QWidget* Legend() const { return m_legend; }

    // --- Deferred edit steps ------------------------------------------------------------
    // The steps the grids' in-place editor queues, for callers outside the
    // grids (the developer self-test): the view's end of the edit, and a
    // value applied from edit data (nothing for none).
    static void RunAfterEdit(TVisualGroup* view);
    static void ApplyEditData(const struct TEndEdit_Data* data);

private:
    // The clipboard engine's questions.
    TVisualGroup* CurrentView() const override { return activeView(); }
    TInverter* CurrentInverter() const override { return activeInverter(); }
    bool TreeFocused() const override;
    bool CompareOn() const override { return CompareChecked(); }
    void SelectView(TVisualGroup* view) override;
    TClipboardEdit ActiveEdit() const override;
    QString EditSelectedText() const override;
    void RemoveEditSelection() override;
    void PasteIntoEdit() override;

    TInverter* activeInverter() const;
    // The lock of the monitor whose drawing thread walks the monitor line
    // views; nullptr while there is no monitor.
    QMutex* monitorLock() const;
    TVisualGroup* activeView() const;
    void createActions();
    void createLegend();
    QAction* addCommand(const char* name, const QString& caption, QMenu* menu,
                        std::function<void()> execute);
    QAction* compareItem(QActionGroup* group, const TVisualGroup* view) const;
    void addCompareItems(TVisualGroup* view, const QString& caption);
    void removeCompareItems(const TVisualGroup* view);
    void setCompareChecked(bool checked);
    void updateCaption(TVisualGroup* view);

    TQvSession& m_session;
    TMainHost& m_host;
    std::unique_ptr<TUndoEngine> m_clipboard;
    QAction* m_doCompare = nullptr;
    QAction* m_togleCompare = nullptr;
    QActionGroup* m_toolbarGroup = nullptr; // tgCompareWithGroup
    QActionGroup* m_menuGroup = nullptr;    // items of mnuCompareToOtherInverter
    QMenu* m_compareDropDown = nullptr;
    QMenu* m_compareToOther = nullptr;
    QAction* m_columnCompare = nullptr;     // itColumnCompare
    QAction* m_none = nullptr;              // mnuCmpToInvNone
    QAction* m_paste = nullptr;
    QAction* m_legendAction = nullptr;
    QWidget* m_legend = nullptr;
};
