#pragma once

// "Compare with connected inverter": the dialog over TCompareColumns. It
// shows the state text in its caption strip and the parameters that differ
// in a grid; while the read runs the cursor is the hourglass and the grid
// is disabled.

#include "project/CompareColumns.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;
class TParamGrid;

class TfrmCompareColumns : public QDialog {
    Q_OBJECT
public:
    // The comparison reaches the user through `services`.
    explicit TfrmCompareColumns(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmCompareColumns() override;

    TCompareColumns& Compare() { return m_compare; }
    // Starts the compare of the inverter (`inProject`: it still belongs to
    // the project).
    void StartCompare(TInverter* inverter, bool inProject);
    TParamGrid* Grid() const { return m_grid; }
    QLabel* Caption() const { return m_caption; }
    // The hourglass is shown by this dialog now.
    bool CursorShown() const { return m_cursorShown; }

protected:
    // The first show gives the caption strip the program's interface font.
    void showEvent(QShowEvent* event) override;

private:
    void Sync();
    void SetBusy(bool busy);

    TCompareColumns m_compare;
    QLabel* m_info = nullptr;
    QPushButton* m_close = nullptr;
    QWidget* m_holder = nullptr;
    QLabel* m_caption = nullptr;
    TParamGrid* m_grid = nullptr;
    bool m_cursorShown = false;
    bool m_fontSet = false;
};
