#pragma once

// The preview of a parameter text export of the older tool: the file's
// inverter line, description and name above the values recognised (the
// identifier, name, imported value and function of each). OK asks when the
// file's inverter line does not fit the inverter's label.

#include <QDialog>

#include <memory>

class QLabel;
class QPushButton;
class QWidget;
class TInverter;
class TMainServices;
class TParamGrid;
class TRavikTextImport;
class TVisualGroup;

class TfrmImportPreview : public QDialog {
    Q_OBJECT
public:
    // What the preview asks and tells goes through `services`.
    explicit TfrmImportPreview(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmImportPreview() override;

    // Shows what was read for the inverter: an empty preview view of its
    // own, then the parameters of the import sorted by their imported value.
    void Prepare(TInverter& inverter, const TRavikTextImport& import);
    TVisualGroup* PreviewView() const { return m_view.get(); }
    TParamGrid* Grid() const { return m_grid; }

    // OK: accepted when the file's inverter line fits the label, or the
    // user agrees to go on (asked with the "Information" caption); without
    // a label an error box says why nothing is taken.
    void btOKClick();
    static QString NoSizeLabelText();

private:
    TMainServices& m_services;
    TInverter* m_inverter = nullptr;
    QString m_inverterLine;
    std::unique_ptr<TVisualGroup> m_view;
    QLabel* m_lbInverter = nullptr;
    QLabel* m_lbDescription = nullptr;
    QLabel* m_lbFileName = nullptr;
    QWidget* m_holder = nullptr;
    TParamGrid* m_grid = nullptr;
    QPushButton* m_ok = nullptr;
    QPushButton* m_cancel = nullptr;
};
