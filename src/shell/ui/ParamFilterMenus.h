#pragma once

// The main window's parameter-filter commands: the "Parameter Filter"
// submenu of the Project menu, the node button's menu of filters
// (pmAvailableFilters), "Add Group" and "Save Parameter Filter". Both menus
// list the filters of the filter folder that fit the active inverter, each
// entry carrying its filter's header; the inverter's active filter is
// checked, with "*" before its name while its groups were changed by hand.

#include "inverter/Inverter.h"

#include <QAction>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QMenu;
class TMainHost;
class TQvSession;

// A filter entry of one of the menus.
class TParamFilterAction : public QAction {
    Q_OBJECT
public:
    TParamFilterAction(const TPFilterData& filter, const QString& folder, QObject* parent);
    const TPFilterData& Filter() const { return m_filter; }

private:
    TPFilterData m_filter;
};

class TParamFilterMenus : public QObject {
    Q_OBJECT
public:
    explicit TParamFilterMenus(TQvSession& session, TMainHost& host);
    ~TParamFilterMenus() override;

    // Adds the commands to the main window (once).
    static TParamFilterMenus* Install(TQvSession& session, TMainHost& host);
    static TParamFilterMenus* Of(const TMainHost& host);

    // Rebuilds both menus' filter entries for the inverter (nothing but the
    // clearing without one).
    void FillParamFilterMenus(TInverter* inverter);
    void ClearParamFilterMenus();

    // "Add Group" and "Save Parameter Filter" on the active inverter.
    void AddGroup();
    void SaveParameterFilter(bool askName);

    // Asks for a filter's name (the name dialog); nothing when cancelled.
    // Tests answer it instead of the dialog.
    std::function<std::optional<QString>(const QString& preset)> AskName;

    QMenu* FilterMenu() const { return m_menu; }
    QMenu* PopupMenu() const { return m_popup; }

private:
    void entryClicked(QAction* entry);
    // Asks first (through the prompt) when the inverter's groups were
    // changed by hand and not saved; true when they may go.
    bool MayReplaceGroups(TInverter* inverter);
    void updateActions();
    TInverter* active() const;

    TQvSession& m_session;
    TMainHost& m_host;
    QMenu* m_menu = nullptr;  // "Parameter Filter"
    QMenu* m_popup = nullptr; // the node button's
    QAction* m_mainNone = nullptr;
    QAction* m_mainListEnd = nullptr;
    QAction* m_popupNone = nullptr;
    QAction* m_addGroup = nullptr;
    QAction* m_save = nullptr;
};
