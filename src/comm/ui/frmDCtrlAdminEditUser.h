#pragma once

// The administrator's dialog for one user of the relay: add (no ids), edit
// (EditUserId) or delete (DeleteUserId). A change of the user's data asks
// for the administrator's own password. OK leaves the digests of both
// passwords (HashPhrase) for the request; the password fields are masked,
// and they and the digests are cleared when the dialog closes and once the
// request has taken them (ClearSecrets).

#include <QDialog>

#include <memory>

namespace Ui {
class frmDCtrlAdminEditUser;
}

class TMainServices;

class TfrmDCtrlAdminEditUser : public QDialog {
    Q_OBJECT
public:
    // The password text that stands for "unchanged".
    static constexpr const char* UnchangedPassword = "-!!-";
    static constexpr int MinPasswordLength = 7;

    // `services` show the refusals of OK and must outlive the dialog.
    explicit TfrmDCtrlAdminEditUser(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmDCtrlAdminEditUser() override;

    // Set by the administrator view before the dialog is shown.
    qint32 EditUserId = 0;    // 0: add
    qint32 DeleteUserId = 0;  // 0: no deletion
    // What the dialog leaves after OK.
    bool Edited = false;
    QString NewPassDigest;
    QString AdminPassDigest;
    qint32 NewRights = 0;

    // Makes the dialog ready for EditUserId / DeleteUserId: panels, caption,
    // field contents and focus. The user name and the administrator box of
    // an edited user are set after it.
    void Prepare();
    void SetUser(const QString& name, bool admin);
    void SetDeleteInfo(const QString& text);
    QString UserName() const;
    // Forgets both digests.
    void ClearSecrets();

    void done(int result) override;

private:
    void OnChanged();
    void OnOk();

    std::unique_ptr<Ui::frmDCtrlAdminEditUser> ui;
    TMainServices& m_services;
    bool m_prepared = false;
    bool m_filling = false;
};
