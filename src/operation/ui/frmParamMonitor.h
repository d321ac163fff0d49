#pragma once

// The "Monitor" window: chosen parameters of any inverters of the project in
// a grid on the right, and on the left a trend pane with one band per grid
// row, scrolling from right to left at the chosen rate. It owns the drawing
// thread (which also draws the trend column of every inverter's monitor
// line view); after each redraw of its pane it asks the drives for the next
// samples and appends a line to its CSV log when that is active.

#include <QDialog>
#include <QImage>
#include <QList>
#include <QSet>
#include <QStringList>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSplitter;
class QAction;
class TClock;
class TDrawHistory;
class TInvParam;
class TInverter;
class TInverterCollection;
class TMonitorLog;
class TParamGrid;
class TParamOwner;
class TSettings;
class TTrendPane;
class TVisualGroup;

// Number of model classes, one default layout each.
inline constexpr int MonitorLayoutClasses = 32;

class TfrmParamMonitor : public QDialog {
    Q_OBJECT
public:
    // `defaultLayouts` are the per-class default layouts the main window
    // keeps (32 strings of identifiers each followed by ";"); `settings`
    // holds the browse folder (255) and the stored positions.
    TfrmParamMonitor(TInverterCollection* inverters, QStringList* defaultLayouts,
                     TSettings* settings, QWidget* parent = nullptr, TClock* clock = nullptr);
    ~TfrmParamMonitor() override;

    // The grid's view and the drawing thread.
    TVisualGroup* Grid() const { return m_view.get(); }
    TDrawHistory* DrawHistory() const { return m_thread.get(); }
    // Stops the drawing thread and waits for its end (at the main window's
    // closing, or at the window's destruction).
    void StopDrawHistory();

    // The inverter takes part: its monitor line view gets a trend picture and
    // its end removes its rows first.
    void InverterAdded(TInverter* inverter);
    // Removes a parameter's row under the monitor lock.
    void RemoveParam(TInvParam* param);
    // Adds parameters to the grid under the monitor lock (no layout rebuild).
    void AddParams(const QList<TInvParam*>& params);
    // The parameters of the rows in grid order.
    QList<TInvParam*> RowParams() const;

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
    // After every redraw of the pane: sampling and the log line.
    void DoMsgLogLine();
    void RebuildDefaultLayouts();
    bool SamplingPaused() const { return m_samplingPaused; }
    // The last picture of the pane as shown.
    QImage PanePicture() const;
    // Whether the monitor line views' trends are drawn.
    void SetShowLineGraphs(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void done(int result) override;

private:
    void firstShow();
    void applyDefaultLayouts();
    void updateActions();
    void watchInverter(const TParamOwner* owner);
    void savePositions();
    void restorePositions();
    void requestResize();
    void logFailed();

    TInverterCollection* m_inverters;
    QStringList* m_layouts;
    TSettings* m_settings;
    std::unique_ptr<TVisualGroup> m_view;
    std::unique_ptr<TDrawHistory> m_thread;
    std::unique_ptr<TMonitorLog> m_log;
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
    bool m_samplingPaused = true;
    TClock* m_clock;
    qint64 m_lastLineMs = -1; // monotonic time of the last sampling
    QSet<const TInverter*> m_defaultsDone;
    QSet<const TParamOwner*> m_watched;
};
