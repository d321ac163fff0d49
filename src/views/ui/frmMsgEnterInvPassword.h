#pragma once

// The drive's password prompt: shown modally for an inverter whose
// parameters the drive's password protects. The password is typed hidden,
// checked against the drive's, and never logged, traced or shown.

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmMsgEnterInvPassword;
}
class TMainServices;
class TParamOwner;

class TfrmMsgEnterInvPassword : public QDialog {
    Q_OBJECT
public:
    // A wrong password is reported through `services`.
    explicit TfrmMsgEnterInvPassword(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmMsgEnterInvPassword() override;

    // The inverter the prompt asks for; the last one given is kept.
    TParamOwner* Inverter = nullptr;
    // Whether the inverter still belongs to an open project; the password
    // is taken only then. Unset: never.
    std::function<bool(const TParamOwner*)> InverterInProject;

    // The OK button: closes with OK when the password is the drive's, else
    // reports it after a short wait and stays open.
    void btOKClick();

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    std::unique_ptr<Ui::frmMsgEnterInvPassword> ui;
    TMainServices& m_services;
};
