#pragma once

// "Autotuning Wizard": the motor auto-tuning of the older drive families 2
// and 7 in three pages (method, motor data and rotation data, the procedure
// with its result). The values live in a throw-away wizard template of the
// active inverter; the procedure is TWizAT_KT41Steps over the inverter,
// made, clocked and driven by its owner (the session) and handed to the
// window on every showing; the window shows its state.

#include "wizards/WizAT_KT41Steps.h"

#include <QDialog>
#include <QHash>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;
class TInverter;
class TMainServices;
class TTemplate;
struct TTemplateData;
class TUpDownEdit;

class TfrmWizAT_KT41 : public QDialog {
    Q_OBJECT
public:
    struct TContext {
        std::function<TInverter*()> ActiveInverter;
        // The main window's wizard-running flag.
        std::function<void(bool)> SetWizardRunning;
        // The procedure on the inverter, made anew by its owner, which
        // clocks it and drives it with the inverter's batches; none: the
        // window cannot start it.
        std::function<TWizAT_KT41Steps*(TInverter*)> NewProcedure;
    };

    static constexpr int PageCount = 3;

    // `services`: the status line and deferred-call queue the wizard uses.
    TfrmWizAT_KT41(TMainServices& services, TContext context, QWidget* parent = nullptr);
    ~TfrmWizAT_KT41() override;

    bool Rejected = false;
    int Page() const { return m_page; }
    TTemplateData* Row(const QString& code) const { return m_rows.value(code); }
    qint32 RowInt(const QString& code);
    void SetRowValue(const QString& code, qint32 value);
    TWizAT_KT41Steps* Steps() const { return m_steps; }
    TTemplate* WizardTemplate() const { return m_template.get(); }

    void btNextClick();
    void btBackClick();
    void btCancelClick();
    void btStartClick();
    void btTryAgainClick();

protected:
    void showEvent(QShowEvent* event) override;

public:
    // Esc, Close and Cancel: after RUN the drive is stopped and restored
    // first, and the window closes when that is done.
    void reject() override;
    void done(int result) override;

protected:

private:
    void Build();
    void FormShow();
    void RejectInverter();
    void AddRow(const QString& code);
    void FillMenuList(QComboBox* list, const QString& code);
    void RowToControls(const QString& code);
    void RefreshInfo(const QString& code);
    void ShowPage();
    void SetBusy(bool busy);
    void IdleLook();
    void StepsStopped();
    void StepsFinished(bool success);
    bool HoldForRestore();

    TMainServices& m_services;
    TContext m_context;
    QMetaObject::Connection m_destroyConnection;
    int m_page = 1;
    QString m_captionPrefix;
    QString m_s2InfoFormat;
    bool m_initialised = false;
    bool m_closeWhenStopped = false;
    TInverter* m_inverter = nullptr;
    std::unique_ptr<TTemplate> m_template;
    QHash<QString, TTemplateData*> m_rows;
    QPointer<TWizAT_KT41Steps> m_steps; // its owner's
    QHash<QString, TUpDownEdit*> m_edits;
    QHash<QString, QComboBox*> m_lists;

    QWidget *pn1 = nullptr, *pn2 = nullptr, *pn3 = nullptr;
    QLabel* lbCaption = nullptr;
    QRadioButton *rbWithoutRotation = nullptr, *rbWithRotation = nullptr;
    QCheckBox *cbFullReset = nullptr, *cbSkipSettingPart = nullptr;
    QTabWidget* pcStep2 = nullptr;
    QWidget* tabRotationData = nullptr;
    QLabel *lbInfoRatedSpeed = nullptr, *lbS2Info = nullptr, *lbProgressText = nullptr;
    QProgressBar* pbProgress = nullptr;
    QWidget *pnResultFail = nullptr, *pnResultSuccess = nullptr;
    QHash<QString, QLabel*> m_resultLabels;
    QPushButton *btStart = nullptr, *btClose = nullptr, *btBack = nullptr, *btNext = nullptr,
                *btCancel = nullptr;
};
