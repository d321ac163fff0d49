#pragma once

// The "Monitor" window: a view of the parameter monitor (TParamMonitor).
// The monitor's rows in a grid on the right, and on the left the trend pane
// showing the drawing thread's picture; the controls set the monitor's rate,
// its rows and its log. The window keeps only what is its own: row height,
// positions and the log file's browse folder.

#include <QDialog>
#include <QImage>
#include <QList>

#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSlider;
class QSplitter;
class TInvParam;
class TParamGrid;
class TParamMonitor;
class TSettings;
class TTrendPane;

class TfrmParamMonitor : public QDialog {
    Q_OBJECT
public:
    // `settings` holds the browse folder (255) and the stored positions.
    TfrmParamMonitor(TParamMonitor& monitor, TSettings* settings, QWidget* parent = nullptr);
    ~TfrmParamMonitor() override;

    TParamMonitor& Monitor() const { return m_monitor; }

    // Picks the parameters for "Add Parameter"; by default the "Select
    // parameter" dialog over all inverters. Tests answer it by script.
    std::function<QList<TInvParam*>()> ChooseParams;

    // The commands.
    void acAddExecute();
    void acDeleteExecute();
    void tbScrollRateChange(int position);
    void cbItemHeightChange(int index);
    void btLogBrowseClick();
    void cbLogActiveClick();
    // The last picture of the pane as shown.
    QImage PanePicture() const;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int result) override;

private:
    void firstShow();
    void updateActions();
    void savePositions();
    void restorePositions();
    void requestResize();

    TParamMonitor& m_monitor;
    TSettings* m_settings;
    TParamGrid* m_grid = nullptr;
    TTrendPane* m_pane = nullptr;
    QWidget* m_paneHolder = nullptr;
    QWidget* m_gridHolder = nullptr;
    QSplitter* m_splitter = nullptr;
    QSlider* m_rate = nullptr;
    QComboBox* m_itemHeight = nullptr;
    QLineEdit* m_logFileName = nullptr;
    QPushButton* m_logBrowse = nullptr;
    QCheckBox* m_logActive = nullptr;
    QPushButton* m_close = nullptr;
    QAction* m_acAdd = nullptr;
    QAction* m_acDelete = nullptr;
    QAction* m_acSelectAll = nullptr;
    bool m_firstShow = true;
};
