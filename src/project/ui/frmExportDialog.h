#pragma once

// "Make text report": the exported columns (column order chooser),
// "Include templates", "Differences only" (enabled only while Compare is
// on) and the separator; OK asks for the file in the folder of the last
// report and writes the report (TTextReport). The options live in the
// settings (230, 237, 238, 240, 241). A file that cannot be written is
// reported and the dialog stays; nothing partial is left behind.

#include <QDialog>
#include <QLocale>

#include <functional>

class QCheckBox;
class QComboBox;
class TClock;
class TInverter;
class TMainServices;
class TSettings;
class TfrColumnOrder;

class TfrmExportDialog : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        std::function<QString()> ProjectName;
        // The project's inverters in tree order.
        std::function<QList<TInverter*>()> Inverters;
        std::function<bool()> CompareMode;
    };

    // The file dialog and the result boxes go through `services`.
    TfrmExportDialog(TSettings* settings, TContext context, TMainServices& services,
                     QWidget* parent = nullptr);
    ~TfrmExportDialog() override;

    void LoadOptions();
    void StoreOptions();
    // OK: asks for the file, writes the report; true when written (the
    // dialog then closes).
    bool btExportClick();

    TfrColumnOrder* ColumnOrder() const { return m_columns; }
    // The date and time of the title, and how they are written.
    TClock* Clock = nullptr;
    QLocale Locale = QLocale::system();

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSettings* m_settings;
    TContext m_context;
    TMainServices& m_services;
    TfrColumnOrder* m_columns = nullptr;
    QCheckBox* m_includeTemplates = nullptr;
    QCheckBox* m_differences = nullptr;
    QComboBox* m_separator = nullptr;
};
