#pragma once

// The main window's help: "Help" (acContextHelp, F1) in the Help menu opens
// the help of the focused parameter's model at its context (or the
// program's own help at context 1000), and a parameter view's help command
// opens the parameter's page of the parameter help (asked through the main
// window's view host). The parameter help index is read once, at the first
// show.
// What is missing is said on the status line (logged, no box).

#include "shell/HelpIndex.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <optional>

class QAction;
class TInvParam;
class TfrmHelp;
class TMainHost;
class TQvSession;

class THelpWindows : public QObject {
    Q_OBJECT
public:
    explicit THelpWindows(TQvSession& session, TMainHost& host);
    ~THelpWindows() override;

    // Adds the action and reads the index (once).
    static THelpWindows* Install(TQvSession& session, TMainHost& host);
    // The main window's instance; nullptr before Install.
    static THelpWindows* Of(const TMainHost& host);

    // F1.
    void acContextHelpExecute();
    // Reads "HelpDat/ParamHelpIndex.ini" beside the program.
    void LoadParamHelpIndex();
    // The parameter's page; empty Page (after "HelpData nil" when no index
    // was read) when there is none.
    THelpIndex::TFound FindParamHelpPage(const TInvParam& param) const;
    // Opens the parameter's page; nothing for nullptr.
    void ShowParamHelp(TInvParam* param);
    // Whether the index gives the parameter a page that is there (its name
    // cell shows the help mark, F1 on its row opens the page).
    bool HasParamHelp(const TInvParam* param) const;

    // The window once made; nullptr before.
    TfrmHelp* Window() const;

private:
    void Show(const QString& file);
    void Report(const QString& text) const;

    TQvSession& m_session;
    TMainHost& m_host;
    QAction* m_action = nullptr;
    std::optional<THelpIndex> m_index; // none before LoadParamHelpIndex
    // Whether each page file looked for is there (asked at every paint of a
    // name cell).
    mutable QHash<QString, bool> m_pageThere;
    QPointer<TfrmHelp> m_window;
};
