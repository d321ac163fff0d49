/*
 * Lets the user edit how the bound inverter is reached and writes the result back on OK. Each show
 * that the program itself causes refills the port list and then loads the inverter, in that order,
 * because the stored port is selected by its row in the filled list. OK runs Apply(), which stores
 * the address or port first, then the station names, and then calls the two optional callbacks. An
 * inverter with a Modbus address parameter is handled as Modbus even if it has a port parameter
 * too.
 */
#include "operation/ui/frmCommResourceSelector.h"

#include "ui_frmCommResourceSelector.h"

#include "common/Common.h"
#include "common/ExecFlow.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "inverter/Inverter.h"
#include "platform/SerialPortMap.h"
#include "common/ui/TranslateForm.h"

#include <QShowEvent>

namespace {

constexpr int MinModbusAdr = 1;
constexpr int MaxModbusAdr = 255;

} // namespace

TfrmCommResourceSelector::TfrmCommResourceSelector(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmCommResourceSelector>()), m_services(services) {
    ui->setupUi(this);
    TranslateForm(this);
    setFixedSize(672, 226);
    ui->lbStatNamHint->setWordWrap(true);
    ui->edStatNam->setMaximumWidth(220);
    connect(ui->rbLocal, &QRadioButton::toggled, this, [this] { rbLocal_Remote_Click(); });
    connect(ui->rbRemote, &QRadioButton::toggled, this, [this] { rbLocal_Remote_Click(); });
    connect(ui->btOK, &QPushButton::clicked, this, [this] { btOKClick(); });
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmCommResourceSelector::~TfrmCommResourceSelector() = default;

void TfrmCommResourceSelector::FillPortList() {
    QHash<int, QString> devices;
    // PortMap is tested in the loop condition, so without a map the loop body never runs and only
    // scanned devices are named.
    for (int n = 1; PortMap && n <= TSerialPortMap::MaxComNumber; ++n) {
        const QString device = MappedSerialDevice(*PortMap, n);
        if (!device.isEmpty())
            devices.insert(n, device);
    }
    QHash<int, TPortScanState> states;
    if (ScannedPorts)
        for (const TScannedPort& port : ScannedPorts()) {
            // Inserting replaces an existing entry, so a scanned device wins over the mapped one
            // for the same port number.
            if (!port.Device.isEmpty())
                devices.insert(port.ComNumber, port.Device);
            states.insert(port.ComNumber, port.State);
        }
    // Clearing the list loses the selection, so the row is remembered here and set again at the
    // end; -1 (nothing selected) survives this as well.
    const int current = ui->cbComPortVal->currentIndex();
    ui->cbComPortVal->clear();
    const QStringList items = ComPortComboItems(true);
    for (int i = 0; i < items.size(); ++i) {
        QString text = items.at(i);
        // Row 0 is the default port and gets no device; row i stands for port number i. A port on
        // ttyUSB0 that the scan found in use gets the suffix "   (ttyUSB0, in use)".
        if (i > 0 && devices.contains(i)) {
            text += QStringLiteral("   (") + devices.value(i);
            // A port known from the map alone has no scan state and counts as openable, so it is
            // not marked.
            if (states.value(i, TPortScanState::Openable) == TPortScanState::InUse)
                text += QStringLiteral(", in use");
            text += QLatin1Char(')');
        }
        ui->cbComPortVal->addItem(text, i);
    }
    ui->cbComPortVal->setCurrentIndex(current);
}

void TfrmCommResourceSelector::LoadFromInverter() {
    ui->edCommResourceVal->hide();
    ui->cbComPortVal->hide();
    QString caption = QStringLiteral("?");
    if (m_inv && m_inv->ModbusAdrParam) {
        caption = m_inv->ModbusAdrParam->Desc().Name;
        const RInverterValue v = m_inv->ModbusAdrParam->GetAS();
        ui->edCommResourceVal->setText(v.Valid ? QString::number(v.Value) : QString());
        ui->edCommResourceVal->show();
        ui->edCommResourceVal->selectAll();
        ui->edCommResourceVal->setFocus();
    } else if (m_inv && m_inv->ComPortParam) {
        caption = m_inv->ComPortParam->Desc().Name;
        const RInverterValue v = m_inv->ComPortParam->GetAS();
        // The parameter's value is used directly as the row: 0 selects the default port, 3 the
        // third numbered port. An invalid value leaves nothing selected.
        ui->cbComPortVal->setCurrentIndex(v.Valid ? v.Value : -1);
        ui->cbComPortVal->show();
        ui->cbComPortVal->setFocus();
    }
    ui->lbCommPortResourceName->setText(caption + QLatin1Char(':'));
    ui->lbCommPortResourceName->setMinimumWidth(ui->lbCommPortResourceName->sizeHint().width());
    const bool remote = m_inv && !m_inv->RemoteNodeName.isEmpty();
    // A local inverter shows the station name it had before, so switching back to remote does not
    // mean typing it again.
    ui->edStatNam->setText(!m_inv ? QString() : remote ? m_inv->RemoteNodeName : m_inv->RemoteNodeNameOld);
    (remote ? ui->rbRemote : ui->rbLocal)->setChecked(true);
    // Called explicitly because toggled is not emitted when the radio button was already checked.
    rbLocal_Remote_Click();
}

void TfrmCommResourceSelector::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous())
        return;
    FillPortList();
    LoadFromInverter();
}

void TfrmCommResourceSelector::rbLocal_Remote_Click() {
    ui->pnRemoteInvAccessData->setEnabled(ui->rbRemote->isChecked());
}

bool TfrmCommResourceSelector::Apply() {
    if (!m_inv)
        return false;
    if (m_inv->ModbusAdrParam) {
        const QString text = ui->edCommResourceVal->text();
        bool ok = false;
        int value = text.trimmed().toInt(&ok);
        if (!ok)
            value = 0;
        // Text that is no number has become 0 and is refused here too; 1 and 255 pass, 0 and 256
        // do not. The check comes before the first write, so a refusal leaves the inverter
        // unchanged.
        if (value < MinModbusAdr || value > MaxModbusAdr) {
            m_services.ShowErrorBox(
                FormatMLText(MLGenOutOfRange,
                             {text, QStringLiteral("%1..%2").arg(MinModbusAdr).arg(MaxModbusAdr)}));
            ui->edCommResourceVal->setFocus();
            return false;
        }
        m_inv->ModbusAdrParam->SetAS(value, true, NewFlow(eecHIDSet_GenVal));
        m_inv->OnBuiltInParamChanged(m_inv->ModbusAdrParam, nullptr);
    } else if (m_inv->ComPortParam && ui->cbComPortVal->currentIndex() >= 0) {
        m_inv->ComPortParam->SetAS(ui->cbComPortVal->currentIndex(), true, NewFlow(eecHIDSet_GenVal));
        m_inv->OnBuiltInParamChanged(m_inv->ComPortParam, nullptr);
    }
    const QString station = ui->edStatNam->text().trimmed();
    m_inv->RemoteNodeNameOld = station;
    // An empty RemoteNodeName is what marks the inverter as local when it is loaded again; the
    // typed name is kept in RemoteNodeNameOld either way.
    m_inv->RemoteNodeName = ui->rbRemote->isChecked() ? station : QString();
    if (UpdateDistantStatus)
        UpdateDistantStatus();
    if (SetProjectModified)
        SetProjectModified();
    return true;
}

void TfrmCommResourceSelector::btOKClick() {
    // An EQvError raised while applying is shown and skips accept(), so the dialog stays open.
    try {
        if (Apply())
            accept();
    } catch (const EQvError& e) {
        m_services.ShowErrorBox(e.message());
    }
}
