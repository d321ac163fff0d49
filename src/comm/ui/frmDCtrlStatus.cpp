/*
 * Shows the state of up to two connections and gives access to the administrator view. The
 * constructor copies the current texts into the labels and then connects them to the change
 * signals. Each time the window is shown, ApplyConfigured decides between the connection state and
 * the not-configured text. Station controls are created and removed on request, independently of
 * the connections.
 */
#include "comm/ui/frmDCtrlStatus.h"
#include "ui_frmDCtrlStatus.h"

#include "comm/DistantControl.h"
#include "comm/SockConn.h"
#include "comm/ui/frmDCtrlAdmin.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/TranslateForm.h"

#include <QLabel>
#include <QPushButton>

TfrmDCtrlStatus::TfrmDCtrlStatus(TMainServices& services, TDistantControl* client,
                                 TSockConn* service, std::function<bool()> configured,
                                 QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmDCtrlStatus>()), m_services(services),
      m_client(client), m_configured(std::move(configured)) {
    ui->setupUi(this);
    // Set before the window is first shown, since changing window flags hides a visible widget.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setFixedSize(650, 505);
    ui->btAdministrate->setVisible(m_client && m_client->AdminButtonShown());
    connect(ui->btAdministrate, &QPushButton::clicked, this, &TfrmDCtrlStatus::Administrate);
    connect(ui->btClose, &QPushButton::clicked, this, &QDialog::close);
    if (m_client) {
        TSockConn& conn = m_client->Conn();
        // The signals report later changes, so the present texts have to be fetched once by hand.
        ui->lbDCtrlStatus->setText(conn.StatusText());
        ui->lbDCtrlLastErrorStatus->setText(conn.LastError());
        connect(&conn, &TSockConn::StatusChanged, ui->lbDCtrlStatus, &QLabel::setText);
        connect(&conn, &TSockConn::LastErrorChanged, ui->lbDCtrlLastErrorStatus, &QLabel::setText);
        // The client's signal alone does not show the button: a given m_configured is asked again
        // at each signal, so a user name removed meanwhile keeps it hidden.
        connect(m_client.data(), &TDistantControl::AdminButtonVisibilityChanged, this, [this](bool visible) {
            ui->btAdministrate->setVisible(visible && (!m_configured || m_configured()));
        });
        // The view is a child of this window and is deleted with it. Without a client it stays
        // null, which Administrate checks.
        m_admin = new TfrmDCtrlAdmin(*m_client, this);
    }
    if (service) {
        auto serviceText = [this](const QString& text) {
            ui->lbVandrelStatus->setText(QStringLiteral("Local USB driver status: ") + text);
        };
        serviceText(service->StatusText());
        ui->lbVandrel_LastErrorStatus->setText(service->LastError());
        connect(service, &TSockConn::StatusChanged, this, serviceText);
        connect(service, &TSockConn::LastErrorChanged, ui->lbVandrel_LastErrorStatus, &QLabel::setText);
    }
    TranslateStartupForm(this);
}

// Defaulted here, where the Ui class is complete, because unique_ptr needs the full type to delete
// it.
TfrmDCtrlStatus::~TfrmDCtrlStatus() = default;

void TfrmDCtrlStatus::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    raise();
    // Asked at every showing, so a user name set or removed while the window was closed takes
    // effect.
    ApplyConfigured();
}

void TfrmDCtrlStatus::ApplyConfigured() {
    const bool configured = m_configured && m_configured();
    // Without a user name the not-configured text stands where the state
    // would; the state, the last error and Administrate go.
    ui->lbDCtrlStatus->setVisible(configured);
    ui->lbDCtrlLastErrorStatus->setVisible(configured);
    ui->lbDCtrlNotConfiged->setVisible(!configured);
    ui->btAdministrate->setVisible(configured && m_client && m_client->AdminButtonShown());
}

void TfrmDCtrlStatus::CreateStationControls(const QString& remoteNode) {
    // Removing the old set first keeps one set at most and makes repeated calls harmless to the
    // layout.
    FreeStationControls();
    m_stationLabel = new QLabel(GetMLText(mlDCtrlStStatOf) + QStringLiteral(" \"") + remoteNode +
                                    QStringLiteral("\":"),
                                ui->pnDStationsStatus);
    m_stationLabel->setObjectName(QStringLiteral("lbDStationStatus"));
    m_stationLabel->move(5, 5);
    m_stationLabel->adjustSize();
    // The buttons start below the label, whose height depends on the font: a label 16 high puts
    // them at 31.
    const int top = m_stationLabel->height() + 15;
    const QString texts[] = {GetMLText(mlDCtrlStRestartDrv), GetMLText(mlDCtrlStRestartPc),
                             QStringLiteral("Ping")};
    const int lefts[] = {30, 140, 250};
    for (int k = 0; k < 3; ++k) {
        auto* button = new QPushButton(texts[k], ui->pnDStationsStatus);
        button->setObjectName(QStringLiteral("btDStation%1").arg(k));
        button->setGeometry(lefts[k], top, 100, 31);
        connect(button, &QPushButton::clicked, this,
                [this] { m_services.ShowInfoBox(GetMLText(mlNotImplYet)); });
        // Children added to a parent that is already visible stay hidden until they are shown
        // explicitly.
        button->show();
        m_stationButtons << button;
    }
    m_stationLabel->show();
}

void TfrmDCtrlStatus::FreeStationControls() {
    // Deleting a child widget also takes it out of its parent, so the panel does not delete it
    // again. The pointer must become null because HasStationControls tests it.
    delete m_stationLabel;
    m_stationLabel = nullptr;
    qDeleteAll(m_stationButtons);
    m_stationButtons.clear();
}

void TfrmDCtrlStatus::Administrate() {
    if (!m_admin)
        return;
    // AdminRunner takes the place of the modal exec() when it is set.
    if (AdminRunner)
        AdminRunner(*m_admin);
    else
        m_admin->exec();
}
