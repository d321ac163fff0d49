#pragma once

// The main window's printing and text report: the File menu's "&Print
// Parameters..." (Ctrl+P) and "&Make text report..." commands, the print
// dialog they open in parameter mode and the trip history window's
// "Print..." button, which opens it in trip mode, and the text report
// dialog, opened once no inverter's drive password is still pending. Both
// dialogs are made when first asked for and kept until the main window goes.

#include "project/ui/frmPrint.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QAction;
class QDialog;
class TInverter;
class TfrmExportDialog;
class TMainHost;
class TQvSession;
class TfrmTripHistory;

class TPrintWindows : public QObject {
    Q_OBJECT
public:
    explicit TPrintWindows(TQvSession& session, TMainHost& host);
    ~TPrintWindows() override;

    // Adds the commands to the main window (once).
    static TPrintWindows* Install(TQvSession& session, TMainHost& host);
    static TPrintWindows* Of(const TMainHost& host);

    // "&Print Parameters...": the print dialog in parameter mode, modally.
    void ShowPrint();
    // The trip history's "Print...": the dialog in trip mode.
    void ShowTripPrint();
    // "&Make text report...": with a project open, the passwords asked
    // first; a pending one refuses the report (message 297), else the
    // dialog shows modally.
    void ShowTextReport();

    // The trip history window's Print button opens the print dialog in trip
    // mode (the window is made after this command when it is first shown).
    void ServeTrips(TfrmTripHistory* trips);

    // The dialogs, each made when it is first asked for.
    TfrmPrint* PrintDialog();
    TfrmExportDialog* ExportDialog();

    // Runs a dialog modally; tests answer it instead.
    std::function<void(QDialog&)> RunDialog;

private:
    TfrmPrint::TContext printContext();
    QString projectName() const;
    QList<TInverter*> inverters() const;

    TQvSession& m_session;
    TMainHost& m_host;
    // The trip history window (the main window's), whose Print button this opens.
    QPointer<TfrmTripHistory> m_trips;
    TfrmPrint* m_print = nullptr;
    TfrmExportDialog* m_export = nullptr;
    QAction* m_printAction = nullptr;
    QAction* m_reportAction = nullptr;
};
