#pragma once

// The "Settings" dialog. It shows the options of the settings store: each
// control is bound to the option whose row in the option table names it
// (common/OptionKeys.h), read and set through the store by key. Beside them
// it shows the distant-access login and station name, and a few developer
// tools. OK checks every field first and
// applies nothing while one is wrong; then it saves and applies everything.
// Cancel and the close button discard the pages (the next show reloads them).
//
// The dialog knows nothing of the main window: what it reads from there and
// what it applies there after OK goes through TConfigContext, which the
// main window's settings command fills in (ConfigCommand.cpp) and tests
// fill with their own.

#include "common/OptionKeys.h"
#include "shell/ConfigFiles.h"

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QWidget;
class TMainServices;
class TSettings;
class TfrColumnOrder;

// What the dialog shows beside the store's options.
struct TConfigValues {
    QString DCtrlUserName;
    QString DCtrlPasswordStored; // the scrambled digest; empty: none
    QString LocalStationName;
    bool ValidationEnabled = false; // the developer tools are offered
};

// A page another part of the program adds to the dialog: its controls named
// after option-table rows show and set those options like the dialog's own.
struct TConfigPage {
    QString Caption;
    std::function<QWidget*(QWidget* parent)> Make;
};

struct TConfigContext {
    TSettings* Settings = nullptr;
    QString CommonConfigFile;  // qvcommoncfg.ini
    QString ParamFilterDir;    // with a trailing "/"
    QString AppFolder;         // where the language and definition files lie
    // The read-only shared data: the developer tools say which of their
    // files lie there instead of writing them. UserFolder (the user's data
    // folder) is where a new language file is proposed instead.
    QString ReadOnlyFolder;
    QString UserFolder;
    QString LogFileName;       // the hint of "Create log file"
    QString StationNameOverride;
    std::function<TConfigValues()> Values;
    // After OK has saved the store and the distant-access file (whoever
    // follows an option has heard of its change from the store).
    std::function<void(const TConfigValues&)> Apply;
    // The dialog opens: the active view keeps its column widths; the
    // user-defined filter is made when missing.
    std::function<void()> SaveColumnWidths;
    std::function<void()> EnsureUserDefinedFilter;
    // The distant-access file was written: the owner takes the values and
    // tells the scheduler and the relay link.
    std::function<void(const TDCtrlConfig&)> DCtrlChanged;
    std::function<void()> ShowConnectionStatus;
    // The pages the window's parts add (shell/ui/Controllers.h), after the
    // dialog's own but before "Additional".
    QList<TConfigPage> Pages;
};

class TfrmConfig : public QDialog {
    Q_OBJECT
public:
    // `services`: the status line, boxes and file dialogs the dialog
    // reaches the user through.
    TfrmConfig(TMainServices& services, TConfigContext context, QWidget* parent = nullptr);
    ~TfrmConfig() override;

    // The default filter list: display name and file name (empty: none).
    struct TFilterChoice {
        QString Caption;
        QString FileName;
    };
    static QList<TFilterChoice> DefaultFilters();

    // The keep-the-password mark of the password edit.
    static constexpr const char* KeepPassword = "***";

    void FormShow();
    void btOKClick();
    void btCancelClick() { reject(); }
    // Checks every field; false, with the first error's text, when one is
    // wrong.
    bool CheckFields(QString* error) const;
    // Stores the distant-access values when they were edited. False when a
    // field is wrong or the file could not be written (the user was told).
    bool SaveDCtrlConfig();
    void btSaveLngFileClick();
    // Whether the file lies in the read-only shared data; one box names the
    // files the tools left unwritten for that.
    bool InReadOnlyFolder(const QString& file) const;
    void SayNotWritten(const QStringList& files);
    void btLNGValidationClick();
    void btIDFValidationClick();
    void btDefaultColumnsClick();
    void btShowConnectionStatusClick();

    bool DCtrlEdited() const { return m_dctrlEdited; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildForm();
    // Every control an option's row names shows the option's value, and back.
    void ValuesToControls();
    void ControlsToValues();
    QWidget* Control(const QString& name) const;

    TMainServices& m_services;
    TConfigContext m_context;
    bool m_shown = false;
    bool m_dctrlEdited = false;
    int m_filterIndex = -1;
    TConfigValues m_values;

    QTabWidget* m_pages = nullptr;
    QWidget* m_opcPage = nullptr;
    QComboBox* m_serialPort = nullptr;
    QComboBox* m_filter = nullptr;
    QSpinBox* m_frequencyStep = nullptr;
    TfrColumnOrder* m_columns = nullptr;
    QLineEdit* m_userName = nullptr;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_stationName = nullptr;
    QLineEdit* m_usbTimeout = nullptr;
    QPushButton* m_saveLng = nullptr;
    QPushButton* m_lngValidation = nullptr;
    QPushButton* m_idfValidation = nullptr;
};
