#pragma once

// "Print...": the print options and the way to the preview and the
// printer. In parameter mode it prints the project's parameters with the
// printed columns (column order chooser), "Print only Active Inverter",
// "Print only Parameter Groups", "Mark * different from Default",
// "Differences only" (enabled only while Compare is on) and "Print with
// grid"; in trip mode it prints the trip history. The options live in the
// settings (231, 232, 257, 258, 233, 246, the font 234-236 and the column
// weights 100 + header id). Pages are composed (TPrintComposer) at every
// preview and every print.
//
// The printer is Qt's: the system's default print queue, or, on a machine
// without one, a PDF file, which the print dialog offers as well. The name
// box then says "-No Printer present-".
//
// Questions go through hooks that tests answer: the print dialog (page
// range, copies, collation), the font dialog and the modal preview.

#include "project/PrintComposer.h"

#include <QDialog>
#include <QLocale>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPrinter;
class QPushButton;
class QWidget;
class TClock;
class TInverter;
class TMainServices;
class TSettings;
class TfrColumnOrder;
class TfrmPrintPreview;

class TfrmPrint : public QDialog {
    Q_OBJECT
public:
    enum Enum_PrintMode { epmParameters, epmTrips };

    // What the dialog prints, asked when pages are built.
    struct TContext {
        std::function<QString()> ProjectName;
        // The project's inverters in tree order.
        std::function<QList<TInverter*>()> Inverters;
        std::function<TInverter*()> ActiveInverter;
        std::function<bool()> CompareMode;
        // The trip history as its window shows it.
        std::function<RPrintTripTable()> TripTable;
    };

    // The printer's failures are told through `services`.
    TfrmPrint(TSettings* settings, TContext context, TMainServices& services,
              QWidget* parent = nullptr);
    ~TfrmPrint() override;

    // Shows the panel of the mode and loads the options (done at every show).
    void SetMode(Enum_PrintMode mode);
    Enum_PrintMode Mode() const { return m_mode; }
    void LoadOptions();
    void StoreOptions();

    // Composes the pages from the options shown; false without a printer.
    bool BuildPages();
    TPagePrinter* Pages() const { return m_pages.get(); }
    QPrinter& Printer() { return *m_printer; }
    bool PrinterPresent() const;
    // The printer's name, or "-No Printer present-" without a print queue.
    QString PrinterNameText() const;

    // The buttons.
    void btPrintClick();
    void btnPreviewClick();
    void btFontClick();
    void btPropertiesClick();

    // Prints pages from..to (1 first) of the composed pages with the
    // copies and collation of the printer; false when the printer refused.
    bool PrintPages(int from, int to);

    // --- Hooks (tests answer them)
    // The print dialog with pages 1..count: true on OK, the printer then set
    // to the chosen range, copies and collation.
    std::function<bool(QPrinter& printer, int pageCount)> AskPrint;
    // The font dialog: true on OK with the font chosen.
    std::function<bool(QFont& font)> AskFont;
    // Shows the preview modally (maximised).
    std::function<void(TfrmPrintPreview& preview)> RunPreview;
    // Whether a printer exists; Qt's printer (a queue or a PDF file) when empty.
    std::function<bool()> HasPrinter;
    // The date and time of the header, and how they are written.
    TClock* Clock = nullptr;
    QLocale Locale = QLocale::system();

    TfrColumnOrder* ColumnOrder() const { return m_columns; }
    QFont PrintFont() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    RPrintOptions options() const;
    QString stamp() const;

    TSettings* m_settings;
    TMainServices& m_services;
    TContext m_context;
    Enum_PrintMode m_mode = epmParameters;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<TPagePrinter> m_pages;
    TfrmPrintPreview* m_previewWindow = nullptr;
    QLabel* m_printerName = nullptr;
    QWidget* m_paramPanel = nullptr;
    QWidget* m_tripPanel = nullptr;
    TfrColumnOrder* m_columns = nullptr;
    QCheckBox* m_onlyCurrent = nullptr;
    QCheckBox* m_onlyGroups = nullptr;
    QCheckBox* m_mark = nullptr;
    QCheckBox* m_differences = nullptr;
    QCheckBox* m_grid = nullptr;
};
