/*
 * Runs a dialog that adds, edits or deletes one user. Prepare chooses the mode from DeleteUserId
 * first and EditUserId second, so both must be set before it is called. Input by the user reaches
 * OnChanged, which records the change and shows the confirmation panel. OnOk then checks the
 * input, turns the passwords into digests and accepts, and done empties the password fields on the
 * way out.
 */
#include "comm/ui/frmDCtrlAdminEditUser.h"
#include "ui_frmDCtrlAdminEditUser.h"

#include "comm/Phrase.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/TranslateForm.h"

TfrmDCtrlAdminEditUser::TfrmDCtrlAdminEditUser(TMainServices& services, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmDCtrlAdminEditUser>()), m_services(services) {
    ui->setupUi(this);
    setFixedWidth(641);
    connect(ui->edUserName, &QLineEdit::textEdited, this, &TfrmDCtrlAdminEditUser::OnChanged);
    connect(ui->edUserPass, &QLineEdit::textEdited, this, &TfrmDCtrlAdminEditUser::OnChanged);
    // toggled also fires when code changes the box, while textEdited stays silent on setText. This
    // connection is the one that needs the m_filling guard.
    connect(ui->cbAdmin, &QCheckBox::toggled, this, &TfrmDCtrlAdminEditUser::OnChanged);
    connect(ui->btOK, &QPushButton::clicked, this, &TfrmDCtrlAdminEditUser::OnOk);
    connect(ui->btCancel, &QPushButton::clicked, this, &QDialog::reject);
    TranslateStartupForm(this);
}

TfrmDCtrlAdminEditUser::~TfrmDCtrlAdminEditUser() {
    ClearSecrets();
}

void TfrmDCtrlAdminEditUser::Prepare() {
    // Without the flag, setChecked below could reach OnChanged, mark a freshly opened user as
    // edited and show the confirmation panel.
    m_filling = true;
    if (!m_prepared) {
        m_prepared = true;
        ui->pnUserDelete->setFixedHeight(30);
        ui->cbAdmin->adjustSize();
    }
    resize(width(), 245);
    Edited = false;
    ui->edAdminPass->clear();
    // The placeholder lets OnOk tell an untouched password from a typed one; the add branch below
    // empties the field instead.
    ui->edUserPass->setText(QString::fromLatin1(UnchangedPassword));
    NewPassDigest = QString::fromLatin1(UnchangedPassword);
    AdminPassDigest.clear();
    NewRights = 0;
    ui->pnUserDelete->hide();
    ui->pnUserEdited->hide();
    ui->pnAdminConfirmation->hide();
    // Deletion wins when both ids are set.
    if (DeleteUserId != 0) {
        ui->pnUserDelete->show();
        ui->pnAdminConfirmation->show();
        resize(width(), 180);
        ui->edAdminPass->setFocus();
        setWindowTitle(FormatMLText(mlAdmnTitleDelUserId, {QString::number(DeleteUserId)}));
    } else if (EditUserId != 0) {
        ui->pnUserEdited->show();
        ui->edUserName->setFocus();
        setWindowTitle(FormatMLText(mlAdmnTitleEditUser, {QString::number(EditUserId)}));
    } else {
        ui->pnUserEdited->show();
        ui->edUserName->clear();
        ui->edUserPass->clear();
        ui->cbAdmin->setChecked(false);
        ui->edUserName->setFocus();
        setWindowTitle(GetMLText(mlAdmnTitleAddUser));
    }
    m_filling = false;
}

void TfrmDCtrlAdminEditUser::SetUser(const QString& name, bool admin) {
    m_filling = true;
    ui->edUserName->setText(name);
    ui->cbAdmin->setChecked(admin);
    m_filling = false;
}

void TfrmDCtrlAdminEditUser::SetDeleteInfo(const QString& text) { ui->lbDeleteInfo->setText(text); }

QString TfrmDCtrlAdminEditUser::UserName() const { return ui->edUserName->text(); }

void TfrmDCtrlAdminEditUser::ClearSecrets() {
    // The characters are overwritten with blanks first, because clear() alone drops the buffer
    // without overwriting it.
    NewPassDigest.fill(QLatin1Char(' '));
    NewPassDigest.clear();
    AdminPassDigest.fill(QLatin1Char(' '));
    AdminPassDigest.clear();
}

void TfrmDCtrlAdminEditUser::OnChanged() {
    if (m_filling)
        return;
    Edited = true;
    ui->pnAdminConfirmation->show();
}

void TfrmDCtrlAdminEditUser::OnOk() {
    // Editing without a change ends like Cancel, so the caller gets no accepted result. Adding and
    // deleting go on to the checks.
    if (EditUserId != 0 && DeleteUserId == 0 && !Edited) {
        reject();
        return;
    }
    // isVisibleTo tells whether the panel is shown within the dialog, even while the dialog itself
    // is hidden.
    if (ui->pnAdminConfirmation->isVisibleTo(this) && ui->edAdminPass->text().isEmpty()) {
        m_services.ShowStatusMsg(GetMLText(mlAdmnPassNeeded), 1, 4);
        return;
    }
    const QString unchanged = QString::fromLatin1(UnchangedPassword);
    const QString password = ui->edUserPass->text();
    // The placeholder has four characters and would fail the length test, so it is exempted. A
    // typed password of 6 characters is refused, one of 7 passes.
    if (DeleteUserId == 0 && password != unchanged && password.size() < MinPasswordLength) {
        m_services.ShowStatusMsg(GetMLText(mlAdmnPassShort), 1, 4);
        return;
    }
    // Only phrase characters can be hashed. The refusal does not name the
    // character: it would show a piece of the password.
    if (!IsPhraseAllowed(ui->edAdminPass->text()) ||
        (password != unchanged && !IsPhraseAllowed(password))) {
        m_services.ShowStatusMsg(QStringLiteral("Phrase contains unallowed char"), 1, 4);
        return;
    }
    AdminPassDigest = HashPhrase(ui->edAdminPass->text());
    // The condition covers both tests before the question mark: a deletion or an untouched
    // password hands on the placeholder itself, not its hash.
    NewPassDigest = DeleteUserId != 0 || password == unchanged ? unchanged : HashPhrase(password);
    NewRights = ui->cbAdmin->isChecked() ? 8 : 0;
    accept();
}

void TfrmDCtrlAdminEditUser::done(int result) {
    // The typed passwords do not outlive the dialog; the digests stay for
    // the request until ClearSecrets.
    ui->edUserPass->clear();
    ui->edAdminPass->clear();
    if (result != QDialog::Accepted)
        ClearSecrets();
    QDialog::done(result);
}
