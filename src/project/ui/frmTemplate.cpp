/*
 * Runs a tool window that shows one template at a time and lets the user edit, convert, save or
 * attach it. The template is either owned by the window (m_own) or lives elsewhere, and
 * SetTemplate is where the shown one changes: it rebuilds the grid and calls RefreshState, which
 * fills the labels and ends in UpdateActions. Opening runs through a pending path and a posted
 * event, so that showEvent can set the target inverter first. An attached template is handed over
 * by attachShown, and closing returns the window to the host's active template.
 */
#include "project/ui/frmTemplate.h"
#include "ui_frmTemplate.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/PrivateMessages.h"
#include "common/QvError.h"
#include "common/Settings.h"
#include "common/WindowPlacement.h"
#include "common/ui/LayoutUtils.h"
#include "drivemodel/InvClasses.h"
#include "inverter/InvMetaInfo.h"
#include "inverter/Inverter.h"
#include "project/ProjectAsTemplate.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "project/ui/ParamRowsDrag.h"
#include "project/ui/frmSelectParameter.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "common/ui/TranslateForm.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

const QString TemplateFileFilter = QStringLiteral("Template file (*.ptm)");
const QString OpenProjectAsTemplateCaption = QStringLiteral("Open Project As Template...");
// The folder templates were last saved to.
// The description panel's width when none worth keeping was remembered.
constexpr int DefaultDescriptionWidth = 170;
// The limit for both remembering and restoring a width: 99 counts as not worth keeping and opens
// at 170, while 100 is kept.
constexpr int MinDescriptionWidth = 100;

// The closed description panel's header: its caption turned by 90 degrees.
class TRotatedCaption : public QWidget {
public:
    explicit TRotatedCaption(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("lbDescrRotated"));
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    void SetText(const QString& text) {
        m_text = text;
        updateGeometry();
        update();
    }
    const QString& Text() const { return m_text; }
    // Width and height swap roles because the text runs upwards. With a font height of 16 and a
    // text 80 wide the hint is 22 by 92, which leaves 6 pixels at either end of the text.
    QSize sizeHint() const override {
        const QFontMetrics fm(font());
        return {fm.height() + 6, fm.horizontalAdvance(m_text) + 12};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        // Read from bottom to top, as a closed side panel's caption is.
        p.translate(0, height());
        // After this turn x runs up the widget and y runs to the right, so the drawing position
        // below is given as distance from the bottom, then distance from the left edge.
        p.rotate(-90);
        const QFontMetrics fm(font());
        // Centres the glyphs across the strip: with width 22, ascent 13 and descent 3 the baseline
        // lies at 16, so the text covers 3 to 19 and leaves 3 pixels on both sides.
        p.drawText(QPoint(6, (width() + fm.ascent() - fm.descent()) / 2), m_text);
    }

private:
    QString m_text;
};

// Two identities match when class, region and label agree. Two invalid labels count as equal
// whatever their values hold, but a valid one does not match an invalid one.
bool SameModel(const TInvMetaInfo& a, const TInvMetaInfo& b) {
    return a.InvClass == b.InvClass && a.Region == b.Region &&
           a.LabelValue.Valid == b.LabelValue.Valid &&
           (!a.LabelValue.Valid || a.LabelValue.Value == b.LabelValue.Value);
}

} // namespace

TfrmTemplate::TfrmTemplate(TMainServices& services, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ui(new Ui::frmTemplate),
      m_services(services) {
    ui->setupUi(this);

    m_acRemoveParam = new QAction(QStringLiteral("Remove Parameter"), this);
    m_acRemoveParam->setObjectName(QStringLiteral("acRemoveParam"));
    m_acRemoveParam->setShortcut(QKeySequence(Qt::Key_Delete));
    // Delete works wherever the focus is inside this window. UpdateActions disables the action
    // unless the grid has the focus, which leaves the key to the text fields while the user types
    // there.
    m_acRemoveParam->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(m_acRemoveParam);
    ui->tbRemoveParam->setDefaultAction(m_acRemoveParam);
    connect(m_acRemoveParam, &QAction::triggered, this, [this] { RemoveParameters(); });

    m_acCompare = new QAction(QStringLiteral("Compare"), this);
    m_acCompare->setObjectName(QStringLiteral("acCompare"));
    m_acCompare->setCheckable(true);
    ui->tbCompare->setDefaultAction(m_acCompare);
    // The toggled signal also fires when code changes the check mark, so code that only wants to
    // synchronise the button has to block the action's signals first.
    connect(m_acCompare, &QAction::toggled, this, [this](bool on) { SetCompare(on); });

    m_saveMenu = new QMenu(this);
    m_saveMenu->setObjectName(QStringLiteral("pmSaveCMDs"));
    m_acSaveToFile = m_saveMenu->addAction(QStringLiteral("Save to file..."));
    m_acSaveToFile->setObjectName(QStringLiteral("acSaveToFile"));
    m_acSaveToProject = m_saveMenu->addAction(QStringLiteral("Save to Project"));
    m_acSaveToProject->setObjectName(QStringLiteral("acSaveToProject"));
    ui->tbSaveCMDs->setMenu(m_saveMenu);
    connect(m_acSaveToFile, &QAction::triggered, this, [this] { SaveToFileAsked(); });
    connect(m_acSaveToProject, &QAction::triggered, this, [this] { SaveToProject(); });

    connect(ui->tbAddParam, &QToolButton::clicked, this, [this] { AddParameters(); });
    connect(ui->tbApply, &QToolButton::clicked, this, [this] { ApplyTemplate(); });
    connect(ui->tbClose, &QToolButton::clicked, this, &QWidget::close);
    connect(ui->btConvertClass, &QPushButton::clicked, this, [this] { ConvertClass(); });
    connect(ui->btRename, &QToolButton::clicked, this, [this] { StartRename(); });
    // The clicked signal comes from the user's click and not from setChecked, so ShowDescription
    // can set the button itself without being called again.
    connect(ui->btShowDescr, &QToolButton::clicked, this, [this](bool open) { ShowDescription(open); });
    // Enter emits returnPressed before editingFinished. The first ends the renaming with the new
    // name, and the second then finds m_renaming cleared and does nothing; losing the focus emits
    // the second alone and drops the typed text.
    connect(ui->edRename, &QLineEdit::returnPressed, this, [this] { EndRename(true); });
    connect(ui->edRename, &QLineEdit::editingFinished, this, [this] { EndRename(false); });
    connect(ui->edRename, &QLineEdit::textEdited, this, [this](const QString& text) {
        // An attached template's new name shows in the frame while it is typed.
        if (m_template && m_template->Attached)
            emit NameTyped(m_template, text);
    });
    // Lets eventFilter see Escape before the line edit does, so that the key ends the renaming
    // instead of closing the window.
    ui->edRename->installEventFilter(this);
    ui->lbTargetInvCaption->installEventFilter(this);

    m_rotatedCaption = new TRotatedCaption(ui->pnDescription);
    ui->layDescription->addWidget(m_rotatedCaption);
    m_rotatedCaption->hide();

    // The focus decides whether rows can be removed.
    connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });

    // A replaceable chooser: AddParameters calls whatever is stored here and takes an empty list
    // as "nothing chosen". The dialog's fields have to be set before exec, because its tree is
    // filled when it is shown.
    ChooseParams = [this](TInverter* inverter) {
        TfrmSelectParameter dialog(nullptr, this);
        dialog.Inverter = inverter;
        dialog.ReadWriteOnly = false;
        // The list is returned by value, since the dialog and its result end with this call.
        return dialog.exec() == QDialog::Accepted ? dialog.Result() : QList<TInvParam*>();
    };

    TranslateStartupForm(this);
    RefreshState();
}

TfrmTemplate::~TfrmTemplate() {
    // QWidget's destructor, which runs after this one, moves the focus away
    // from the children: the application's signal must not reach the part
    // of the window that is gone by then.
    disconnect(qApp, nullptr, this, nullptr);
    dropGrid();
    if (m_template)
        disconnect(m_template->Notifier(), nullptr, this, nullptr);
    // Cleared before the owned template is freed, so that nothing called during the freeing finds
    // a pointer to it.
    m_template = nullptr;
    m_own.reset();
}

// Has to run before the shown template is changed or freed. It can be called without a grid, as
// deleting a null pointer does nothing.
void TfrmTemplate::dropGrid() {
    // The grid refers to the template's view: it goes first. It is out of
    // reach before it is deleted: the focus leaving it calls UpdateActions.
    m_gridViewport = nullptr;
    delete std::exchange(m_grid, nullptr);
}

// Makes templ the shown template, or empties the window for nullptr. An owned template that is not
// templ is freed here, so a caller who wants to keep it must take it out of m_own first.
void TfrmTemplate::SetTemplate(TTemplate* templ) {
    // The same template with its grid in place needs fresh labels only; rebuilding would lose the
    // grid's scroll position and selection state.
    if (templ == m_template && m_grid) {
        RefreshState();
        return;
    }
    dropGrid();
    if (m_template) {
        disconnect(m_template->Notifier(), nullptr, this, nullptr);
        if (m_template->CompareOn())
            m_template->SetCompare(false);
    }
    // The old owned template goes after its grid is deleted and its signal disconnected. When
    // templ is the owned one itself, as after a failed conversion, it stays.
    if (m_own && m_own.get() != templ)
        m_own.reset();
    m_template = templ;
    if (templ) {
        // A template freed elsewhere leaves the window before its view goes.
        connect(templ->Notifier(), &TTemplateNotifier::Freeing, this, [this](TTemplate* freed) {
            // The window frees its own template itself and handles that in order, so this reaction
            // is for templates owned elsewhere.
            if (freed == m_template && freed != m_own.get())
                SetTemplate(nullptr);
        });
        TVisualGroup* view = templ->View();
        m_grid = new TParamGrid(*view, ui->pnVGHolder);
        ui->pnVGHolder->layout()->addWidget(m_grid);
        m_grid->ApplyColumnWidths();
        m_grid->show();
        // Rows of the inverter's views dragged onto the grid join the template.
        m_grid->setAcceptDrops(true);
        // A scroll area receives drag and drop events on its viewport and not on the widget
        // itself, so the filter has to sit there.
        m_grid->viewport()->installEventFilter(this);
        m_gridViewport = m_grid->viewport();
        TParamGridModel* model = view->Model();
        // The grid is the context object of these connections, so they end with it. The model
        // belongs to the template's view and may live on after the grid is gone.
        connect(model, &QAbstractItemModel::dataChanged, m_grid, [this] { UpdateActions(); });
        connect(model, &QAbstractItemModel::rowsInserted, m_grid, [this] { UpdateActions(); });
        connect(model, &QAbstractItemModel::rowsRemoved, m_grid, [this] { UpdateActions(); });
        if (QItemSelectionModel* selection = m_grid->selectionModel())
            connect(selection, &QItemSelectionModel::selectionChanged, m_grid, [this] { UpdateActions(); });
    }
    RefreshState();
}

void TfrmTemplate::ShowTemplate(TTemplate* templ) {
    SetTemplate(templ);
    show();
    raise();
}

// Takes ownership of templ and shows it; the template owned before is freed.
void TfrmTemplate::ShowOwnTemplate(std::unique_ptr<TTemplate> templ, const QString& path) {
    // The raw pointer is taken now because templ is empty after the move below.
    TTemplate* shown = templ.get();
    if (shown && shown->OwnsConversionInverter() && m_host)
        shown->Inverter()->UseParamSwitches(m_host->ParamSwitches());
    // Detaches and frees the previous owned template before m_own is overwritten; otherwise the
    // grid would still refer to the view of a deleted template.
    SetTemplate(nullptr);
    m_own = std::move(templ);
    // Set before SetTemplate, since RefreshState builds the file name label and the window title
    // from it.
    m_path = path;
    SetTemplate(shown);
}

// Gives the owned template away, or returns null when the shown one is not owned. m_template keeps
// pointing at it, so whoever receives it must keep it alive or hand it back while the window still
// shows it.
std::unique_ptr<TTemplate> TfrmTemplate::releaseOwn() {
    if (!m_own || m_own.get() != m_template)
        return nullptr;
    return std::move(m_own);
}

// --- Opening files -----------------------------------------------------------

bool TfrmTemplate::OpenTemplateFile(const QString& path, TInverter* target) {
    TMainServices& main = m_services;
    // The target is remembered even when opening fails; later conversions and checkDefinitionFile
    // use it.
    m_target = target;
    TIniLikeFileEngine engine;
    const QString failed = GetMLText(mlFailedOpenTemplateFile) + QLatin1Char(' ') + path;
    if (!engine.LoadFromFile(path)) {
        // A missing or empty file leaves no reason of its own.
        main.ShowStatusMsg(engine.LastError().isEmpty() ? failed : engine.LastError(), 1, 4);
        return false;
    }
    std::unique_ptr<TTemplate> templ;
    TInvMetaInfo stored;
    try {
        templ = ReadTemplateUnconverted(engine, target, 1, m_services, false,
                                        m_host ? m_host->IdfFolders() : TIdfFolders(),
                                        m_host ? m_host->TroubleReport() : nullptr);
        if (!templ) {
            main.ShowStatusMsg(failed, 1, 4);
            return false;
        }
        // Copied before the conversion, which may replace the template and its identity. The
        // definition file check needs the identity as it was read from the file.
        stored = templ->MetaInfo;
        if (target) {
            templ = ConvertTemplateClass(std::move(templ), target, 1, m_services);
            if (!templ)
                return false; // the conversion was cancelled
        }
    } catch (const EQvError& e) {
        main.ShowStatusMsg(e.message(), 1, 4);
        return false;
    }
    templ->TOrgFName = path; // with its folder, as a saved one keeps it
    // Reading and converting do not count as edits, so closing right after opening asks nothing.
    templ->Modified = false;
    checkDefinitionFile(stored);
    // Only here is the shown template replaced; the returns above leave it in place.
    ShowOwnTemplate(std::move(templ), path);
    return true;
}

// Reports a template of the same model as the target that was made with another definition file.
// It stays silent without a target, for a different model, and for names that differ in case only,
// such as "A.idf" and "a.idf".
void TfrmTemplate::checkDefinitionFile(const TInvMetaInfo& stored) {
    if (!m_target)
        return;
    TInvMetaInfo target;
    target.ReadFromInverter(m_target);
    if (!SameModel(stored, target) ||
        stored.IdfFile.compare(target.IdfFile, Qt::CaseInsensitive) == 0)
        return;
    m_services.ShowStatusMsg(
        QStringLiteral(
            "Silent Warning: Opend template is same type, but the ParentIDF is different: ") +
            stored.IdfFile + QStringLiteral("(Temp.) <> ") + m_target->IdfFileName +
            QStringLiteral("(Inv.)"),
        1);
}

// Asks for a template file to be opened once control is back in the event loop. A visible window
// gets no show event, so the request is posted here; a hidden one is shown, and showEvent posts it
// after setting the target.
void TfrmTemplate::OpenTemplateFile(const QString& path) {
    m_pendingPath = path;
    m_pendingTemplate = true;
    m_pendingProject = false;
    if (isVisible())
        QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_TEMPLOPENFILE));
    else
        show();
}

// Works as OpenTemplateFile does, with the project event. The two flags exclude each other, so the
// latest request decides what showEvent opens.
void TfrmTemplate::OpenProjectAsTemplate(const QString& path) {
    m_pendingPath = path;
    m_pendingTemplate = false;
    m_pendingProject = true;
    if (isVisible())
        QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_TEMPLOPENPROJECT));
    else
        show();
}

// Empties the window before loading, so a file that cannot be opened leaves it without a template
// instead of showing the previous one.
void TfrmTemplate::OpenPendingTemplate() {
    const QString path = m_pendingPath;
    m_pendingPath.clear();
    SetTemplate(nullptr);
    OpenTemplateFile(path, m_target);
}

int TfrmTemplate::LoadProjectAsTemplate(const QString& path, std::unique_ptr<TTemplate>& templ) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on every way out, including an exception from the loading.
    const auto restore = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    return TProjectAsTemplate::Load(path, OpenProjectAsTemplateCaption, templ, m_services,
                                    m_host ? m_host->IdfFolders() : TIdfFolders(),
                                    m_host ? m_host->TroubleReport() : nullptr);
}

void TfrmTemplate::OpenPendingProject() {
    const QString path = m_pendingPath;
    m_pendingPath.clear();
    SetTemplate(nullptr);
    std::unique_ptr<TTemplate> templ;
    // Starts as a failure, so that only an explicit result from the loader counts as loaded.
    int result = TProjectAsTemplate::Failed;
    try {
        result = LoadProjectAsTemplate(path, templ);
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 4);
        return;
    }
    // Cancelling closes the window, whereas a failed load leaves it open and empty.
    if (result == TProjectAsTemplate::Cancelled) {
        close();
        return;
    }
    if (result != TProjectAsTemplate::Loaded || !templ)
        return;
    templ->TOrgFName = path;
    templ->TName = ExtractFileBaseName(path);
    // A copy and not a reference, because the conversion below takes the template away.
    const TInvMetaInfo stored = templ->MetaInfo;
    if (m_target) {
        try {
            templ = ConvertTemplateClass(std::move(templ), m_target, 1, m_services);
        } catch (const EQvError& e) {
            m_services.ShowStatusMsg(e.message(), 1, 4);
            // Brings an error onto the same path as a cancelled conversion: no template is left,
            // and the window closes.
            templ.reset();
        }
        if (!templ) {
            close(); // the conversion was cancelled
            return;
        }
        templ->Modified = false;
    }
    checkDefinitionFile(stored);
    ShowOwnTemplate(std::move(templ), path);
}

// --- State -------------------------------------------------------------------

void TfrmTemplate::RefreshState() {
    // Brings all labels, buttons and the title in line with the shown template. It also ends a
    // running comparison, so callers that change rows need not do that themselves.
    TTemplate* t = m_template;
    if (!t) {
        for (QLabel* label : {ui->lbTemplateclass, ui->lbTemplateprops, ui->lbTargetInv,
                              ui->lbTmplName, ui->lbFileName, ui->lbChangesApplied})
            label->clear();
        ui->memDescription->clear();
        ui->lbFileName->hide();
        ui->lbCFileName->hide();
        ui->lbChangesApplied->hide();
        setWindowTitle(GetMLText(mlTemplWndCapt));
        for (QWidget* w : {static_cast<QWidget*>(ui->tbAddParam), static_cast<QWidget*>(ui->btRename),
                           static_cast<QWidget*>(ui->btShowDescr),
                           static_cast<QWidget*>(ui->btConvertClass)})
            w->setEnabled(false);
        m_shownModified = false;
        UpdateActions();
        return;
    }
    const TInvMetaInfo& id = t->MetaInfo;
    if (m_acCompare->isChecked()) {
        // Without the block, unchecking would call SetCompare through the toggled signal; the
        // comparison is switched off directly below.
        const QSignalBlocker block(m_acCompare);
        m_acCompare->setChecked(false);
    }
    if (t->CompareOn())
        t->SetCompare(false);
    ui->lbTemplateclass->setText(InvClassName(id.InvClass));
    ui->lbTemplateprops->setText(InvRegionName(id.Region) + QStringLiteral(", ") + id.LabelText +
                                 QStringLiteral(", ") + QString::number(t->RowCount()));
    // The path of the opened or saved file goes before the name kept in the template; the folder
    // is cut off, so "/data/a.ptm" shows as "a.ptm".
    const QString fileName = QFileInfo(m_path.isEmpty() ? t->TOrgFName : m_path).fileName();
    ui->lbFileName->setText(fileName);
    ui->lbFileName->setVisible(!t->Attached);
    ui->lbCFileName->setVisible(!t->Attached);
    ui->lbTargetInv->setText(t->Inverter() ? t->Inverter()->GetDescriptiveName() : QString());
    ui->lbTmplName->setText(t->TName);
    ui->memDescription->setPlainText(t->Description.join(QLatin1Char('\n')));
    // A hidden window is left alone here, and showEvent does this for a template already set. An
    // attached template gets back its remembered panel state, any other opens the panel when it
    // has a description.
    if (isVisible())
        ShowDescription(t->Attached ? t->DescriptionShown : !t->Description.isEmpty());
    ui->tbAddParam->setEnabled(true);
    ui->btRename->setEnabled(true);
    ui->btShowDescr->setEnabled(true);
    // Conversion replaces the template object, so it is offered for an owned one only, and only
    // when it differs from its inverter or carries a conversion inverter of its own.
    ui->btConvertClass->setEnabled(OwnsTemplate() &&
                                   (t->DiffersFromInverter() || t->OwnsConversionInverter()));
    ui->lbChangesApplied->show();
    // Uses the view if there is one, so that a refresh does not create it.
    if (TVisualGroup* view = t->ViewIfMade())
        view->Resort();
    m_shownModified = !t->Modified; // the mark is renewed by the action update
    UpdateActions();
}

// Sets what can be done now, from the rows, the grid's focus and the selection. It is called on
// focus, selection and model changes, so it has to cope with a window that has no template or
// grid.
void TfrmTemplate::UpdateActions() {
    TTemplate* t = m_template;
    if (!t) {
        for (QAction* a : {m_acRemoveParam, m_acCompare, m_acSaveToFile, m_acSaveToProject})
            a->setEnabled(false);
        ui->tbApply->setEnabled(false);
        ui->tbSaveCMDs->setEnabled(false);
        return;
    }
    const bool hasRows = t->RowCount() > 0;
    m_acRemoveParam->setEnabled(m_grid && m_grid->GridHasFocus() &&
                                !t->View()->SelectedEntries().isEmpty());
    ui->tbApply->setEnabled(hasRows);
    ui->tbSaveCMDs->setEnabled(hasRows);
    m_acSaveToFile->setEnabled(hasRows);
    // An attached template already belongs to an inverter and cannot be stored a second time.
    m_acSaveToProject->setEnabled(hasRows && !t->Attached);
    m_acCompare->setEnabled(hasRows && t->Inverter());
    // The title and the change mark are rewritten only when the flag differs from the one shown.
    // RefreshState forces this by storing the opposite: for an unmodified template it stores true,
    // which differs from false here.
    if (t->Modified == m_shownModified)
        return;
    m_shownModified = t->Modified;
    QString caption;
    // An attached template is titled by inverter and name, as in "Inverter1.Setup", without a
    // star; a free one by its file name, with a star in front while modified.
    if (t->Attached && t->AttachedTo()) {
        caption = t->AttachedTo()->GetDisplayName() + QLatin1Char('.') + t->TName;
    } else {
        const QString fileName = QFileInfo(m_path.isEmpty() ? t->TOrgFName : m_path).fileName();
        caption = (t->Modified ? QStringLiteral("*") : QString()) + GetMLText(mlTemplWndCapt) +
                  QLatin1Char(' ') + fileName;
    }
    setWindowTitle(caption);
    ui->lbChangesApplied->setText(t->Modified ? QStringLiteral("*") + GetMLText(mlTemplChangedIndic)
                                              : QString());
}

// --- Commands ----------------------------------------------------------------

void TfrmTemplate::AddParameters() {
    TTemplate* t = m_template;
    if (!t || !ChooseParams)
        return;
    // The target inverter goes before the template's own. A cancelled choice arrives as an empty
    // list.
    const QList<TInvParam*> chosen = ChooseParams(m_target ? m_target : t->Inverter());
    if (chosen.isEmpty())
        return;
    addParams(chosen);
}

// Shared by the chooser and by drag and drop. The added rows become the new selection, and the
// view scrolls to the first of them. The caller must make sure that a template is shown.
void TfrmTemplate::addParams(const QList<TInvParam*>& chosen) {
    TTemplate* t = m_template;
    TVisualGroup* view = t->View();
    view->UnselectAll();
    TVGroupEntry* first = nullptr;
    for (TInvParam* p : chosen) {
        // A parameter that yields no row is skipped and does not mark the template as modified.
        TTemplateData* row = t->AddParam(0, p);
        if (!row)
            continue;
        t->Modified = true;
        if (TVGroupEntry* entry = view->FindTemplateRow(row)) {
            view->SelectEntry(entry);
            if (!first)
                first = entry;
        }
    }
    t->NoteStoredRowsEdited();
    // Sorting moves entries, so it comes before scrolling to the first one.
    view->Resort();
    if (first)
        view->ScrollToEntry(first);
    view->BringToFront();
    RefreshState();
}

void TfrmTemplate::RemoveParameters() {
    TTemplate* t = m_template;
    if (!t || !m_grid || !m_grid->GridHasFocus())
        return;
    // The rows are collected before any is removed, so that the selection is not changed while it
    // is being walked.
    QList<TTemplateData*> rows;
    for (const TVGroupEntry* entry : t->View()->SelectedEntries())
        if (entry->TemplateRow)
            rows << entry->TemplateRow;
    if (rows.isEmpty())
        return;
    t->RemoveParams(rows, &m_services);
    RefreshState();
}

// Copies the text box into the template. Edits stay in the box until this is called, so it has to
// run before saving and before another template is shown.
void TfrmTemplate::takeDescription() {
    if (m_template)
        m_template->Description = descriptionLines();
}

QStringList TfrmTemplate::descriptionLines() const {
    QStringList lines = ui->memDescription->toPlainText().split(QLatin1Char('\n'));
    // Splitting an empty text gives one empty line, which is turned into no lines at all.
    // Otherwise an empty description would count as present and open the panel. A text "a" with a
    // line break after it keeps both its lines.
    if (lines.size() == 1 && lines.front().isEmpty())
        lines.clear();
    return lines;
}

bool TfrmTemplate::ApplyTemplate() { return attachShown(ETemplateAttach::Apply); }

bool TfrmTemplate::SaveToProject() { return attachShown(ETemplateAttach::Store); }

// The common path of applying and storing: check for a refusal, ask if applying, hand the template
// over, then close the window.
bool TfrmTemplate::attachShown(ETemplateAttach mode) {
    TTemplate* t = m_template;
    RTemplateAttach attach{mode, t, m_target, {}};
    switch (TemplateAttachRefusal(attach)) {
    case ETemplateAttachRefusal::None:
        break;
    // Both mismatches give the same message, while the two cases after them end without one.
    case ETemplateAttachRefusal::Identity:
    case ETemplateAttachRefusal::OtherInverter:
        m_services.ShowStatusMsg(GetMLText(mlTemplMatchClass), 0, 3);
        return false;
    case ETemplateAttachRefusal::AlreadyAttached:
    case ETemplateAttachRefusal::Nothing:
        return false;
    }
    if (mode == ETemplateAttach::Apply) {
        const QString name = t->Inverter() ? t->Inverter()->Name() : QString();
        if (m_services.MsgBox(FormatMLText(mlTemplApplyToInv, {name}), GetMLText(mlDlgInformation),
                              MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
            return false;
    }
    // Taken straight from the text box, because the template's own description may be older than
    // what the user typed.
    attach.Description = descriptionLines();
    // An owned template is moved into the call, and one that is not owned goes as null. What comes
    // back belongs to the window again. The template must survive the call on either side, as it
    // is still shown and used below.
    if (std::unique_ptr<TTemplate> back = AttachTemplate(attach, releaseOwn(), m_host, m_services))
        m_own = std::move(back);
    // Has to come before close(), which may switch to the host's active template and thereby free
    // t if the window owns it.
    emit TemplateInfoChanged(t);
    close();
    return true;
}

// Converts the owned template to the target inverter and shows the result under the same path.
// Returns false when there is nothing to convert or no converted template results.
bool TfrmTemplate::ConvertClass() {
    if (!m_target || !OwnsTemplate())
        return false;
    // The grid, the signal and the comparison are taken off first, since the conversion may change
    // or consume the template they refer to.
    dropGrid();
    disconnect(m_template->Notifier(), nullptr, this, nullptr);
    if (m_template->CompareOn())
        m_template->SetCompare(false);
    m_template = nullptr;
    std::unique_ptr<TTemplate> source = std::move(m_own);
    std::unique_ptr<TTemplate> converted;
    try {
        // Here the source pointer itself is passed and not moved, so that the template can be put
        // back when the user cancels or an error is thrown.
        converted = ConvertTemplateClass(source, m_target, 1, m_services);
    } catch (const EQvError& e) {
        m_services.ShowStatusMsg(e.message(), 1, 4);
    }
    if (!converted) {
        m_own = std::move(source);
        SetTemplate(m_own.get());
        return false;
    }
    // Unlike a conversion while opening, this one counts as an edit, so closing asks whether to
    // save.
    converted->Modified = true;
    ShowOwnTemplate(std::move(converted), m_path);
    return true;
}

bool TfrmTemplate::SaveToFileAsked() {
    if (!m_template)
        return false;
    // Only the last extension is dropped: "pump.v2.ptm" suggests "pump.v2".
    const QString base = MakeValidFileName(
        QFileInfo(m_path.isEmpty() ? m_template->TOrgFName : m_path).completeBaseName());
    TSettings* settings = m_host ? m_host->Settings() : nullptr;
    QString folder = settings ? settings->Option(TOptionKey::LastTemplateFolder).toString() : QString();
    // A stored "0" counts as not set, like an empty value. The folder of the current file is used
    // then, or the home folder if there is no file yet.
    if (folder.isEmpty() || folder == QLatin1String("0"))
        folder = m_path.isEmpty() ? QDir::homePath() : QFileInfo(m_path).absolutePath();
    const QString path = m_services.AskSaveFileName(
        QStringLiteral("Save Template"), folder + QLatin1Char('/') + base + QStringLiteral(".ptm"),
        TemplateFileFilter);
    if (path.isEmpty())
        return false;
    // The folder is remembered as soon as it is chosen, even if writing the file then fails.
    if (settings)
        settings->SetOption(TOptionKey::LastTemplateFolder, QFileInfo(path).absolutePath());
    takeDescription();
    return SaveToFile(path);
}

// Writes the template as it is and does not read the text box; SaveToFileAsked takes the
// description first. The path changes only after a successful save.
bool TfrmTemplate::SaveToFile(const QString& path) {
    if (!m_template)
        return false;
    QString error;
    if (!m_template->SaveToFile(path, error)) {
        // The old file stays; the template keeps its changes to save again.
        m_services.ShowErrorBox(error);
        m_template->Modified = true;
        UpdateActions();
        return false;
    }
    m_path = path;
    RefreshState();
    return true;
}

// Switches the comparison with the inverter and returns the count that the template reports.
// Without a template or inverter it returns 0 and changes nothing.
int TfrmTemplate::SetCompare(bool on) {
    if (!m_template || !m_template->Inverter())
        return 0;
    if (m_acCompare->isChecked() != on) {
        // When called from code, the button follows without its signal, which would otherwise call
        // this method a second time.
        const QSignalBlocker block(m_acCompare);
        m_acCompare->setChecked(on);
    }
    const int differing = m_template->SetCompare(on);
    if (m_grid)
        m_grid->ApplyColumnWidths();
    return differing;
}

bool TfrmTemplate::DescriptionOpen() const { return ui->btShowDescr->isChecked(); }

void TfrmTemplate::ShowDescription(bool open) {
    TTemplate* t = m_template;
    // Read before anything is shown or hidden: it tells below whether the panel's present width is
    // that of an open panel.
    const bool wasOpen = ui->memDescription->isVisible() || ui->lbDescrHeader->isVisible();
    if (ui->btShowDescr->isChecked() != open)
        ui->btShowDescr->setChecked(open);
    ui->btShowDescr->setArrowType(open ? Qt::RightArrow : Qt::LeftArrow);
    QSplitterHandle* handle = ui->spDescription->handle(1);
    if (open) {
        // A stored width of 60 is too small and becomes 170. In a window 400 wide, a stored 380 is
        // cut to 350, so that 50 pixels remain for the grid.
        int width = t ? t->DescriptionWidth : 0;
        if (width < MinDescriptionWidth)
            width = DefaultDescriptionWidth;
        width = std::min(width, this->width() - 50);
        ui->lbDescrHeader->setText(QLatin1Char(' ') + GetMLText(mlTemplDescCaption));
        ui->lbDescrHeader->show();
        ui->memDescription->show();
        m_rotatedCaption->hide();
        // Lifts the fixed width set when the panel was closed; without this the splitter could not
        // widen it.
        ui->pnDescription->setMinimumWidth(0);
        ui->pnDescription->setMaximumWidth(QWIDGETSIZE_MAX);
        if (handle)
            handle->setEnabled(true);
        const int total = ui->spDescription->width();
        // The grid gets the rest: a splitter 396 wide with a panel of 170 gives 226 and 170.
        ui->spDescription->setSizes({std::max(0, total - width), width});
        ui->memDescription->setFocus();
    } else {
        // The width is remembered only on a change from open to closed. Closing a closed panel
        // again would otherwise store the width of the narrow strip.
        if (t && wasOpen && ui->pnDescription->width() >= MinDescriptionWidth)
            t->DescriptionWidth = ui->pnDescription->width();
        ui->lbDescrHeader->hide();
        ui->memDescription->hide();
        static_cast<TRotatedCaption*>(m_rotatedCaption)->SetText(GetMLText(mlTemplDescCaption));
        m_rotatedCaption->show();
        const int narrow = ui->btShowDescr->sizeHint().width() + 4;
        // The strip is just wide enough for the button that opens the panel again, and the
        // disabled handle keeps the user from dragging it.
        ui->pnDescription->setFixedWidth(narrow);
        if (handle)
            handle->setEnabled(false);
    }
    if (t)
        t->DescriptionShown = open;
}

void TfrmTemplate::StartRename() {
    if (!m_template)
        return;
    m_renaming = true;
    ui->edRename->setText(m_template->TName);
    ui->lbTmplName->hide();
    ui->edRename->show();
    ui->edRename->selectAll();
    ui->edRename->setFocus();
}

// Ends the renaming, with the new name only if accept is set. It can be called at any time, as it
// does nothing when no renaming is running.
void TfrmTemplate::EndRename(bool accept) {
    if (!m_renaming)
        return;
    // Cleared before the field is hidden: hiding takes the focus away, which emits editingFinished
    // and calls this method again.
    m_renaming = false;
    ui->edRename->hide();
    ui->lbTmplName->show();
    if (accept && m_template) {
        // The node of a template stored with an inverter follows.
        m_template->Rename(ui->edRename->text());
        // Shows the name the template really has after the call and not the text typed.
        ui->lbTmplName->setText(m_template->TName);
        UpdateActions();
    }
    // The frame shows the name the template has now (typing may have shown
    // another).
    if (m_template)
        emit TemplateInfoChanged(m_template);
}

// Returns whether closing may go on. It asks only for a modified template that has rows and is not
// attached.
bool TfrmTemplate::AskSaveBeforeClose() {
    TTemplate* t = m_template;
    if (!t || t->Attached || !t->Modified || t->RowCount() == 0)
        return true;
    const int answer = m_services.MsgBox(GetMLText(mlTemplNotSaved), GetMLText(mlDlgInformation),
                                         MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO)
        return true;
    SaveToFileAsked();
    // The flag decides, not the return value: a cancelled file dialog or a failed save leaves the
    // template modified, and the window stays open.
    return !t->Modified;
}

void TfrmTemplate::PlaceBesideTree() {
    if (!m_host)
        return;
    // Right of the main window's project tree, its top level with the top of
    // the main window's work area (below its menu and tool bars, which stay
    // free), wholly on the screen. A window placed before its frame is known
    // gets that position for its client area.
    QPoint place(m_host->TreeWidth() + 100, y());
    if (const QWidget* main = parentWidget() ? parentWidget()->window() : nullptr) {
        // With a tree 250 wide and the main window's left edge at 100, the window starts at 100 +
        // 250 + 100 = 450.
        place.rx() += main->geometry().left();
        const auto* mainWindow = qobject_cast<const QMainWindow*>(main);
        const QWidget* work = mainWindow ? mainWindow->centralWidget() : nullptr;
        place.setY(work ? work->mapToGlobal(QPoint(0, 0)).y() : main->geometry().top());
    }
    QRect wanted(place, size());
    TMonitorInfo screen;
    if (GetMonitorInfoForRect(wanted, screen))
        wanted = FitToWorkArea(wanted, screen.WorkArea);
    move(wanted.topLeft());
}

// --- Events ------------------------------------------------------------------

bool TfrmTemplate::event(QEvent* event) {
    const QEvent::Type type = event->type();
    // These events are posted, so the work runs from the event loop and not inside the call or
    // show event that asked for it.
    if (type == WM_MYMSG_TEMPLOPENFILE) {
        OpenPendingTemplate();
        return true;
    }
    if (type == WM_MYMSG_TEMPLOPENPROJECT) {
        OpenPendingProject();
        return true;
    }
    if (type == WM_MYMSG_TEMPLPLACEWINDOW) {
        PlaceBesideTree();
        return true;
    }
    return QWidget::event(event);
}

void TfrmTemplate::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_firstShow) {
        m_firstShow = false;
        static_cast<TRotatedCaption*>(m_rotatedCaption)->SetText(GetMLText(mlTemplDescCaption));
        if (QSplitterHandle* handle = ui->spDescription->handle(1))
            handle->setEnabled(false);
        // Placed before the window is mapped (the show event comes first),
        // so the window manager frames it where it is asked to be; moved
        // after mapping, its title bar could end up above the screen.
        PlaceBesideTree();
    }
    // A renaming left over from before is dropped, not accepted.
    EndRename(false);
    // The target follows the inverter that is current at each show. It has to be set before the
    // branches below, since the opening events and the new template use it.
    if (m_host)
        m_target = m_host->CurrentInverter();
    raise();
    ui->lbChangesApplied->hide();
    // A pending file goes first, then a pending project, then a new template if none is shown. The
    // flag is cleared so that the next show does not open the file again.
    if (m_pendingTemplate) {
        m_pendingTemplate = false;
        QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_TEMPLOPENFILE));
    } else if (m_pendingProject) {
        m_pendingProject = false;
        QCoreApplication::postEvent(this, new QEvent(WM_MYMSG_TEMPLOPENPROJECT));
    } else if (!m_template) {
        // A new, empty template of the window's own for the target.
        SetTemplate(nullptr);
        m_own.reset();
        if (m_target) {
            try {
                ShowOwnTemplate(TTemplate::Create(nullptr, m_target));
            } catch (const EQvError& e) {
                m_services.ShowStatusMsg(e.message(), 1, 4);
            }
        }
    } else {
        ShowDescription(m_template->Attached ? m_template->DescriptionShown
                                             : !m_template->Description.isEmpty());
    }
    queueActionUpdateOfHost();
    emit ShownChanged(true);
}

void TfrmTemplate::queueActionUpdateOfHost() {
    if (!m_host)
        return;
    // The main window's commands follow once the window's visibility settled
    // (a queued call, which ends with the window).
    QMetaObject::invokeMethod(
        this, [this] {
            if (m_host)
                m_host->UpdateActions();
        },
        Qt::QueuedConnection);
}

void TfrmTemplate::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    queueActionUpdateOfHost();
    emit ShownChanged(false);
}

void TfrmTemplate::closeEvent(QCloseEvent* event) {
    // A refused close leaves everything as it was. A window that is already hidden is not asked
    // about.
    if (isVisible() && !AskSaveBeforeClose()) {
        event->ignore();
        return;
    }
    SetCompare(false);
    EndRename(false);
    event->accept();
    if (!isVisible())
        return;
    // Has to come before SetTemplate, which refills the text box from the next template.
    takeDescription();
    if (m_host) {
        // The tree's template shows again (or none).
        TTemplate* active = m_host->ActiveTemplate();
        // This also frees the window's own template unless it is the active one, so pointers to it
        // must not be used after closing.
        SetTemplate(active);
        emit TemplateInfoChanged(active);
    }
}

void TfrmTemplate::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// A click on a free part of the window abandons the renaming, even where the click does not move
// the focus.
void TfrmTemplate::mousePressEvent(QMouseEvent* event) {
    EndRename(false);
    QWidget::mousePressEvent(event);
}

bool TfrmTemplate::AcceptsDrag(const QMimeData* data) const {
    return isVisible() && m_template && m_grid && TParamRowsDrag::Carries(data);
}

// Adds the selected rows of the dragged view to the template. False tells the drop event that
// nothing was taken.
bool TfrmTemplate::DropRows(const QMimeData* data) {
    if (!AcceptsDrag(data))
        return false;
    TInverter* active = m_host ? m_host->CurrentInverter() : nullptr;
    const TVisualGroup* source = TParamRowsDrag::SourceView(data, active);
    if (!source)
        return false;
    TTemplate* t = m_template;
    // Both sides are compared as the same base type. Rows of another inverter are refused with a
    // message, since the template describes parameters of its own one.
    if (source->Inverter != static_cast<TParamOwner*>(t->Inverter())) {
        const QString name = t->Inverter() ? t->Inverter()->GetDisplayName() : QString();
        m_services.ShowStatusMsg(FormatMLText(mlTemplDropInvMissmatch, {name}), 0, 2);
        return false;
    }
    QList<TInvParam*> params;
    // Walks the source view in its own order, so the parameters are added in the order the user
    // sees; entries without a parameter are passed over.
    for (TVGroupEntry* entry = source->FirstEntry(); entry; entry = source->NextEntry(entry))
        if (entry->Param && source->IsEntrySelected(entry))
            params << entry->Param;
    addParams(params);
    return true;
}

bool TfrmTemplate::eventFilter(QObject* watched, QEvent* event) {
    // Returning true from the drag cases keeps the events from the grid's own handlers, which
    // would otherwise decide about the drop themselves.
    if (m_grid && watched == m_gridViewport) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (!AcceptsDrag(drag->mimeData())) {
                drag->ignore();
                return true;
            }
            // A copy, so the view the rows come from is not asked to give them up.
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
            // Brings the window forward while the drag is over it, as the drag usually starts in
            // another window.
            if (!isActiveWindow()) {
                activateWindow();
                raise();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            drop->setDropAction(Qt::CopyAction);
            drop->setAccepted(DropRows(drop->mimeData()));
            return true;
        }
        default:
            break;
        }
    }
    if (watched == ui->edRename && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The key is consumed here; passed on, it could reach keyPressEvent and close the whole
        // window.
        EndRename(false);
        return true;
    }
    // The press ends the renaming but is not consumed, so the label still handles it as usual.
    if (watched == ui->lbTargetInvCaption && event->type() == QEvent::MouseButtonPress)
        EndRename(false);
    return QWidget::eventFilter(watched, event);
}
