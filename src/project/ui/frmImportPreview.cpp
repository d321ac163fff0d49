/*
 * Shows the values of a text import in a grid and lets the user accept or reject them. Prepare
 * makes a view for the inverter, fills it with the imported parameters and puts a new grid on it;
 * btOKClick then weighs the file's inverter line against the inverter's label. The outcome is only
 * the dialog's result: btOKClick writes no values itself. The inverter is kept by address, so it
 * must live as long as OK can be pressed.
 */
#include "project/ui/frmImportPreview.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/UserPrompt.h"
#include "common/ui/TranslateForm.h"
#include "drivemodel/HeaderID.h"
#include "inverter/Inverter.h"
#include "project/RavikTextImport.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfrmImportPreview::TfrmImportPreview(TMainServices& services, QWidget* parent)
    : QDialog(parent), m_services(services) {
    setObjectName(QStringLiteral("frmImportPreview"));
    setWindowTitle(QStringLiteral("Import Ravik Professional text file"));
    resize(640, 520);
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto value = [this](const char* name) {
        auto* label = new QLabel(this);
        label->setObjectName(QLatin1String(name));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    m_lbInverter = value("lbInverterValue");
    m_lbDescription = value("lbDescriptionValue");
    m_lbFileName = value("lbFileNameValue");
    form->addRow(QStringLiteral("Inverter:"), m_lbInverter);
    form->addRow(QStringLiteral("Description:"), m_lbDescription);
    form->addRow(QStringLiteral("File name:"), m_lbFileName);
    layout->addLayout(form);

    m_holder = new QWidget(this);
    m_holder->setObjectName(QStringLiteral("pnVGroupHolder"));
    auto* holder = new QVBoxLayout(m_holder);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral(" Values"), m_holder);
    caption->setObjectName(QStringLiteral("pnCaption"));
    QFont font = caption->font();
    font.setBold(true);
    caption->setFont(font);
    holder->addWidget(caption);
    layout->addWidget(m_holder, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btCancel"));
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_ok, &QPushButton::clicked, this, &TfrmImportPreview::btOKClick);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateStartupForm(this);
}

// Members are destroyed before the base class deletes the child widgets, so without the delete the
// view would go first. Deleting the grid also takes it off its parent, which then does not delete
// it again.
TfrmImportPreview::~TfrmImportPreview() {
    // The grid goes before the view it shows.
    delete m_grid;
}

void TfrmImportPreview::Prepare(TInverter& inverter, const TRavikTextImport& import) {
    // On a repeated call the old grid must go before m_view is replaced below, as it was built on
    // that view. The pointer is cleared so that no stale one stands while the new view is made.
    delete m_grid;
    m_grid = nullptr;
    m_inverter = &inverter;
    // Copied, as btOKClick needs the line later and has no access to `import`.
    m_inverterLine = import.InverterLine;
    m_view = std::make_unique<TVisualGroup>(
        QList<int>{ehiIdentifier, ehiName, ehiPreviewSetting, ehiFunction}, &inverter, evgPreview,
        inverter.Context().Views());
    // Set for the additions only. It is off again before the sort, which runs once over the full
    // set of rows.
    m_view->BulkAdd = true;
    for (TInvParam* p : import.Params)
        m_view->AddParam(p);
    m_view->BulkAdd = false;
    m_view->SortByColumn(ehiPreviewSetting);
    // Made after the view is filled and sorted, so it starts on the finished rows.
    m_grid = new TParamGrid(*m_view, m_holder);
    m_grid->setObjectName(QStringLiteral("grPreview"));
    m_holder->layout()->addWidget(m_grid);
    m_lbInverter->setText(import.InverterLine);
    m_lbDescription->setText(import.Description);
    m_lbFileName->setText(import.Path);
}

QString TfrmImportPreview::NoSizeLabelText() {
    return QStringLiteral("The inverter has no IDENT_Label parameter in its master view, so the size in the "
                          "file's inverter line cannot be checked: the values cannot be imported.");
}

void TfrmImportPreview::btOKClick() {
    // Before the first Prepare there is nothing to accept, and OK does nothing.
    if (!m_inverter)
        return;
    // No label and a label that does not fit are different cases: the user can override the second
    // but not the first.
    const std::optional<QString> label = TRavikTextImport::SizeLabel(*m_inverter);
    if (!label) {
        // Without the label the file's inverter size cannot be checked, and
        // the values are not taken: the user learns why OK stays open.
        m_services.ShowErrorBox(NoSizeLabelText());
        return;
    }
    if (TRavikTextImport::LabelFitsLine(*label, m_inverterLine)) {
        accept();
        return;
    }
    // The file's line is quoted in the question, so the user can judge the mismatch.
    const QString question = GetMLText(MLImportTxtSizeMissed) + QLatin1Char('"') + m_inverterLine +
                             QStringLiteral("\". Do you want to proceed?");
    // Only Yes accepts; with another answer the preview stays open.
    if (m_services.MsgBox(question, GetMLText(mlDlgInformation),
                          MB_YESNO | MB_ICONINFORMATION | MB_KEEPCAPTION) == IDYES)
        accept();
}
