#pragma once

// The main window's "&Import..." command: a parameter text export of the
// older tool is read for the active inverter, its values shown in a
// preview, and on OK put as user settings into a new parameter view named
// after the file.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class TInverter;
class TfrmImportPreview;
class TMainHost;
class TQvSession;

class TDataImportCommand : public QObject {
    Q_OBJECT
public:
    explicit TDataImportCommand(TQvSession& session, TMainHost& host);
    ~TDataImportCommand() override;

    // Adds the command to the File menu (once).
    static TDataImportCommand* Install(TQvSession& session, TMainHost& host);
    static TDataImportCommand* Of(const TMainHost& host);

    // The command on the active inverter: the file asked for, then the import.
    void acDataImportExecute();
    // Reads the file for the inverter, shows the preview and applies it.
    void ImportRavikTextFile(const QString& path, TInverter& inverter);

    // Shows the preview modally; QDialog::Accepted to apply. Tests answer it.
    std::function<int(TfrmImportPreview&)> ShowPreview;
    QAction* Action() const { return m_action; }

private:
    TQvSession& m_session;
    TMainHost& m_host;
    QAction* m_action = nullptr;
    TfrmImportPreview* m_preview = nullptr;
};
