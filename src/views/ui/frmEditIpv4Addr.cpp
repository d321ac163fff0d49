/*
 * Makes the address boxes anew each time the dialog is shown, because the kind of Param decides
 * how many there are and what separates them. TAddressEdit splits the stored text into the boxes
 * on show and takes the box texts back on OK. Param must therefore be set before the dialog is
 * shown and stay the same until it closes.
 */
#include "views/ui/frmEditIpv4Addr.h"
#include "ui_frmEditIpv4Addr.h"

#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvParam.h"
#include "views/AddressEdit.h"
#include "common/ui/TranslateForm.h"

#include <QLabel>
#include <QLineEdit>

namespace {

constexpr int BoxWidth = 70;
constexpr int BoxStep = 78;
constexpr int BoxTop = 30;
constexpr int FirstBoxLeft = 30;

// No parameter counts as IPv4, so a dialog without Param still gets its boxes.
bool IsIPv6(const TInvParam* param) {
    return param && param->Desc().DisplayKind == edkIPv6Address;
}

} // namespace

TfrmEditIpv4Addr::TfrmEditIpv4Addr(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmEditIpv4Addr>()), m_services(services) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmEditIpv4Addr::btOKClick);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfrmEditIpv4Addr::~TfrmEditIpv4Addr() = default;

// The lists hold plain pointers, so they are emptied as soon as the old widgets are deleted. Boxes
// are 70 wide and stand 78 apart: the first covers 30 to 99, its separator 101 to 106, and the
// second begins at 108.
void TfrmEditIpv4Addr::BuildEdits() {
    qDeleteAll(m_boxes);
    qDeleteAll(m_separators);
    m_boxes.clear();
    m_separators.clear();
    const TAddressEdit address(IsIPv6(Param));
    for (int i = 0; i < address.PartCount(); ++i) {
        auto* box = new QLineEdit(this);
        box->setGeometry(FirstBoxLeft + i * BoxStep, BoxTop, BoxWidth, box->sizeHint().height());
        // A child made while its parent is already visible stays hidden until it is shown.
        box->show();
        if (i > 0) {
            QLineEdit* before = m_boxes.last();
            auto* sep = new QLabel(QString(address.Separator()), this);
            QFont bold = sep->font();
            bold.setBold(true);
            sep->setFont(bold);
            // The dots stand lower than the boxes' middle, the colons level.
            const int drop = address.IPv6 ? 0 : before->height() * 35 / 100;
            sep->setGeometry(before->geometry().right() + 2, BoxTop + drop, 6, before->height());
            sep->show();
            m_separators << sep;
        }
        m_boxes << box;
    }
    // The last box gives the window its size: four parts end at 333 and make it 364 wide, eight
    // end at 645 and make it 676.
    const QRect last = m_boxes.last()->geometry();
    const int width = last.right() + 1 + 30;
    const int height = last.top() + 120;
    setFixedSize(width, height);
    ui->btOK->setGeometry(width - 190, height - 40, 80, 26);
    ui->btCancel->setGeometry(width - 100, height - 40, 80, 26);
    m_boxes.first()->setFocus();
}

void TfrmEditIpv4Addr::showEvent(QShowEvent* e) {
    if (!m_caption) {
        m_caption = new QLabel(this);
        m_caption->move(30, 12);
        m_caption->show();
    }
    BuildEdits();
    if (Param) {
        m_caption->setText(Param->Desc().Name);
        m_caption->adjustSize();
        setWindowTitle(Param->Desc().Ident + QStringLiteral(" - ") + Param->Desc().Name);
        const TAddressEdit address(IsIPv6(Param));
        const QStringList parts = address.SplitAddress(Param->UserSetting.Text());
        // Stops at the shorter list; boxes without a part stay empty.
        for (int i = 0; i < m_boxes.size() && i < parts.size(); ++i)
            m_boxes[i]->setText(parts[i]);
    }
    QDialog::showEvent(e);
}

void TfrmEditIpv4Addr::btOKClick() {
    if (!Param)
        return;
    QStringList parts;
    for (const QLineEdit* box : m_boxes)
        parts << box->text();
    // A refusal returns before accept, so the typed parts stay in the boxes for correction.
    try {
        TAddressEdit(IsIPv6(Param)).Apply(Param, parts);
    } catch (const EQvError& error) {
        m_services.ShowErrorBox(error.message());
        return;
    }
    accept();
}
