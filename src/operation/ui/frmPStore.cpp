/*
 * Names the files of one Parameter-Store run, collects which reports were written and which drives
 * failed, and shows the result. Prepare() comes first, as it sets the folder and the prefix that
 * the paths are built from; AddResultPdf() and AddNotRead() follow, then ProjectCopyPath(), whose
 * name depends on the reports added so far, and ShowResult() at the end. An empty folder marks a
 * run with no place to write, and both path methods then return an empty string.
 */
#include "operation/ui/frmPStore.h"

#include "ui_frmPStore.h"

#include "common/CommonUtils.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/TranslateForm.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

TfrmPStore::TfrmPStore(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmPStore>()), m_services(services) {
    ui->setupUi(this);
    TranslateStartupForm(this);
    // Taken after the translation, so that Prepare() brings back the translated text and not the
    // one of the form.
    m_finishedText = ui->lbStatus->text();
    connect(ui->btViewPdf, &QPushButton::clicked, this, &TfrmPStore::btViewPdfClick);
    connect(ui->lvResPdfs, &QListWidget::itemDoubleClicked, this, &TfrmPStore::btViewPdfClick);
    connect(ui->btShowFolder, &QPushButton::clicked, this, &TfrmPStore::btShowFolderClick);
    connect(ui->btClose, &QPushButton::clicked, this, &QDialog::close);
}

TfrmPStore::~TfrmPStore() = default;

QListWidget* TfrmPStore::PdfList() const { return ui->lvResPdfs; }
QLineEdit* TfrmPStore::ProjectCopyEdit() const { return ui->edResQvp; }

QString TfrmPStore::SafeName(const QString& text) {
    QString out = text;
    // One character gives one "_", so the length stays the same: "Inv 1/A" becomes "Inv_1_A".
    for (QChar& c : out)
        if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            c = u'_';
    return out;
}

QString TfrmPStore::FilePrefix(const QDateTime& time) {
    return SafeName(time.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))) + QLatin1Char('_');
}

void TfrmPStore::Prepare(const QString& folderSetting, const QDateTime& now) {
    m_pdfs.clear();
    m_notRead.clear();
    ui->lbStatus->setText(m_finishedText);
    m_lastName.clear();
    ui->lvResPdfs->clear();
    ui->edResQvp->clear();
    m_folder = folderSetting;
    if (!m_folder.isEmpty() && !m_folder.endsWith(QLatin1Char('/')))
        m_folder += QLatin1Char('/');
    // Folder and prefix are cleared together, so a failed run cannot build paths from half of
    // them, and btShowFolderClick() does nothing.
    if (m_folder.isEmpty() || !CreateDirectoryPath(m_folder)) {
        m_folder.clear();
        m_prefix.clear();
        return;
    }
    m_prefix = FilePrefix(now);
}

QString TfrmPStore::PdfPath(const QString& labelWithName) const {
    if (m_folder.isEmpty())
        return {};
    return m_folder + m_prefix + SafeName(labelWithName) + QStringLiteral(".pdf");
}

void TfrmPStore::AddResultPdf(const QString& path) {
    m_pdfs << path;
    ui->lvResPdfs->addItem(path);
    // The prefix "2024_05_17_14_03_09_" has 20 characters; cutting them from
    // "2024_05_17_14_03_09_Inv1.pdf" leaves "Inv1" once the suffix is gone.
    m_lastName = QFileInfo(path).completeBaseName().mid(m_prefix.size());
}

QString TfrmPStore::ProjectCopyPath() const {
    if (m_folder.isEmpty())
        return {};
    // A single report lends its own name. Three reports give "3" followed by the multi-inverter
    // text, and a run without reports gives "0" with the same text.
    const QString name = m_pdfs.size() == 1
                             ? m_lastName
                             : QString::number(m_pdfs.size()) + GetMLText(mlDefInverterMulti);
    return m_folder + m_prefix + name + QStringLiteral(".qvp");
}

void TfrmPStore::AddNotRead(const QString& name) {
    // The line is built again from the whole list, so a second drive is added after a comma and
    // the first one stays named.
    m_notRead << name;
    // Not "successfully": the reports of these drives are missing.
    ui->lbStatus->setText(QStringLiteral("Parameter-Store finished; ") + GetMLText(MLReadActualFail) +
                          QStringLiteral(": ") + m_notRead.join(QStringLiteral(", ")));
}

QString TfrmPStore::StatusText() const { return ui->lbStatus->text(); }

void TfrmPStore::ShowResult(const QString& projectCopy) {
    ui->edResQvp->setText(projectCopy);
    // The centre of the window is laid on the centre of its owner; without an owner the position
    // is left alone.
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    // Window-modal without a nested event loop: the procedure has ended.
    setWindowModality(Qt::WindowModal);
    show();
}

void TfrmPStore::btViewPdfClick() {
    const QListWidgetItem* item = ui->lvResPdfs->currentItem();
    // Nothing is current in an empty list or before a selection, and the button can still be
    // pressed then.
    if (!item)
        return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(item->text())))
        m_services.DebugTrace(QStringLiteral("btViewPdfClick exception"));
}

void TfrmPStore::btShowFolderClick() {
    if (!m_folder.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder));
}
