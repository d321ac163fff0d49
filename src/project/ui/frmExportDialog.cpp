/*
 * Gathers the options of a text report and writes it to a file the user picks. Each show loads the
 * controls from the settings; btExportClick asks for the path, stores the options, has TTextReport
 * build the text and write it, and closes the dialog only on success. Project data is fetched
 * through the TContext callbacks at that moment, and an empty callback stands for no name, no
 * inverters or compare mode off. Without settings the dialog still runs, but nothing is loaded or
 * remembered.
 */
#include "project/ui/frmExportDialog.h"

#include "common/Clock.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/ui/TranslateForm.h"
#include "project/TextReport.h"
#include "views/ui/frColumnOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {


} // namespace

// `settings` may be null. It and `services` are not owned and must outlive the dialog.
TfrmExportDialog::TfrmExportDialog(TSettings* settings, TContext context, TMainServices& services,
                                   QWidget* parent)
    : QDialog(parent), m_settings(settings), m_context(std::move(context)), m_services(services) {
    setObjectName(QStringLiteral("frmExportDialog"));
    setWindowTitle(QStringLiteral("Make text report"));
    resize(500, 340);
    m_columns = new TfrColumnOrder(this);
    m_columns->setObjectName(QStringLiteral("frColumnOrder1"));
    m_columns->SetCaption(QStringLiteral("Exported columns"));
    m_includeTemplates = new QCheckBox(QStringLiteral("Include templates"), this);
    m_includeTemplates->setObjectName(QStringLiteral("cbIncludeTemplates"));
    m_differences = new QCheckBox(QStringLiteral("Differences only"), this);
    m_differences->setObjectName(QStringLiteral("cbDifferenceOnly"));
    auto* separatorLabel = new QLabel(QStringLiteral("Separator"), this);
    separatorLabel->setObjectName(QStringLiteral("lbSeparator"));
    m_separator = new QComboBox(this);
    m_separator->setObjectName(QStringLiteral("cbSeparator"));
    // The position in this list is what the settings store and what the report gets as its
    // separator: 0 is the semicolon, 3 is SPACE. Reordering the items would change the meaning of
    // saved values.
    m_separator->addItems({QStringLiteral(";"), QStringLiteral(","), QStringLiteral("TAB"), QStringLiteral("SPACE")});
    auto* ok = new QPushButton(QStringLiteral("&OK..."), this);
    ok->setObjectName(QStringLiteral("btExport"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    // Keeps Enter on OK: an auto-default button becomes the default while it has the focus.
    cancel->setAutoDefault(false);

    auto* options = new QVBoxLayout;
    options->addWidget(m_includeTemplates);
    options->addWidget(m_differences);
    options->addWidget(separatorLabel);
    options->addWidget(m_separator);
    options->addStretch();
    auto* top = new QHBoxLayout;
    top->addWidget(m_columns, 1);
    top->addLayout(options);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, &TfrmExportDialog::btExportClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateStartupForm(this);
}

TfrmExportDialog::~TfrmExportDialog() = default;

void TfrmExportDialog::showEvent(QShowEvent* event) {
    // Edits that were never stored are replaced here by the saved options.
    LoadOptions();
    QDialog::showEvent(event);
}

void TfrmExportDialog::LoadOptions() {
    // Stands before the settings check, so the box follows compare mode even without settings.
    m_differences->setEnabled(m_context.CompareMode && m_context.CompareMode());
    if (!m_settings)
        return;
    m_columns->SetColumnOrder(m_settings->Option(TOptionKey::ReportColumns).value<TSettingArray>());
    // The tick is restored even while the box is disabled, so storing outside compare mode writes
    // the same value back.
    m_differences->setChecked(m_settings->Option(TOptionKey::ReportDifferencesOnly).toBool());
    m_includeTemplates->setChecked(m_settings->Option(TOptionKey::ReportIncludeTemplates).toBool());
    // A stored index outside the list is pulled to the nearest entry: 7 becomes 3 and -1 becomes
    // 0.
    m_separator->setCurrentIndex(std::clamp(m_settings->Option(TOptionKey::ReportSeparator).toInt(), 0, 3));
}

void TfrmExportDialog::StoreOptions() {
    if (!m_settings)
        return;
    // Wrapped as TSettingArray, the type LoadOptions takes out of the variant again.
    m_settings->SetOption(TOptionKey::ReportColumns, QVariant::fromValue(TSettingArray(m_columns->GetColumnOrder())));
    m_settings->SetOption(TOptionKey::ReportDifferencesOnly, m_differences->isChecked());
    m_settings->SetOption(TOptionKey::ReportIncludeTemplates, m_includeTemplates->isChecked());
    m_settings->SetOption(TOptionKey::ReportSeparator, m_separator->currentIndex());
}

bool TfrmExportDialog::btExportClick() {
    QString folder = m_settings ? m_settings->Option(TOptionKey::ReportFolder).toString() : QString();
    // An empty folder stays empty, since a slash alone would mean the root directory.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    QString path = m_services.AskSaveFileName(
        QStringLiteral("Export..."), folder,
        QStringLiteral("CSV file (*.csv);;Text file (*.txt);;All files (*)"));
    if (path.isEmpty())
        return false;
    // A bare name such as `report` becomes `report.csv`, whichever filter was chosen; `report.v2`
    // counts as having a suffix and stays as typed.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // Comes after the file question, so a cancel there leaves the settings untouched. A write that
    // fails later does not take the stored options back.
    StoreOptions();
    if (m_settings)
        m_settings->SetOption(TOptionKey::ReportFolder, QFileInfo(path).absolutePath() + QLatin1Char('/'));

    // Read from the controls and not from the settings, so the choices count even when there are
    // no settings.
    RTextReportOptions options;
    options.Columns = m_columns->GetColumnOrder();
    // The tick of a disabled box is passed on too; whether compare mode is on goes to the report
    // as an argument of its own.
    options.DifferencesOnly = m_differences->isChecked();
    options.IncludeTemplates = m_includeTemplates->isChecked();
    options.Separator = m_separator->currentIndex();
    const QDateTime now = Clock ? Clock->WallTime() : QDateTime::currentDateTime();
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QString text = TTextReport::Text(m_context.ProjectName ? m_context.ProjectName() : QString(),
                                           m_context.Inverters ? m_context.Inverters() : QList<TInverter*>(),
                                           options, TTextReport::Stamp(now, Locale),
                                           m_context.CompareMode && m_context.CompareMode());
    QString error;
    const bool written = TTextReport::WriteFile(path, TTextReport::FileBytes(text), &error);
    // Restored before either box opens, so the user does not answer it under a wait cursor.
    QGuiApplication::restoreOverrideCursor();
    const QString shown = QDir::toNativeSeparators(path);
    if (!written) {
        // The reason given by the write, if there is one, follows the message in brackets.
        QString message = FormatMLText(MLFileWriteFail, {shown});
        if (!error.isEmpty())
            message += QStringLiteral(" (") + error + QLatin1Char(')');
        m_services.ShowErrorBox(message);
        return false;
    }
    m_services.ShowInfoBox(FormatMLText(MLExportSuccess, {shown}));
    accept();
    return true;
}
