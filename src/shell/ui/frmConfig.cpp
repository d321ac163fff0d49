/*
 * Builds the settings dialog in code, loads it at its show and writes it back on OK. Most controls
 * are tied to an option by object name alone: the option table gives the name, and two loops copy
 * values from the store to the controls and back. The distant-access fields, the column list and
 * the default filter are handled apart, each with its own rule for when it counts as changed. The
 * surrounding program is reached through the functions and folders in the context, and most of
 * these may be left out. OK checks first, then stores, then writes the distant-access file, and
 * closes only if that succeeded. The buttons on the last page work on language and inverter files
 * in the program's folder and leave the read-only folder alone.
 */
#include "shell/ui/frmConfig.h"

#include "comm/Phrase.h"
#include "common/DataFileCrc.h"
#include "common/LanguageFile.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "common/ui/LanguageForms.h"
#include "common/ui/LayoutUtils.h"
#include "common/ui/TranslateForm.h"
#include "common/Settings.h"
#include "views/ui/frColumnOrder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The check boxes of the pages, by option; a box is named after its
// option's control.
struct TOptionBox {
    TOptionKey Key;
    const char* Caption;
};
// The order here is the order on the page, one grid row each. BuildForm counts the rows as it
// goes, so a new entry moves everything below it down.
constexpr TOptionBox kGeneralBoxes[] = {
    {TOptionKey::ShowGridLines, "Show grid lines"},
    {TOptionKey::UseProductionLine, "Show production line"},
    {TOptionKey::ShowUnits, "Show units next to value"},
    {TOptionKey::UseDrawHistory, "Show On-line monitor graph"},
    {TOptionKey::CheckForUpdates, "Look for Updates"},
};
constexpr TOptionBox kRegionBoxes[] = {{TOptionKey::UseEU, "EU"},
                                       {TOptionKey::UseUS, "US"},
                                       {TOptionKey::UseJP, "JP"},
                                       {TOptionKey::UseCustomInverters, "Custom types"}};
constexpr TOptionBox kLogBoxes[] = {
    {TOptionKey::ShowDebugLog, "Show message log window"},
    {TOptionKey::LogEvents, "Create log file (Quorvel.log)"},
    // The session's switch: the option reads it while the session runs.
    {TOptionKey::SerialLogging, "Include serial communication"},
};
// The data-server page, which is taken off the dialog: its boxes stay,
// hidden, and keep their options' values.
constexpr TOptionBox kOpcBoxes[] = {
    {TOptionKey::ShowTrayIcon, "Show tray icon"},
    {TOptionKey::EnableUncertain, "Enable UNCERTAIN quality"},
    {TOptionKey::EnableBad, "Enable BAD quality"},
    {TOptionKey::QualityIndependentSyncRead, "Quality independent SyncRead (Wizcon)"},
    {TOptionKey::ForcedOnChange, "Forced OnChange value updates (RSView)"},
};
// The machine-wide options' boxes as OK takes them, the switch of the
// serial-communication log among them.
constexpr TOptionKey kMachineBoxOrder[] = {
    TOptionKey::ShowTrayIcon,  TOptionKey::LogEvents,      TOptionKey::EnableBad,
    TOptionKey::EnableUncertain, TOptionKey::SerialLogging, TOptionKey::ForcedOnChange,
    TOptionKey::ShowGridLines, TOptionKey::QualityIndependentSyncRead,
};
constexpr TOptionBox kAdditionalBoxes[] = {
    {TOptionKey::ReadOnlyMode, "Read-only mode (changing parameters not allowed)"},
    {TOptionKey::Only1Inverter, "Single inverter only"},
};

// The one source of a bound control's object name. ValuesToControls and ControlsToValues find the
// control by this same name, so a control named otherwise would be neither loaded nor stored.
QString ControlName(TOptionKey key) { return QString::fromLatin1(OptionSpec(key).Control); }

const QString kSaveLngHint = QStringLiteral(
    "Create and save default language file\n\r(Custom.lng). To translate Quorvel\n\rmenus and commands, rename "
    "file\n\rto new language, and edit\n\rusing UTF-8 text editor.");

QCheckBox* Box(const char* name, const char* caption, QWidget* parent) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), parent);
    box->setObjectName(QString::fromLatin1(name));
    return box;
}

QCheckBox* Box(const TOptionBox& option, QWidget* parent) {
    return Box(OptionSpec(option.Key).Control, option.Caption, parent);
}

// Keeps only the first complaint: a text that is not allowed sets the error only while that is
// still empty. With both the user name and the password wrong, the user reads about the user name,
// because it is checked first.
QString CheckPhrase(const QString& text, const QString& errorText, QString* error) {
    if (!IsPhraseAllowed(text) && error && error->isEmpty())
        *error = errorText;
    return text;
}

} // namespace

// The values are not loaded here but in FormShow. The translation comes last, when the controls
// and their texts exist.
TfrmConfig::TfrmConfig(TMainServices& services, TConfigContext context, QWidget* parent)
    : QDialog(parent), m_services(services), m_context(std::move(context)) {
    setObjectName(QStringLiteral("frmConfig"));
    setWindowTitle(QStringLiteral("Settings"));
    BuildForm();
    // FormCreate
    m_saveLng->setToolTip(kSaveLngHint);
    TranslateStartupForm(this);
}

TfrmConfig::~TfrmConfig() = default;

// The list's rows and their files, used by FormShow to fill the list and by OK to turn the chosen
// row back into a file name. Both rely on the same order, and "None", with its empty file name,
// must stay last because FormShow falls back to the last row.
QList<TfrmConfig::TFilterChoice> TfrmConfig::DefaultFilters() {
    return {{QStringLiteral("ABC Groups"), QStringLiteral("ABCGroups.ppf")},
            {QStringLiteral("Strukturiert"), QStringLiteral("Strukturiert.ppf")},
            {GetMLText(mlPFilterUserDefined), QStringLiteral("UserDefined.ppf")},
            {GetMLText(mlPFilterSettNone), QString()}};
}

// Makes the controls without their values. Everything that must be bound to an option gets its
// object name here; the order of the pages is the order of the addTab calls.
void TfrmConfig::BuildForm() {
    m_pages = new QTabWidget(this);
    m_pages->setObjectName(QStringLiteral("pcConfig"));

    // --- General
    auto* general = new QWidget(m_pages);
    general->setObjectName(QStringLiteral("tsGeneral"));
    auto* g = new QGridLayout(general);
    int row = 0;
    for (const TOptionBox& b : kGeneralBoxes)
        g->addWidget(Box(b, general), row++, 0);
    // The column list beside the boxes, its Default button below it, on a
    // row of its own above the regions.
    m_columns = new TfrColumnOrder(general);
    m_columns->setObjectName(ControlName(TOptionKey::ViewColumns));
    m_columns->SetCaption(QStringLiteral("Displayed columns"));
    // The row counter stands at 5 after the five boxes, so the column list spans rows 0 to 4
    // beside them. The Default button then takes row 5, the regions row 6, the log boxes row 7 and
    // the form row 8.
    g->addWidget(m_columns, 0, 1, row, 1);
    auto* defaultColumns = new QPushButton(QStringLiteral("Default"), general);
    defaultColumns->setObjectName(QStringLiteral("btDefaultColumns"));
    connect(defaultColumns, &QPushButton::clicked, this, &TfrmConfig::btDefaultColumnsClick);
    g->addWidget(defaultColumns, row++, 1, Qt::AlignRight);
    auto* regions = new QHBoxLayout;
    regions->addWidget(new QLabel(QStringLiteral("Use Regions:"), general));
    for (const TOptionBox& b : kRegionBoxes)
        regions->addWidget(Box(b, general));
    g->addLayout(regions, row++, 0, 1, 2);
    auto* log = new QHBoxLayout;
    log->addWidget(new QLabel(QStringLiteral("Log:"), general));
    for (const TOptionBox& b : kLogBoxes)
        log->addWidget(Box(b, general));
    g->addLayout(log, row++, 0, 1, 2);
    auto* form = new QFormLayout;
    m_serialPort = new QComboBox(general);
    m_serialPort->setObjectName(ControlName(TOptionKey::SerialPort));
    form->addRow(QStringLiteral("Default serial port"), m_serialPort);
    m_frequencyStep = new QSpinBox(general);
    m_frequencyStep->setObjectName(ControlName(TOptionKey::FrequencyStep));
    // The limits come from the option's own table row, so the box cannot offer a step outside
    // them.
    m_frequencyStep->setRange(OptionSpec(TOptionKey::FrequencyStep).Min, OptionSpec(TOptionKey::FrequencyStep).Max);
    // Only the arrows change the step.
    m_frequencyStep->findChild<QLineEdit*>()->setReadOnly(true);
    form->addRow(QStringLiteral("Frequency step"), m_frequencyStep);
    auto* startup = new QComboBox(general);
    startup->setObjectName(ControlName(TOptionKey::StartupAction));
    // The position is what gets stored: "Do nothing" is 0, "Create new project" 1 and "Open last
    // project" 2. Reordering these texts would change the meaning of values already stored.
    startup->addItems({QStringLiteral("Do nothing"), QStringLiteral("Create new project"),
                       QStringLiteral("Open last project")});
    form->addRow(QStringLiteral("On startup"), startup);
    m_filter = new QComboBox(general);
    m_filter->setObjectName(QStringLiteral("cbDefaultParamFilter"));
    form->addRow(QStringLiteral("Default Parameterfilter"), m_filter);
    g->addLayout(form, row++, 0, 1, 2);
    m_pages->addTab(general, QStringLiteral("General"));

    // --- Distant Access
    auto* distant = new QWidget(m_pages);
    distant->setObjectName(QStringLiteral("tsDistantAccess"));
    auto* d = new QFormLayout(distant);
    m_userName = new QLineEdit(distant);
    m_userName->setObjectName(QStringLiteral("edUserName"));
    m_password = new QLineEdit(distant);
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_stationName = new QLineEdit(distant);
    m_stationName->setObjectName(QStringLiteral("edStationName"));
    auto* stationLabel = new QLabel(QStringLiteral("Define a \"Station name\" for this Computer:"), distant);
    stationLabel->setObjectName(QStringLiteral("lbStationName"));
    d->addRow(QStringLiteral("Your User name:"), m_userName);
    d->addRow(QStringLiteral("Your Password:"), m_password);
    // The station name's edit stands 10 pixels right of its label.
    auto* station = new QHBoxLayout;
    station->setSpacing(10);
    station->addWidget(stationLabel);
    station->addWidget(m_stationName, 1);
    d->addRow(station);
    // textEdited comes from the user's typing only, not from setText, so filling the fields in
    // FormShow does not count as an edit. The flag decides whether SaveDCtrlConfig writes
    // anything.
    for (QLineEdit* edit : {m_userName, m_password, m_stationName})
        connect(edit, &QLineEdit::textEdited, this, [this] { m_dctrlEdited = true; });
    auto* status = new QPushButton(QStringLiteral("Show status of connections..."), distant);
    status->setObjectName(QStringLiteral("btShowConnectionStatus"));
    connect(status, &QPushButton::clicked, this, &TfrmConfig::btShowConnectionStatusClick);
    d->addRow(status);
    m_pages->addTab(distant, QStringLiteral("Distant Access"));

    // --- The pages the window's parts add, before the data-server page
    // (which goes at the first show) and "Additional". Their controls are
    // bound by name like the dialog's own.
    for (const TConfigPage& page : m_context.Pages)
        if (QWidget* widget = page.Make ? page.Make(m_pages) : nullptr)
            m_pages->addTab(widget, page.Caption);

    // --- OPC
    m_opcPage = new QWidget(m_pages);
    m_opcPage->setObjectName(QStringLiteral("tsOPC"));
    auto* o = new QVBoxLayout(m_opcPage);
    // The boxes are made with the page as parent, and FormShow moves them to the dialog before it
    // deletes the page.
    for (const TOptionBox& b : kOpcBoxes)
        o->addWidget(Box(b, m_opcPage));
    m_pages->addTab(m_opcPage, QStringLiteral("OPC"));

    // --- Additional
    auto* additional = new QWidget(m_pages);
    additional->setObjectName(QStringLiteral("tsAdditional"));
    auto* a = new QFormLayout(additional);
    for (const TOptionBox& b : kAdditionalBoxes)
        a->addRow(Box(b, additional));
    m_usbTimeout = new QLineEdit(additional);
    m_usbTimeout->setObjectName(ControlName(TOptionKey::USBTimeOut));
    a->addRow(QStringLiteral("USB timeout (ms):"), m_usbTimeout);
    m_idfValidation = new QPushButton(QStringLiteral("&IDF validation..."), additional);
    m_idfValidation->setObjectName(QStringLiteral("btIDFValidation"));
    m_lngValidation = new QPushButton(QStringLiteral("&LNG validation..."), additional);
    m_lngValidation->setObjectName(QStringLiteral("btLNGValidation"));
    m_saveLng = new QPushButton(QStringLiteral("&Save language file..."), additional);
    m_saveLng->setObjectName(QStringLiteral("btSaveLngFile"));
    connect(m_idfValidation, &QPushButton::clicked, this, &TfrmConfig::btIDFValidationClick);
    connect(m_lngValidation, &QPushButton::clicked, this, &TfrmConfig::btLNGValidationClick);
    connect(m_saveLng, &QPushButton::clicked, this, &TfrmConfig::btSaveLngFileClick);
    auto* tools = new QHBoxLayout;
    tools->addWidget(m_idfValidation);
    tools->addWidget(m_lngValidation);
    tools->addWidget(m_saveLng);
    a->addRow(tools);
    m_pages->addTab(additional, QStringLiteral("Additional"));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btCancel"));
    connect(ok, &QPushButton::clicked, this, &TfrmConfig::btOKClick);
    connect(cancel, &QPushButton::clicked, this, &TfrmConfig::btCancelClick);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pages);
    layout->addLayout(buttons);
}

// The search goes through all levels below the dialog, so it finds controls on pages added by
// others as well as the boxes that FormShow moved off their page.
QWidget* TfrmConfig::Control(const QString& name) const { return findChild<QWidget*>(name); }

void TfrmConfig::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

void TfrmConfig::FormShow() {
    // The steps of a show, in this order: the active view keeps its column
    // widths and the user-defined filter is made before the lists are filled
    // from them; the column frame shows the stored layout last.
    if (!m_shown) {
        m_shown = true;
        // The ports are listed at the first show only, with the combo's signals held back. This
        // must come before ValuesToControls, which selects the stored port by its position in this
        // list.
        const QSignalBlocker block(m_serialPort);
        FillComPortCombo(m_serialPort, false);
    }
    // The data-server options are not changed here: their page goes, its
    // boxes stay on the dialog, hidden.
    if (m_opcPage) {
        // The boxes must leave the page before it is deleted, since a widget deletes its children.
        // The list of boxes is complete before the loop starts, so moving them does not disturb
        // it. They keep their names, so their options are still loaded and stored.
        for (QCheckBox* box : m_opcPage->findChildren<QCheckBox*>()) {
            box->setParent(this);
            box->hide();
        }
        // Removing a tab does not delete its widget, hence the delete below. The cleared pointer
        // makes this block run once, however often the dialog is shown.
        m_pages->removeTab(m_pages->indexOf(m_opcPage));
        delete m_opcPage;
        m_opcPage = nullptr;
    }
    if (m_context.SaveColumnWidths)
        m_context.SaveColumnWidths();

    // The default filter: the stored one while its file exists, else "None".
    if (m_context.EnsureUserDefinedFilter)
        m_context.EnsureUserDefinedFilter();
    m_filter->clear();
    const QString stored = m_context.Settings ? m_context.Settings->Text(TOptionKey::DefaultFilterFile) : QString();
    // A stored name whose file is missing counts as no filter for the display. The stored name
    // itself is left as it is.
    const QString current =
        !stored.isEmpty() && QFileInfo::exists(m_context.ParamFilterDir + stored) ? stored : QString();
    const QList<TFilterChoice> filters = DefaultFilters();
    // Starts at the last row, "None", and the loop moves it to the first row whose file matches.
    // "Strukturiert.ppf" gives 1 while the file exists; when it is gone, or when the stored file
    // is not in the list, the index stays 3. OK compares with this index to see whether the user
    // chose another filter.
    m_filterIndex = int(filters.size()) - 1;
    for (int i = 0; i < filters.size(); ++i) {
        m_filter->addItem(filters[i].Caption);
        if (filters[i].FileName == current && m_filterIndex == int(filters.size()) - 1)
            m_filterIndex = i;
    }
    m_filter->setCurrentIndex(m_filterIndex);

    // Without a Values function the dialog works with default values instead of failing.
    m_values = m_context.Values ? m_context.Values() : TConfigValues{};
    m_userName->setText(m_values.DCtrlUserName);
    m_stationName->setText(m_values.LocalStationName);
    // The edit shows a placeholder when a digest is stored, since the password cannot be shown
    // from it. SaveDCtrlConfig recognises the placeholder and keeps the digest.
    m_password->setText(m_values.DCtrlPasswordStored.isEmpty() ? QString() : QLatin1String(KeepPassword));
    m_dctrlEdited = false;

    // Needs the port list filled above, because a position can only be selected in a list that has
    // its rows.
    ValuesToControls();
    m_pages->setCurrentIndex(0);

    if (auto* box = findChild<QCheckBox*>(QStringLiteral("cbShowTrayIcon")))
        box->setToolTip(QStringLiteral("Uncheck this to hide server tray icon"));
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("cbEnableUncertain")))
        box->setToolTip(QStringLiteral("Enable UNCERTAIN (LAST_USEABLE) quality"));
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("cbEnableBAD")))
        box->setToolTip(QStringLiteral("Enable BAD (COMM_FAILURE, CONFIG_ERROR) quality"));
    if (auto* box = findChild<QCheckBox*>(QStringLiteral("cbLogEvents")))
        box->setToolTip(m_context.LogFileName);

    // One switch governs all three tools: both validation buttons and the language file export are
    // shown only when validation is enabled.
    const bool tools = m_values.ValidationEnabled;
    for (QPushButton* button : {m_idfValidation, m_lngValidation}) {
        button->setEnabled(tools);
        button->setVisible(tools);
    }
    m_saveLng->setVisible(tools);

    if (m_context.Settings)
        m_columns->SetColumnOrder(m_context.Settings->Option(TOptionKey::ViewColumns).value<TSettingArray>());
}

// Walks the option table and shows each value in the control of that name. Options without a
// control on this dialog are passed over, and the kind of control decides how the value is read.
// Without a settings store the controls stay as built.
void TfrmConfig::ValuesToControls() {
    if (!m_context.Settings)
        return;
    for (const ROptionRow& row : kOptionTable) {
        QWidget* control = row.Control ? Control(QString::fromLatin1(row.Control)) : nullptr;
        if (!control)
            continue;
        const QVariant value = m_context.Settings->Option(row.Key);
        if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->setChecked(value.toBool());
        } else if (auto* combo = qobject_cast<QComboBox*>(control)) {
            // The program selects the row here, not the user, so the combo's signals are held
            // back.
            const QSignalBlocker block(combo);
            combo->setCurrentIndex(value.toInt());
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(value.toString());
        } else if (auto* spin = qobject_cast<QSpinBox*>(control)) {
            spin->setValue(value.toInt());
        }
        // The column frame shows its layout as the show's last step.
    }
}

// The way back from ValuesToControls; it needs the settings store. An option whose control is not
// found keeps its stored value. Options already set by OK's earlier steps are set again here from
// the same controls.
void TfrmConfig::ControlsToValues() {
    TSettings& settings = *m_context.Settings;
    for (const ROptionRow& row : kOptionTable) {
        QWidget* control = row.Control ? Control(QString::fromLatin1(row.Control)) : nullptr;
        if (!control)
            continue;
        // A combo stores its position, not its text. An edit stores text or a number depending on
        // the option's type; text that is no number would become 0, which is why CheckFields has
        // to test the USB timeout before this runs.
        if (auto* box = qobject_cast<QCheckBox*>(control))
            settings.SetOption(row.Key, box->isChecked());
        else if (auto* combo = qobject_cast<QComboBox*>(control))
            settings.SetOption(row.Key, combo->currentIndex());
        else if (auto* edit = qobject_cast<QLineEdit*>(control))
            settings.SetOption(row.Key, row.Type == TOptionType::Text ? QVariant(edit->text())
                                                                      : QVariant(edit->text().trimmed().toInt()));
        else if (auto* spin = qobject_cast<QSpinBox*>(control))
            settings.SetOption(row.Key, spin->value());
        else if (auto* columns = qobject_cast<TfrColumnOrder*>(control))
            settings.SetOption(row.Key, QVariant::fromValue(TSettingArray(columns->GetColumnOrder())));
    }
}

// Finds the first wrong field without changing anything; the error text is empty when all is well,
// and the pointer may be null. The distant-access fields are checked only when they were edited
// and no station name override is in force, as they are not written otherwise.
bool TfrmConfig::CheckFields(QString* error) const {
    QString first;
    if (m_dctrlEdited && m_context.StationNameOverride.isEmpty()) {
        CheckPhrase(m_userName->text(), QStringLiteral("User name contains unallowed char(s)"), &first);
        CheckPhrase(m_stationName->text(), QStringLiteral("Station-name contains unallowed char(s)"), &first);
        // The placeholder is not a password the user typed, so it is not held to the rules for
        // one.
        if (m_password->text() != QLatin1String(KeepPassword))
            CheckPhrase(m_password->text(), QStringLiteral("Password contains unallowed char(s)"), &first);
    }
    if (first.isEmpty()) {
        // Blanks around the number are ignored, but an empty edit or one with letters leaves ok
        // false and is refused. The limits apply only if the option has a range, and both ends are
        // allowed.
        bool ok = false;
        const int timeout = m_usbTimeout->text().trimmed().toInt(&ok);
        const ROptionRow& row = OptionSpec(TOptionKey::USBTimeOut);
        if (!ok || (row.HasRange && (timeout < row.Min || timeout > row.Max)))
            first = QStringLiteral("USB timeout (ms): %1 is not a number from %2 to %3")
                        .arg(m_usbTimeout->text())
                        .arg(row.Min)
                        .arg(row.Max);
    }
    if (error)
        *error = first;
    return first.isEmpty();
}

// The order matters: check, store the options, write the distant-access file, set the filter, hand
// the values on, close. It needs the settings store.
void TfrmConfig::btOKClick() {
    // Nothing is applied while a field is wrong: the dialog stays open.
    QString error;
    if (!CheckFields(&error)) {
        m_services.ShowStatusMsg(error, 1, 4);
        return;
    }
    // The steps of OK, in this order; whoever follows an option hears of its
    // change from the store as its step sets it.
    TSettings& settings = *m_context.Settings;
    // The columns go first, then the boxes of kMachineBoxOrder one by one, so that followers hear
    // of these changes in that order and not in the option table's.
    settings.SetOption(TOptionKey::ViewColumns, QVariant::fromValue(TSettingArray(m_columns->GetColumnOrder())));
    for (TOptionKey key : kMachineBoxOrder)
        if (auto* box = findChild<QCheckBox*>(ControlName(key)))
            settings.SetOption(key, box->isChecked());
    // Every other bound control sets its option.
    ControlsToValues();
    // A failed save is reported but does not stop OK: the options already set in the store stay in
    // use.
    if (!settings.SaveControlValues())
        m_services.ShowStatusMsg(TSettings::SaveErrorText(), 1, 4);

    // The distant-access file could not be written: the dialog stays open
    // with the user's entries; what was saved above stays saved.
    if (!SaveDCtrlConfig())
        return;

    // The default filter is set only when another one was chosen: the list
    // shows "None" for a stored filter whose file is gone, and that name
    // stays stored until the user chooses.
    const int filter = m_filter->currentIndex();
    // Example: the stored filter's file is gone, so the list opened on row 3. Leaving it there
    // changes nothing; choosing row 0 stores "ABCGroups.ppf". An index of -1, no row at all, is
    // ignored.
    if (filter != m_filterIndex && filter >= 0)
        settings.SetOption(TOptionKey::DefaultFilterFile, DefaultFilters().value(filter).FileName);
    // Runs after SaveDCtrlConfig, which has put the new user name, digest and station name into
    // these values.
    if (m_context.Apply)
        m_context.Apply(m_values);
    accept();
}

// Returns false only when a field is wrong or the file could not be written, which keeps the
// dialog open after OK. Having nothing to write, or an override that forbids it, counts as
// success.
bool TfrmConfig::SaveDCtrlConfig() {
    TMainServices& services = m_services;
    if (!m_dctrlEdited) {
        services.DebugTrace(QStringLiteral("DCtrl settings NOT edited"));
        return true;
    }
    services.DebugTrace(QStringLiteral("DCtrl settings edited"));
    // The station name came from the command line, so the edits are dropped with a message. The
    // answer is still true, otherwise the dialog could not be closed with OK.
    if (!m_context.StationNameOverride.isEmpty()) {
        services.ShowStatusMsg(QStringLiteral("Changed DCtrl setting will be not taken over, because of "
                                              "OverrideRemoteStationName argument"),
                               1, 4);
        return true;
    }
    QString error;
    // OK has checked already, but the connection status button calls this directly. The check
    // covers the USB timeout too, so a wrong timeout also stops this write.
    if (!CheckFields(&error)) {
        services.ShowStatusMsg(error, 1, 4);
        return false;
    }
    // Starts with no digest. An empty password edit matches neither branch below and so leaves it
    // empty, which is how a password is removed.
    TDCtrlConfig config;
    config.UserName = m_userName->text();
    config.StationName = m_stationName->text();
    const QString password = m_password->text();
    // "***" keeps the stored digest; an empty edit clears it. The password
    // itself is never stored.
    if (password == QLatin1String(KeepPassword))
        config.PasswordHashStored = m_values.DCtrlPasswordStored;
    else if (!password.isEmpty())
        config.PasswordHashStored = ScramblePhrase(HashPhrase(password));
    QString writeError;
    if (!WriteDCtrlConfig(m_context.CommonConfigFile, config, &writeError)) {
        services.ShowStatusMsg(QStringLiteral("Cannot write \"%1\": %2").arg(m_context.CommonConfigFile, writeError), 1,
                               4);
        return false;
    }
    // Done only after the file was written, so these values match what it holds. A failed write
    // leaves the earlier values, the user's entries and the edited flag as they were, and OK can
    // be tried again.
    m_values.DCtrlUserName = config.UserName;
    m_values.DCtrlPasswordStored = config.PasswordHashStored;
    m_values.LocalStationName = config.StationName;
    // Replaces the typed password by the placeholder. A later edit of only the user name then
    // keeps the new digest instead of hashing the placeholder as a password.
    m_password->setText(config.PasswordHashStored.isEmpty() ? QString() : QLatin1String(KeepPassword));
    m_dctrlEdited = false;
    // The listener is told last, when the file and the dialog's values already agree with the
    // configuration it gets.
    if (m_context.DCtrlChanged)
        m_context.DCtrlChanged(config);
    return true;
}

void TfrmConfig::btShowConnectionStatusClick() {
    // Edits are written first, so the status that follows can reflect them. The status is asked
    // for whether or not there was anything to write.
    SaveDCtrlConfig();
    if (m_context.ShowConnectionStatus)
        m_context.ShowConnectionStatus();
}

// Changes only the list on the dialog. The store gets the default layout when the user presses OK,
// and Cancel drops it.
void TfrmConfig::btDefaultColumnsClick() {
    if (m_context.Settings)
        m_columns->SetColumnOrder(m_context.Settings->Default(TOptionKey::ViewColumns).value<TSettingArray>());
}

namespace {

// Gives one spelling for a folder so that two paths can be compared. Links and ".." are resolved
// when the folder exists. canonicalFilePath is empty for one that does not, and then the cleaned
// absolute path is used: "/data/app/../shared" becomes "/data/shared".
QString CanonicalFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

} // namespace

// True only for a file directly in the read-only folder. With "/srv/shared" as that folder,
// "/srv/shared/Custom.lng" is inside and "/srv/shared/sub/Custom.lng" is not. The file need not
// exist, as only its folder is compared; with no read-only folder set the answer is false.
bool TfrmConfig::InReadOnlyFolder(const QString& file) const {
    return !m_context.ReadOnlyFolder.isEmpty() &&
           CanonicalFolder(QFileInfo(file).absolutePath()) == CanonicalFolder(m_context.ReadOnlyFolder);
}

// An empty list shows nothing, so the validations can call this at their end without asking first.
void TfrmConfig::SayNotWritten(const QStringList& files) {
    if (!files.isEmpty())
        m_services.ShowInfoBox(QStringLiteral("Not written: the read-only shared data holds\n") +
                               files.join(QLatin1Char('\n')));
}

void TfrmConfig::btSaveLngFileClick() {
    // Proposes the program's folder, or the user's folder when the first is read-only and a user
    // folder is known. This is only the proposal offered in the file dialog.
    const QString folder = InReadOnlyFolder(m_context.AppFolder + QStringLiteral("Custom.lng")) &&
                                   !m_context.UserFolder.isEmpty()
                               ? m_context.UserFolder
                               : m_context.AppFolder;
    const QString file = m_services.AskSaveFileName(
        QString(), folder + QStringLiteral("Custom.lng"), QStringLiteral("Language files (*.lng)"));
    if (file.isEmpty())
        return;
    // The user may have picked another folder than the one proposed, so the chosen file is tested
    // again before anything is written.
    if (InReadOnlyFolder(file)) {
        SayNotWritten({file});
        return;
    }
    if (SaveLanguageFile(m_services, file, m_context.AppFolder))
        m_services.ShowInfoBox(QStringLiteral("Languagefile exported to ") + file);
}

// Goes through the program's folder itself, without its subfolders, and only after a clear Yes. A
// file that fails gets its own message and the rest are still checked.
void TfrmConfig::btLNGValidationClick() {
    if (m_services.MsgBox(QStringLiteral("Validate all *.LNG files in directory ") +
                              m_context.AppFolder + QStringLiteral(", Are you sure?"),
                          QString(), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    const QFileInfoList files = QDir(m_context.AppFolder).entryInfoList(QDir::Files);
    bool any = false;
    QStringList notWritten;
    for (const QFileInfo& file : files) {
        // Only the last suffix counts, in any case: "Custom.LNG" is taken, "Custom.lng.bak" is
        // not.
        if (file.suffix().compare(QLatin1String("lng"), Qt::CaseInsensitive) != 0)
            continue;
        // Set before the read-only test, so a folder whose language files are all skipped is not
        // reported as having none; the list at the end names them.
        any = true;
        if (InReadOnlyFolder(file.filePath())) {
            notWritten.append(file.filePath());
            continue;
        }
        // Write mode answers the state before it wrote: the file is checked
        // again for what it holds now.
        bool valid = false;
        // An exception counts as a failed validation of this one file, so it neither ends the loop
        // nor leaves the click handler.
        try {
            CheckLngFileCrc(file.filePath(), true, m_services);
            valid = CheckLngFileCrc(file.filePath(), false);
        } catch (const std::exception&) {
            valid = false;
        }
        if (!valid)
            m_services.ShowErrorBox(QStringLiteral("Language file validation failed"));
    }
    if (!any)
        m_services.ShowErrorBox(QStringLiteral("No file found in ") + m_context.AppFolder +
                                QStringLiteral("*.*"));
    SayNotWritten(notWritten);
}

// Works like the language file validation, with two differences: the answer of the single check is
// taken as it is, and a folder without such files ends without a message.
void TfrmConfig::btIDFValidationClick() {
    if (m_services.MsgBox(QStringLiteral("Validate all *.IDF files in directory ") +
                              m_context.AppFolder + QStringLiteral(", Are you sure?"),
                          QString(), MB_YESNO | MB_ICONINFORMATION) != IDYES)
        return;
    const QFileInfoList files = QDir(m_context.AppFolder).entryInfoList(QDir::Files);
    QStringList notWritten;
    for (const QFileInfo& file : files) {
        if (file.suffix().compare(QLatin1String("idf"), Qt::CaseInsensitive) != 0)
            continue;
        // Skipped before the check is called, and named together in one box at the end.
        if (InReadOnlyFolder(file.filePath())) {
            notWritten.append(file.filePath());
            continue;
        }
        bool ok = false;
        try {
            ok = CheckIdfCrc(file.filePath(), true);
        } catch (const std::exception&) {
            ok = false;
        }
        if (!ok)
            m_services.ShowErrorBox(GetMLText(mlInvValidationFailed));
    }
    SayNotWritten(notWritten);
}
