#pragma once

// "Status of connections": the state of the relay connection (with the
// Administrate button for administrators), a row of station controls for
// each station the project reaches through the relay, and the state of the
// local driver service. The labels follow the connections' status signals.

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

namespace Ui {
class frmDCtrlStatus;
}

class QLabel;
class QPushButton;
class TDistantControl;
class TSockConn;
class TfrmDCtrlAdmin;
class TMainServices;

class TfrmDCtrlStatus : public QDialog {
    Q_OBJECT
public:
    // client: the relay client (nullptr: none); service: the driver-service
    // connection (nullptr: none); configured: a distant-control user name is
    // set. `services` show the station buttons' notices and must outlive
    // the window.
    TfrmDCtrlStatus(TMainServices& services, TDistantControl* client, TSockConn* service,
                    std::function<bool()> configured, QWidget* parent = nullptr);
    ~TfrmDCtrlStatus() override;

    // Runs the administrator view modally (tests answer it by script);
    // without it the view's exec().
    std::function<int(TfrmDCtrlAdmin&)> AdminRunner;

    // The station controls for an inverter reached through that station
    // (one set; a later call replaces it), and their removal.
    void CreateStationControls(const QString& remoteNode);
    void FreeStationControls();
    bool HasStationControls() const { return m_stationLabel != nullptr; }

    // Opens the administrator view.
    void Administrate();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ApplyConfigured();

    std::unique_ptr<Ui::frmDCtrlStatus> ui;
    TMainServices& m_services;
    QPointer<TDistantControl> m_client;
    std::function<bool()> m_configured;
    TfrmDCtrlAdmin* m_admin = nullptr;
    QLabel* m_stationLabel = nullptr;
    QList<QPushButton*> m_stationButtons;
};
