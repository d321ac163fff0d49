/*
 * Builds the autotuning dialog and keeps its widgets in step with the assistant it owns. The
 * constructor creates all pages one below the other in a single layout, and Sync shows the one
 * that matches the assistant's current panel. Clicks go to the assistant, and its signals come
 * back: Changed runs Sync, ResultsRead runs SyncResults, CloseRequested runs reject. Each show
 * binds the active inverter again, so one dialog object can be opened repeatedly. The parameter
 * view of the results is built on demand and has to be taken down before its inverter disappears.
 */
#include "wizards/ui/frmAsisAutotuning.h"

#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"
#include "drivemodel/HeaderID.h"
#include "drivemodel/InvParam.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "operation/ui/MyFormBoundToInvInfoPanel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The parent owns the label, so callers need not keep the pointer. Word wrap lets the long notes
// follow the window's width.
QLabel* Label(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

QWidget* Panel(QWidget* parent, const char* name) {
    auto* panel = new QWidget(parent);
    panel->setObjectName(QString::fromLatin1(name));
    return panel;
}

} // namespace

// The assistant's arguments are read from m_context, not from the parameter, which has been moved
// from by then. This relies on m_context being declared before m_assistant in the class.
TfrmAsisAutotuning::TfrmAsisAutotuning(TMainServices& services, TContext context, QWidget* parent)
    : QDialog(parent), m_services(services), m_context(std::move(context)),
      m_assistant(services, m_context.Inverters, m_context.Assistant) {
    setObjectName(QStringLiteral("frmAsisAutotuning"));
    setWindowTitle(QStringLiteral("Autotuning"));
    setModal(true);
    resize(801, 600);
    auto* layout = new QVBoxLayout(this);

    m_pnActInv = Panel(this, "pnActInv");
    m_pnActInv->setFixedHeight(25);
    layout->addWidget(m_pnActInv);

    // The method choice.
    m_pn1 = Panel(this, "pn1");
    auto* methods = new QVBoxLayout(m_pn1);
    methods->addWidget(Label(m_pn1, "lbSelectMethod", QStringLiteral("Select the autotuning method:")));
    m_rbWithoutRotation = new QRadioButton(QStringLiteral("Without rotation (H001=1)"), m_pn1);
    m_rbWithoutRotation->setObjectName(QStringLiteral("rbWithoutRotation"));
    // Set before the toggled handlers are connected, so this first choice does not reach the
    // assistant.
    m_rbWithoutRotation->setChecked(true);
    methods->addWidget(m_rbWithoutRotation);
    methods->addWidget(Label(m_pn1, "lbWithoutRotationNote",
                             QStringLiteral("The motor does not rotate; the magnetising current "
                                            "and the inertia are not measured.")));
    m_rbWithRotation = new QRadioButton(QStringLiteral("With rotation (H001=2)"), m_pn1);
    m_rbWithRotation->setObjectName(QStringLiteral("rbWithRotation"));
    methods->addWidget(m_rbWithRotation);
    methods->addWidget(Label(m_pn1, "lbWithRotationNote", QStringLiteral("Connected motor will rotate")));
    m_pnWarnRotation = Panel(m_pn1, "pnWarnRotation");
    auto* warn = new QHBoxLayout(m_pnWarnRotation);
    auto* shape = new QFrame(m_pnWarnRotation);
    shape->setObjectName(QStringLiteral("Shape1"));
    shape->setFrameShape(QFrame::Box);
    auto* shapeLayout = new QHBoxLayout(shape);
    auto* picture = new QLabel(shape);
    picture->setObjectName(QStringLiteral("imWarnRotation"));
    picture->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    shapeLayout->addWidget(picture);
    shapeLayout->addWidget(Label(shape, "lbWarnRotation",
                                 QStringLiteral("The motor shaft will turn during the tuning. "
                                                "Uncouple the load and make sure nobody can be "
                                                "hurt by the rotating machine.")),
                           1);
    warn->addWidget(shape);
    methods->addWidget(m_pnWarnRotation);
    methods->addStretch(1);
    // Every page gets the same stretch of 1. Hidden widgets take no room in the layout, so the
    // visible page fills the space between the inverter panel and the buttons.
    layout->addWidget(m_pn1, 1);

    m_pnPreparation = Panel(this, "pnPreparation");
    (new QVBoxLayout(m_pnPreparation))
        ->addWidget(Label(m_pnPreparation, "lbPreparation", QStringLiteral("Preparation...")));
    layout->addWidget(m_pnPreparation, 1);

    m_pnProgress = Panel(this, "pnProgress");
    auto* progress = new QVBoxLayout(m_pnProgress);
    m_lbProgressTitle = Label(m_pnProgress, "lbProgressTitle", QStringLiteral("Autotuning has started..."));
    progress->addWidget(m_lbProgressTitle);
    m_lbLookToDisplay = Label(m_pnProgress, "lbLookToDisplay",
                              QStringLiteral("Please wait till final result is shown on Inverter's "
                                             "Display, press then what you see:"));
    progress->addWidget(m_lbLookToDisplay);
    auto* observe = new QHBoxLayout;
    m_btObservedSuccess = new QPushButton(QStringLiteral("(Success)"), m_pnProgress);
    m_btObservedSuccess->setObjectName(QStringLiteral("btObservedSuccess"));
    m_btObservedError = new QPushButton(QStringLiteral("(Error)"), m_pnProgress);
    m_btObservedError->setObjectName(QStringLiteral("btObservedError"));
    observe->addWidget(m_btObservedSuccess);
    observe->addWidget(m_btObservedError);
    progress->addLayout(observe);
    progress->addStretch(1);
    layout->addWidget(m_pnProgress, 1);

    m_pnWaitingStopReset = Panel(this, "pnWaitingStopReset");
    (new QVBoxLayout(m_pnWaitingStopReset))
        ->addWidget(Label(m_pnWaitingStopReset, "lbPressStopReset",
                          QStringLiteral("Now press STOP/RESET on Inverter's keypad")));
    layout->addWidget(m_pnWaitingStopReset, 1);

    m_pnATResult = Panel(this, "pnATResult");
    auto* result = new QVBoxLayout(m_pnATResult);
    auto* resultLine = new QHBoxLayout;
    m_imSuccess = new QLabel(m_pnATResult);
    m_imSuccess->setObjectName(QStringLiteral("imSuccess"));
    m_imSuccess->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(32, 32));
    m_imError = new QLabel(m_pnATResult);
    m_imError->setObjectName(QStringLiteral("imError"));
    m_imError->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    m_lbATResult = Label(m_pnATResult, "lbATResult", QString());
    resultLine->addWidget(m_imSuccess);
    resultLine->addWidget(m_imError);
    resultLine->addWidget(m_lbATResult, 1);
    result->addLayout(resultLine);
    m_lbH002Hint = Label(m_pnATResult, "lbH002Hint", QString());
    result->addWidget(m_lbH002Hint);
    m_pnReadOutResults = Panel(m_pnATResult, "pnReadOutResults");
    // The result view is made when the results are read.
    new QVBoxLayout(m_pnReadOutResults);
    result->addWidget(m_pnReadOutResults, 1);
    layout->addWidget(m_pnATResult, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_btStart = new QPushButton(QStringLiteral("Start"), this);
    m_btStart->setObjectName(QStringLiteral("btStart"));
    m_btCancelClose = new QPushButton(QStringLiteral("Cancel"), this);
    m_btCancelClose->setObjectName(QStringLiteral("btCancelClose"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed
    // elsewhere in the window could then trigger one. Start may set a motor turning, so neither of
    // these two takes part in that.
    m_btStart->setAutoDefault(false);
    m_btCancelClose->setAutoDefault(false);
    buttons->addWidget(m_btStart);
    buttons->addWidget(m_btCancelClose);
    layout->addLayout(buttons);

    // A change of method fires toggled on both radio buttons, once with false and once with true.
    // Testing `on` turns that into one call: picking "With rotation" gives false here, which is
    // ignored, and true in the next handler, which calls SetMethod(2).
    connect(m_rbWithoutRotation, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_assistant.SetMethod(1);
    });
    connect(m_rbWithRotation, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_assistant.SetMethod(2);
    });
    connect(m_btStart, &QPushButton::clicked, this, [this] { m_assistant.Start(); });
    connect(m_btObservedSuccess, &QPushButton::clicked, this,
            [this] { m_assistant.Observe(TAsisAutotuning::ObservedSuccess); });
    connect(m_btObservedError, &QPushButton::clicked, this,
            [this] { m_assistant.Observe(TAsisAutotuning::ObservedError); });
    // Adds a trace line for the button, then takes the same way out as the other means of closing.
    connect(m_btCancelClose, &QPushButton::clicked, this, [this] {
        m_services.DebugTrace(QStringLiteral("AsisAutotuning btCancelCloseClick"));
        reject();
    });
    connect(&m_assistant, &TAsisAutotuning::Changed, this, &TfrmAsisAutotuning::Sync);
    connect(&m_assistant, &TAsisAutotuning::ResultsRead, this, &TfrmAsisAutotuning::SyncResults);
    connect(&m_assistant, &TAsisAutotuning::CloseRequested, this, &TfrmAsisAutotuning::reject);

    Sync();
    // Must run before the title is read back below. Sync overwrites the label with ProgressTitle()
    // on each call, so a translation held by the label alone would be lost.
    TranslateStartupForm(this);
    // The progress title as the language file gave it.
    m_assistant.SetProgressTitleBase(m_lbProgressTitle->text());
}

// The grid is a child widget and would be deleted by the QWidget base class, after the members are
// gone. Freeing it here keeps it from outliving the view it paints.
TfrmAsisAutotuning::~TfrmAsisAutotuning() { FreeResultView(); }

void TfrmAsisAutotuning::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Arms reject() again after an earlier close of the same dialog object.
    m_closing = false;
    if (!m_binding)
        m_binding = std::make_unique<TMyFormBoundToInvInfoPanel>(*m_pnActInv, m_context.InProject);
    m_assistant.ResetView();
    TInverter* inv = m_context.ActiveInverter ? m_context.ActiveInverter() : nullptr;
    // The order matters: the class is checked first, then the panel takes the inverter, and the
    // assistant is bound last. If one step refuses, the later ones are not tried and the method is
    // not reset.
    if (inv && TAsisAutotuning::ServesClass(inv->InvClass()) && m_binding->BindInverter(inv)
        && m_assistant.Bind(inv)) {
        // The assistant is set directly because setChecked emits toggled only on a change. If the
        // first radio button is still checked from the last time, the next line tells the
        // assistant nothing.
        m_assistant.DefaultMethod();
        m_rbWithoutRotation->setChecked(true);
    }
    Sync();
}

// Cancel, Escape, the close box and a failure of the run all end here.
void TfrmAsisAutotuning::reject() {
    // Close() runs once per show. Should it raise CloseRequested, that signal leads back here, and
    // m_closing makes the nested call skip straight to QDialog::reject().
    if (isVisible() && !m_closing) {
        m_closing = true;
        m_assistant.Close();
    }
    QDialog::reject();
}

// Rewrites the widgets from the assistant's state and keeps none of its own, so it can be called
// at any time. The five pages are compared with one panel value, so at most one of them is
// visible.
void TfrmAsisAutotuning::Sync() {
    using EPanel = TAsisAutotuning::EPanel;
    const EPanel panel = m_assistant.Panel();
    m_pn1->setVisible(panel == EPanel::Method);
    m_pnPreparation->setVisible(panel == EPanel::Preparation);
    m_pnProgress->setVisible(panel == EPanel::Progress);
    m_pnWaitingStopReset->setVisible(panel == EPanel::WaitingStopReset);
    m_pnATResult->setVisible(panel == EPanel::Result);
    m_pnWarnRotation->setVisible(m_assistant.RotationWarningVisible());
    const bool observe = m_assistant.ObservationVisible();
    m_lbLookToDisplay->setVisible(observe);
    m_btObservedSuccess->setVisible(observe);
    m_btObservedError->setVisible(observe);
    m_lbProgressTitle->setText(m_assistant.ProgressTitle());
    m_btStart->setVisible(m_assistant.StartVisible() && panel == EPanel::Method);
    // Without a bound inverter the method page still appears, with Start greyed out.
    m_btStart->setEnabled(m_assistant.Inverter() != nullptr);
    m_btCancelClose->setText(m_assistant.CancelCloseText());
    // Result 1 alone counts as success. Any other value selects the error icon and hides both the
    // H002 hint and the measured values.
    const bool success = m_assistant.Result() == 1;
    m_imSuccess->setVisible(success);
    m_imError->setVisible(!success);
    m_lbATResult->setText(m_assistant.ResultText());
    m_lbH002Hint->setText(m_assistant.H002Hint());
    m_lbH002Hint->setVisible(success);
    m_pnReadOutResults->setVisible(success && !m_assistant.ResultParams().isEmpty());
    // Comes last because SyncResults tests the visibility that has just been set on the results
    // panel.
    SyncResults();
}

void TfrmAsisAutotuning::SyncResults() {
    const QList<TInvParam*>& params = m_assistant.ResultParams();
    TInverter* inv = m_assistant.Inverter();
    // isVisibleTo(this) tells whether the panel would show if the dialog did, so it also works
    // while the dialog is hidden. It is false as well when the enclosing result page is hidden, so
    // leaving that page frees the view.
    if (!inv || params.isEmpty() || !m_pnReadOutResults->isVisibleTo(this)) {
        FreeResultView();
        return;
    }
    // A preview view of the inverter with its identifiers, names and
    // actual settings, as the other parameter views show them.
    if (!m_resultView || m_resultView->Inverter != inv) {
        // Removes the grid and the Destroying connection that belong to the previous inverter
        // before new ones replace them.
        FreeResultView();
        m_resultView = std::make_unique<TVisualGroup>(
            QList<int>{ehiIdentifier, ehiName, ehiActualValue}, inv, evgPreview, inv->Context().Views());
        m_resultGrid = new TParamGrid(*m_resultView, m_pnReadOutResults);
        m_resultGrid->setObjectName(QStringLiteral("vgReadOutResults"));
        m_resultGrid->setContextMenuPolicy(Qt::NoContextMenu);
        m_pnReadOutResults->layout()->addWidget(m_resultGrid);
        m_resultView->Show(true);
        // Its rows are the inverter's parameters: the view goes with it.
        m_resultInverterGone = connect(inv->Notifier(), &TInverterNotifier::Destroying, this,
                                       [this] { FreeResultView(); });
    }
    // Compares which parameters are listed, not their values. Reading the same parameters again
    // keeps the rows and goes straight to the repaint below.
    if (m_resultView->VisibleParams() != params) {
        m_resultView->Clear();
        m_resultView->BulkAdd = true;
        for (TInvParam* p : params)
            m_resultView->AddParam(p);
        // The flag is cleared before the one Resort that follows the whole batch.
        m_resultView->BulkAdd = false;
        m_resultView->Resort();
    }
    // The read ended: the rows show the fresh values.
    m_resultView->InvalidateView();
}

// May be called repeatedly or with nothing built: disconnecting an empty connection, deleting
// nullptr and resetting an empty pointer all do nothing. The Destroying handler, the destructor
// and SyncResults rely on that.
void TfrmAsisAutotuning::FreeResultView() {
    disconnect(m_resultInverterGone);
    // The grid goes first: it paints the view.
    delete m_resultGrid;
    m_resultGrid = nullptr;
    // The inverter may itself be in destruction when its Destroying signal led here, so the view
    // is detached from it before it is destroyed.
    if (m_resultView)
        m_resultView->Inverter = nullptr;
    m_resultView.reset();
}
