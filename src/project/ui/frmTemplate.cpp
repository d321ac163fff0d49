#include "project/ui/frmTemplate.h"
#include "ui_frmTemplate.h"

#include "common/Common.h"
#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/QvError.h"
#include "drivemodel/InvClasses.h"
#include "inverter/Inverter.h"
#include "project/Template.h"
#include "project/TemplateConversion.h"
#include "views/ParamGridModel.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"
#include "common/ui/TranslateForm.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>

namespace {

const QString TemplateFileFilter = QStringLiteral("Template files (*.ptm)");

} // namespace

TfrmTemplate::TfrmTemplate(QWidget* parent) : QWidget(parent, Qt::Window), ui(new Ui::frmTemplate) {
    ui->setupUi(this);
    TranslateForm(this);
    connect(ui->btCompare, &QPushButton::toggled, this, [this](bool on) { SetCompare(on); });
    connect(ui->btSave, &QPushButton::clicked, this, [this] { SaveToFileAsked(); });
    connect(ui->btClose, &QPushButton::clicked, this, &QWidget::close);
    // A template freed elsewhere leaves the window before its view goes.
    TTemplate::TemplateFreed() = [this](TTemplate* templ) {
        if (templ == m_template && templ != m_own.get())
            SetTemplate(nullptr);
    };
    RefreshState();
}

TfrmTemplate::~TfrmTemplate() {
    dropGrid();
    TTemplate::TemplateFreed() = nullptr;
    m_template = nullptr;
    m_own.reset();
}

void TfrmTemplate::dropGrid() {
    // The grid refers to the template's view: it goes first.
    delete m_grid;
    m_grid = nullptr;
}

void TfrmTemplate::SetTemplate(TTemplate* templ) {
    if (templ == m_template && m_grid)
        return;
    dropGrid();
    if (m_template && m_template->CompareOn())
        m_template->SetCompare(false);
    if (m_own && m_own.get() != templ)
        m_own.reset();
    m_template = templ;
    ui->btCompare->blockSignals(true);
    ui->btCompare->setChecked(false);
    ui->btCompare->blockSignals(false);
    if (templ) {
        TVisualGroup* view = templ->View();
        m_grid = new TParamGrid(*view, ui->pnVGHolder);
        ui->pnVGHolder->layout()->addWidget(m_grid);
        m_grid->ApplyColumnWidths();
        m_grid->show();
        TParamGridModel* model = view->Model();
        connect(model, &QAbstractItemModel::dataChanged, m_grid, [this] { updateModifiedMark(); });
        connect(model, &QAbstractItemModel::rowsInserted, m_grid, [this] { updateModifiedMark(); });
        connect(model, &QAbstractItemModel::rowsRemoved, m_grid, [this] { updateModifiedMark(); });
    }
    RefreshState();
}

void TfrmTemplate::ShowOwnTemplate(std::unique_ptr<TTemplate> templ, const QString& path) {
    TTemplate* shown = templ.get();
    SetTemplate(nullptr);
    m_own = std::move(templ);
    m_path = path;
    SetTemplate(shown);
}

bool TfrmTemplate::OpenTemplateFile(const QString& path, TInverter* target) {
    TMainServices& main = MainServices();
    TIniLikeFileEngine engine;
    const QString failed = GetMLText(mlFailedOpenTemplateFile) + QLatin1Char(' ') + path;
    if (!engine.LoadFromFile(path)) {
        // A missing or empty file leaves no reason of its own.
        main.ShowStatusMsg(engine.LastError().isEmpty() ? failed : engine.LastError(), 1, 4);
        return false;
    }
    std::unique_ptr<TTemplate> templ;
    try {
        templ = ReadTemplateUnconverted(engine, target, 1);
        if (!templ) {
            main.ShowStatusMsg(failed, 1, 4);
            return false;
        }
        if (target) {
            templ = ConvertTemplateClass(std::move(templ), target, 1);
            if (!templ)
                return false; // the conversion was cancelled
        }
    } catch (const EQvError& e) {
        main.ShowStatusMsg(e.message(), 1, 4);
        return false;
    }
    templ->TOrgFName = QFileInfo(path).fileName();
    templ->Modified = false;
    ShowOwnTemplate(std::move(templ), path);
    return true;
}

void TfrmTemplate::RefreshState() {
    TTemplate* t = m_template;
    if (!t) {
        for (QLabel* label : {ui->lbTemplateclass, ui->lbTemplateprops, ui->lbTargetInv,
                              ui->lbTmplName, ui->lbFileName, ui->lbChangesApplied})
            label->clear();
        ui->lbFileName->hide();
        ui->lbFileNameCaption->hide();
        setWindowTitle(GetMLText(mlTemplWndCapt));
        ui->btSave->setEnabled(false);
        ui->btCompare->setEnabled(false);
        m_shownModified = false;
        return;
    }
    const TInvMetaInfo& id = t->MetaInfo;
    ui->lbTemplateclass->setText(InvClassName(id.InvClass));
    ui->lbTemplateprops->setText(InvRegionName(id.Region) + QStringLiteral(", ") + id.LabelText +
                                 QStringLiteral(", ") + QString::number(t->RowCount()));
    const QString fileName = QFileInfo(m_path.isEmpty() ? t->TOrgFName : m_path).fileName();
    ui->lbFileName->setText(fileName);
    ui->lbFileName->setVisible(!t->Attached);
    ui->lbFileNameCaption->setVisible(!t->Attached);
    ui->lbTargetInv->setText(t->Inverter() ? t->Inverter()->GetDescriptiveName() : QString());
    ui->lbTmplName->setText(t->TName);
    ui->btSave->setEnabled(t->RowCount() > 0);
    ui->btCompare->setEnabled(t->Inverter() != nullptr);
    m_shownModified = !t->Modified; // the mark below is renewed
    updateModifiedMark();
}

void TfrmTemplate::updateModifiedMark() {
    TTemplate* t = m_template;
    if (!t)
        return;
    ui->btSave->setEnabled(t->RowCount() > 0);
    if (t->Modified == m_shownModified)
        return;
    m_shownModified = t->Modified;
    QString caption;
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

int TfrmTemplate::SetCompare(bool on) {
    if (!m_template || !m_template->Inverter())
        return 0;
    if (ui->btCompare->isChecked() != on) {
        ui->btCompare->blockSignals(true);
        ui->btCompare->setChecked(on);
        ui->btCompare->blockSignals(false);
    }
    const int differing = m_template->SetCompare(on);
    if (m_grid)
        m_grid->ApplyColumnWidths();
    return differing;
}

bool TfrmTemplate::SaveToFileAsked() {
    if (!m_template)
        return false;
    const QString base = MakeValidFileName(
        QFileInfo(m_path.isEmpty() ? m_template->TOrgFName : m_path).completeBaseName());
    const QString folder = m_path.isEmpty() ? QDir::homePath() : QFileInfo(m_path).absolutePath();
    const QString path = MainServices().AskSaveFileName(
        ui->btSave->text(), folder + QLatin1Char('/') + base + QStringLiteral(".ptm"),
        TemplateFileFilter);
    if (path.isEmpty())
        return false;
    return SaveToFile(path);
}

bool TfrmTemplate::SaveToFile(const QString& path) {
    if (!m_template)
        return false;
    QString error;
    if (!m_template->SaveToFile(path, error)) {
        MainServices().ShowErrorBox(error);
        return false;
    }
    m_path = path;
    RefreshState();
    return true;
}

bool TfrmTemplate::AskSaveBeforeClose() {
    TTemplate* t = m_template;
    if (!t || t->Attached || !t->Modified || t->RowCount() == 0)
        return true;
    const int answer = MainServices().MsgBox(GetMLText(mlTemplNotSaved), GetMLText(mlDlgInformation),
                                             MB_YESNOCANCEL | MB_ICONINFORMATION);
    if (answer == IDCANCEL)
        return false;
    if (answer == IDNO)
        return true;
    SaveToFileAsked();
    return !t->Modified;
}

void TfrmTemplate::closeEvent(QCloseEvent* event) {
    if (isVisible() && !AskSaveBeforeClose()) {
        event->ignore();
        return;
    }
    SetCompare(false);
    event->accept();
}

void TfrmTemplate::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
