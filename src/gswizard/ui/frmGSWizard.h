#pragma once

// The getting-started wizard's one window, as every build has it (its
// profile, gswizard/WizBuildProfile.h, says what differs): two steps that
// set up the basics of the program's active inverter through the wizard
// channel. Step 1 chooses where the frequency set-point and the run command
// come from (three presets or the two menus, with the calculation page
// while A001 is 10 in the builds that have it); step 2 sets base and maximum frequency with the V/f
// graph, the frequency limits and standard frequency, and the ramps with
// the ramp graph. Every value is read from and written to the result the
// program keeps for the wizard; "Finish..." asks the program to show it,
// and the program ends the wizard through the exit signal once the user
// applied it. Closing the window ends the program.
//
// Controls changed by code run no change handler (combo boxes are set
// quietly, edits take their text without OnChange), so an edit never
// rewrites its own text while the user types in it; a radio button that
// code checks runs its click handler, as the show sequence relies on.
//
// Main thread only; every handler runs to its end, its calls to the
// program included.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QFont;
class QGridLayout;
class QLabel;
class QLayout;
class QPainter;
class QPushButton;
class QRadioButton;
class QShowEvent;
class QCloseEvent;
class QTabWidget;
class TOPCServerLink;
class TQvPointGraph;
class TQvRotoLabel;
class TUpDownEdit;
class TMainServices;
class TWizardSession;
struct RWizParam;
struct TWizBuildProfile;

class TfrmGSWizard : public QWidget {
    Q_OBJECT
public:
    // Makes the link to the program's data server at the first show.
    using TLinkFactory = std::function<std::unique_ptr<TOPCServerLink>()>;

    // The window of the build; the running wizard's form texts become the
    // build's, at their defaults. `services`: the boxes and file dialogs of
    // the wizard program.
    TfrmGSWizard(TMainServices& services, const TWizBuildProfile& profile, TLinkFactory linkFactory,
                 QWidget* parent = nullptr);
    ~TfrmGSWizard() override;

    // --- State
    bool Started = false;
    qint32 CurrentStep = 1;
    qint32 StepCount = 2;
    qint32 MotorVoltage = 0;
    bool Refused = false;
    // The program's exit code once the window closed: 0, or the reason
    // the session could not start (TWizardSession::ExitCodeOf).
    int ExitCode() const { return m_exitCode; }
    TWizardSession& Session() const { return *m_session; }
    // The parameter of a code (one of the build's), or nullptr before the
    // show registered it.
    RWizParam* Param(const QString& code) const;

    // --- Window operations
    void ShowParameter(RWizParam* p);
    void ParameterChanged(RWizParam* p);
    static void SelectMenuValue(QComboBox* box, qint32 value);
    void ApplyParamRange(TUpDownEdit* edit, RWizParam* p);
    void ShowStep();
    void LayoutStepPanel(QWidget* panel);
    void UpdateButtons();

    // --- Handlers
    void btNextClick();
    void btBackClick();
    void btFinishClick();
    void btCancelClick();
    void rbS1KeyPadOnlyClick();
    void rbS1DigInputsClick();
    void rbS1CombineClick();

    // --- Graphs
    TQvPointGraph* VFGraph() const { return imGraphSystemFreq; }
    TQvPointGraph* RampGraph() const { return imGraphRamps; }
    static constexpr int VFOrigin = 0, VFBase = 1, VFMax = 2;
    void CreateWizardGraphs();
    void RescaleVFGraph();
    void RefreshVFGraph();
    void RefreshRampGraph();
    void VFPointMoved(TQvPointGraph& graph, int index);
    void PaintVFGuides(TQvPointGraph& graph, QPainter& canvas);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The form, built in parts: each step's panel with its pages, the
    // button bar, then the user actions.
    void BuildForm();
    void BuildHeader();
    void BuildStep1();
    QWidget* BuildCommandSourcesPage();
    QLayout* NewSourcePresets(QWidget* page, const QFont& bold);
    QLayout* NewSourceSelectors(QWidget* page);
    QLayout* NewSourceSummary(QWidget* page, const QFont& bold);
    QWidget* BuildCalcPage();
    void BuildStep2();
    QWidget* BuildSystemFrequenciesPage();
    QWidget* BuildFrequencyLimitsPage();
    void AddRangePictures(QWidget* page);
    QWidget* BuildSpeedRampsPage();
    QLayout* NewRampTable(QWidget* page);
    void AddRampCell(QGridLayout* grid, QWidget* page, const char* frameName, const QString& code, int row,
                     int column, bool secondary);
    void BuildButtons();
    void ConnectActions();
    // A description box (olive, wrapped), a value edit and a menu, each
    // registered where the window finds it again.
    QLabel* NewDescription(const QString& name, const QString& text, QWidget* parent);
    TUpDownEdit* NewValueEdit(const QString& code, QWidget* parent);
    QComboBox* NewMenu(const QString& code, QWidget* parent);
    void TntFormShow();
    void FillMenus();
    void MenuChanged(QComboBox* box, const QString& code);
    void ApplyPreset(QRadioButton* checked);
    void ShowLimitPicture();
    void CloseLater();
    void MovedFrequency(int index, const QString& code, bool& written);
    double Scaled(const QString& code);

    TMainServices& m_services;
    const TWizBuildProfile& m_profile;
    TLinkFactory m_linkFactory;
    std::unique_ptr<TWizardSession> m_session;
    int m_exitCode = 0;
    // The parameters the last show registered, by code.
    QHash<QString, RWizParam*> m_params;
    // The value edits and menus, by code.
    QHash<QString, TUpDownEdit*> m_edits;
    QHash<QString, QComboBox*> m_menus;

    // Controls, named as their objects
    QWidget* pnHeader = nullptr;
    QLabel* TntLabel1 = nullptr;
    QWidget* pn1 = nullptr;
    QWidget* pn2 = nullptr;
    QTabWidget* pc1 = nullptr;
    QTabWidget* pc2 = nullptr;
    QWidget* tsCalcfunction = nullptr;
    QRadioButton* rbS1KeyPadOnly = nullptr;
    QRadioButton* rbS1DigInputs = nullptr;
    QRadioButton* rbS1Combine = nullptr;
    QLabel* lbA001 = nullptr;
    QLabel* lbA002 = nullptr;
    QComboBox* cbA001 = nullptr;
    QComboBox* cbA002 = nullptr;
    QComboBox* cbA141 = nullptr;
    QComboBox* cbA142 = nullptr;
    QComboBox* cbA143 = nullptr;
    QComboBox* cbA094 = nullptr;
    QLabel* lbInfoA001 = nullptr;
    QLabel* lbInfoA001Operator = nullptr;
    QLabel* lbInfoA001Add = nullptr;
    QLabel* lbInfoA002 = nullptr;
    TUpDownEdit* ueA003 = nullptr;
    TUpDownEdit* ueA004 = nullptr;
    TUpDownEdit* ueA061 = nullptr;
    TUpDownEdit* ueA062 = nullptr;
    TUpDownEdit* ueA020 = nullptr;
    TUpDownEdit* ueF002 = nullptr;
    TUpDownEdit* ueF003 = nullptr;
    TUpDownEdit* ueA092 = nullptr;
    TUpDownEdit* ueA093 = nullptr;
    TUpDownEdit* ueA095 = nullptr;
    TUpDownEdit* ueA096 = nullptr;
    TQvPointGraph* imGraphSystemFreq = nullptr;
    TQvPointGraph* imGraphRamps = nullptr;
    QLabel* imReducedRange = nullptr;
    QLabel* imFullRange = nullptr;
    QLabel* lbA004max = nullptr;
    TQvRotoLabel* lbSettingRange = nullptr;
    QList<QWidget*> m_secondRamps; // shown only while A094 is 1
    QList<QLabel*> m_descriptions;
    QPushButton* btFinish = nullptr;
    QPushButton* btBack = nullptr;
    QPushButton* btNext = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btExtractLng = nullptr;
};
