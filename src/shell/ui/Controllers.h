#pragma once

// The window controllers the main window installs at its first show, in
// this order, each with the settings page it adds to the settings dialog
// (if any). A new window with its menu items and its settings page is one
// more row here: the main window loops over the table, the settings command
// hands the pages to the dialog.

#include <QList>
#include <QString>

#include <span>

class QWidget;
class TMainHost;
class TQvSession;

struct RControllerRow {
    const char* Name; // for the start-up steps and the tests
    // Makes the controller as a child of the host's window (once); null: a
    // row that only adds its settings page.
    void (*Install)(TQvSession& session, TMainHost& host);
    // The caption of its settings page; null: no page.
    const char* PageCaption;
    // Makes its page: controls named after option-table rows are bound by
    // key by the dialog, like its own.
    QWidget* (*MakePage)(TQvSession& session, TMainHost& host, QWidget* parent);
};

std::span<const RControllerRow> ControllerTable();

// Installs every controller of the table.
void InstallControllers(TQvSession& session, TMainHost& host);

// The settings pages of the table's rows, in its order, for the settings
// dialog's context.
struct TConfigPage;
QList<TConfigPage> ControllerPages(TQvSession& session, TMainHost& host);
