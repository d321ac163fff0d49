#pragma once

// "DistantControl - Administrator View": the relay's user list in a grid,
// with adding, editing and deleting users. The list comes from the
// distant-control client (frame 411); a change goes out as frame 400 with
// the client's next tick, and the relay's reply makes the client ask for the
// list again. The row the change concerned is selected when the new list
// arrives (after a deletion the row after it, or before it when it was the
// last).

#include <QDialog>

#include <functional>
#include <memory>

namespace Ui {
class frmDCtrlAdmin;
}

class QTableView;
class TDCtrlUserListModel;
class TDistantControl;
class TfrmDCtrlAdminEditUser;

class TfrmDCtrlAdmin : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDCtrlAdmin(TDistantControl& client, QWidget* parent = nullptr);
    ~TfrmDCtrlAdmin() override;

    // Runs the edit dialog modally (tests answer it by script); without it
    // the dialog's exec().
    std::function<int(TfrmDCtrlAdminEditUser&)> EditRunner;

    TDCtrlUserListModel& Model() const { return *m_model; }
    QTableView* Grid() const;
    TfrmDCtrlAdminEditUser* EditDialog() const { return m_edit; }
    // The user id to select when the next list arrives (0 none).
    qint32 RememberedId() const { return m_rememberedId; }

    void AddUser();
    void EditUser();
    void DeleteUser();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ListArrived();
    int FocusedRow() const;
    bool RunEdit();
    void SendRequest();

    std::unique_ptr<Ui::frmDCtrlAdmin> ui;
    TDistantControl& m_client;
    TDCtrlUserListModel* m_model;
    TfrmDCtrlAdminEditUser* m_edit;
    qint32 m_rememberedId = 0;
};
