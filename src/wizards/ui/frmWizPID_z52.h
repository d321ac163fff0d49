#pragma once

// The PID set-up wizard: five steps that build the PID settings of the
// active inverter (setpoint and feedback inputs, input scaling, output
// limits, the FBV and OD outputs, the PID disable and reset inputs, the
// scale conversion) in a throw-away wizard template. Nothing reaches the
// inverter while the wizard runs; "Finish..." shows the template in the
// wizard result preview, and when the user applies it there its values
// become the inverter's user settings.
//
// The window is made from a drive family's profile (wizards/PIDWizardProfile.h);
// the other families' windows (frmWizPID_z52_2.h, frmWizPID_z63.h) are this
// window with their own profile.
//
// Calibration graphs (step 2): each analogue input's five scaling rows (start
// level, end level, start position, end position, offset behaviour) are also
// a curve of four points in per mille of the plot: P0 the offset point, P1
// the start point, P2 the end point, P3 the full-scale point. Editing a row
// moves the points (not while a point is dragged); dragging a point writes
// the rows.
//
// Result simulations (steps 3 and 4): running line charts of how the limits
// act on a made-up PID output, on a 20 ms timer that runs only while a
// simulation tab is shown (wizards/PIDSimulation.h computes each tick).
// Every show starts at step 1 with a fresh template taken from the
// inverter's user settings. A missing inverter or one of a class the profile
// does not serve is rejected after the show (message 334) and changes
// nothing.
//
// Controls changed by code: combo boxes and edits run no change handler
// (their sets are blocked); radio buttons and check boxes run their click
// handler when their state changes, so that showing a row's value in them
// stores it again, as the show sequence relies on.

#include "wizards/MissingParams.h"
#include "wizards/PIDWizardProfile.h"

#include <QDialog>
#include <QHash>
#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QSlider;
class QTabWidget;
class QTimer;
class QVBoxLayout;
class QLineSeries;
class TQvLed;
class TInverter;
class TMainServices;
class TQvPointGraph;
class TTemplate;
struct TTemplateData;
class TUpDownEdit;

class TfrmWizPID_z52 : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        // The inverter the wizard works on (the main window's active one).
        std::function<TInverter*()> ActiveInverter;
        // Shows the template in the wizard result preview, modally; true
        // when the user applied it there.
        std::function<bool(TTemplate&)> ShowPreview;
    };

    // `services`: the status line, session log, boxes and the deferred-call
    // queue the wizard uses.
    TfrmWizPID_z52(TMainServices& services, TContext context, QWidget* parent = nullptr,
                   const TPIDWizardProfile& profile = PIDWizardProfile_z52);
    ~TfrmWizPID_z52() override;

    // --- State
    bool Initialised = false;
    qint32 StepNo = 1;
    bool MultiChange = false;
    qint32 StepCount = 5;
    QString CaptionPrefix;
    bool Rejected = false;
    TTemplate* WizardTemplate() const { return m_template.get(); }
    TQvPointGraph* GraphV() const { return m_graphV; }
    TQvPointGraph* GraphI() const { return m_graphI; }
    TQvPointGraph* GraphP() const { return m_graphP; }
    // The window's simulation timer, 20 ms.
    QTimer* Timer1 = nullptr;

    // --- Rows of the wizard template, by parameter code (nullptr: none)
    TTemplateData* Row(const QString& code) const { return m_rows.value(code); }
    qint32 RowInt(const QString& code);
    float RowValue(const QString& code);
    void SetRowValue(const QString& code, qint32 value);
    void SetRowScaled(const QString& code, double value);
    qint32 MenuValueAt(const QString& code, int position);
    QString InputFunctionText(const QString& code);
    void RowToControls(const QString& code);
    void RowChanged(const QString& code);

    // --- Navigation
    void ShowPage();
    void UpdateNavigation();
    void btNextClick();
    void btBackClick();
    void btCancelClick();
    void btFinishClick();
    void RejectInverter();

    // --- Calibration graphs
    // Index of P0 ... P3 in the graph (as AddPoint answered them).
    std::array<int, 4> GraphPoints(const TQvPointGraph& graph) const;
    // After the graph moved a dragged point: the points corrected, the rows
    // written and shown.
    void GraphPointMoved(TQvPointGraph& graph, int index);
    // Both coordinates of the point limited to 0 ... 1000.
    void ClampGraphPoint(TQvPointGraph& graph, int index);

    // --- Result simulations
    void pcStep3Change();
    void pcStep4Change();
    void Timer1Timer();
    // Points each series of the step's chart holds (3 or 4).
    std::vector<int> SeriesCounts(int step) const;
    std::vector<float> LastValues(int step) const;

    // --- Terminal assignment
    int InputCount() const;
    int FindInputWithFunction(qint32 function);
    void ResetInputsWithFunction(qint32 function);
    std::span<const char* const> Outputs() const;
    int FindOutputWithFunction(qint32 function);
    void ResetOutputsWithFunction(qint32 function);

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The form, built in parts: the caption, the step panels and their tabs
    // (by caption), each step's controls, the button bar, the user actions.
    void BuildForm();
    void BuildCaption(QVBoxLayout* main);
    void BuildStepPanels(QVBoxLayout* main);
    QHash<QString, QWidget*> BuildStepTabs();
    void BuildSystemStep();
    void BuildInputSelection(const QHash<QString, QWidget*>& tabs);
    void AddCalibration(QWidget* tab, const QString& prefix, const QString& graphName, const QStringList& items,
                        const QString& xCaption, QComboBox*& offset, TQvPointGraph*& graph);
    void BuildCalibrations(const QHash<QString, QWidget*>& tabs);
    void BuildCalcFunction(const QHash<QString, QWidget*>& tabs);
    void AddValueEdit(QFormLayout* form, QWidget* parent, const QString& code, const QString& text);
    QWidget* AddSentence(QVBoxLayout* layout, QWidget* body, const QString& name, const QString& before,
                         QLabel*& result, const QString& after);
    void BuildLimitSettings(const QHash<QString, QWidget*>& tabs);
    void BuildLimitsSimulation(const QHash<QString, QWidget*>& tabs);
    void BuildOutputSettings(const QHash<QString, QWidget*>& tabs);
    void BuildOutputsSimulation(const QHash<QString, QWidget*>& tabs);
    void BuildDigitalInputs(const QHash<QString, QWidget*>& tabs);
    void BuildMisc(const QHash<QString, QWidget*>& tabs);
    void BuildButtons(QVBoxLayout* main);
    void ConnectClicks();
    void ConnectChanges();
    void TntFormShow();
    TTemplateData* AddWizardRow(const QString& code);
    void FillMenuCombo(QComboBox* combo, const QString& code);
    void ConfigureEdit(TUpDownEdit* edit, const QString& code, bool withZero);
    void ShowEditValue(TUpDownEdit* edit, const QString& code, bool withZero);
    void ShowInputDiagram();
    void ShowInputDiagram63();
    void FillOutputCombo();
    QString LimitText(const QString& code);
    struct TCalibration;
    TCalibration* CalibrationOf(const TQvPointGraph* graph);
    TCalibration* CalibrationOfRow(const QString& code);
    qint32 RowCoordinate(const QString& code);
    void RowsToGraph(TCalibration& calibration);
    void MakeGraph(TCalibration& calibration, std::array<QPoint, 4> start, int xMin, int xMax,
                   int xStep);
    TPIDSimState SimState(int step) const;
    void StartSimulation(int step);
    void ShowVirtualSetpoint();
    void ShowExamplePicture(bool inverse);
    void ShowStatusError(const QString& key, const QString& text);
    void InputBoxClick(qint32 function);
    void InputComboChange(qint32 function);
    void OutputComboChange(qint32 function);
    void MenuComboChange(QComboBox* combo, const QString& code);
    void ItemComboChange(QComboBox* combo, const QString& code);
    QString HzText(const QString& code);

    TContext m_context;
    TMainServices& m_services;
    const TPIDWizardProfile& m_profile;
    std::unique_ptr<TTemplate> m_template;
    TInverter* m_inverter = nullptr;
    int m_templateClass = 0;
    QHash<QString, TTemplateData*> m_rows;
    QSet<QString> m_reported;  // rows whose bad value was reported this show
    bool m_boxShown = false;   // an error box was shown this show
    bool m_addingRows = false; // the show adds the template's rows
    TMissingParams m_missing;  // rows the inverter lacks, named in one box per show
    QHash<QString, TUpDownEdit*> m_edits;
    struct TCalibration {
        TQvPointGraph* Graph = nullptr;
        std::array<const char*, 5> Rows{}; // start level, end level, start/end position, offset
        std::array<int, 4> P{};            // P0 ... P3
    };
    std::array<TCalibration, 3> m_calibrations;
    bool m_graphMoving = false; // GraphPointMoved writes the rows
    // The charts of the steps 3 and 4.
    std::vector<QLineSeries*> m_series[2];

    // Controls (named as their objects)
    QLabel* lbHeading = nullptr;
    QWidget* pnSteps[5] = {};
    QTabWidget* pcSteps[5] = {};
    QRadioButton* rbA077_std = nullptr;
    QRadioButton* rbA077_inv = nullptr;
    QCheckBox* cbA071 = nullptr;
    QLabel* imExample1 = nullptr;
    QLabel* imExample2 = nullptr;
    QComboBox* cbWizA001 = nullptr;
    QComboBox* cbWizA076 = nullptr;
    QLabel* lbSP1 = nullptr;
    QLabel* lbSP2 = nullptr;
    QLabel* lbSPcollect = nullptr;
    QLabel* lbPV1 = nullptr;
    QLabel* lbPV2 = nullptr;
    QLabel* lbPVCollect = nullptr;
    QLabel* lbDirectionTop = nullptr;
    QLabel* lbDirectionBottom = nullptr;
    QComboBox* cbA015 = nullptr;
    QComboBox* cbA105 = nullptr;
    QComboBox* cbA141 = nullptr;
    QComboBox* cbA142 = nullptr;
    QComboBox* cbA143 = nullptr;
    TQvPointGraph* m_graphV = nullptr;
    TQvPointGraph* m_graphI = nullptr;
    TQvPointGraph* m_graphP = nullptr;
    QComboBox* cbA155 = nullptr;
    QWidget* m_calcTab = nullptr;
    QWidget* tbLimitsSim = nullptr;
    QWidget* tbQxSim = nullptr;
    QSlider* tbSetpoint = nullptr;
    QLabel* lbSimSPMin = nullptr;
    QLabel* lbSimSPMax = nullptr;
    QSlider* tbqxPIDSP = nullptr;
    QLabel* lbSimQxPIDMin = nullptr;
    QLabel* lbSimQxPIDMax = nullptr;
    TQvLed* plQx2ndStage = nullptr;
    TQvLed* plQxDevWarn = nullptr;
    QWidget* m_a078Sentence = nullptr;
    QLabel* lbA004 = nullptr;
    QLabel* lbA061 = nullptr;
    QLabel* lbA062 = nullptr;
    QLabel* lbA078 = nullptr;
    QComboBox* cbSelDigOutFBV = nullptr;
    QComboBox* cbSelDigOutOD = nullptr;
    QCheckBox* cbDigInPIDDisable = nullptr;
    QCheckBox* cbDigInPIDreset = nullptr;
    QComboBox* cbDigInSelPIDDisable = nullptr;
    QComboBox* cbDigInSelPIDReset = nullptr;
    QLabel* lbIn[8] = {};
    QLabel* lbA061After = nullptr;
    QLabel* lbA062After = nullptr;
    QLineEdit* ueVirtualSP = nullptr;
    QLabel* lbRF001 = nullptr;
    QLabel* lbRA020 = nullptr;
    QLabel* lbRA035 = nullptr;
    QLabel* lbRD004 = nullptr;
    QPushButton* btFinish = nullptr;
    QPushButton* btBack = nullptr;
    QPushButton* btNext = nullptr;
    QPushButton* btCancel = nullptr;
};
