/*
 * Drives the user administration dialog: showing it requests the list, and the arriving list fills
 * the grid and restores the selection. Adding, editing and deleting share one edit dialog, told
 * apart by its two user ids, and an accepted dialog ends in one common send step. The id
 * remembered at that point links a change to the list that arrives later, when row numbers may
 * have shifted.
 */
#include "comm/ui/frmDCtrlAdmin.h"
#include "ui_frmDCtrlAdmin.h"

#include "comm/DCtrlUserListModel.h"
#include "comm/DistantControl.h"
#include "comm/ui/frmDCtrlAdminEditUser.h"
#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"

#include <QHeaderView>
#include <QItemSelectionModel>

#include <iterator>

TfrmDCtrlAdmin::TfrmDCtrlAdmin(TDistantControl& client, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::frmDCtrlAdmin>()), m_client(client),
      m_model(new TDCtrlUserListModel(this)),
      m_edit(new TfrmDCtrlAdminEditUser(client.Services(), this)) {
    ui->setupUi(this);
    ui->vsUserList->setModel(m_model);
    ui->vsUserList->verticalHeader()->hide();
    // Widths by column from the left, so column 1 gets 220 pixels.
    constexpr int widths[] = {70, 220, 140, 150, 100};
    for (int column = 0; column < int(std::size(widths)); ++column)
        ui->vsUserList->setColumnWidth(column, widths[column]);
    connect(ui->btAddUser, &QPushButton::clicked, this, &TfrmDCtrlAdmin::AddUser);
    connect(ui->btEditUser, &QPushButton::clicked, this, &TfrmDCtrlAdmin::EditUser);
    connect(ui->btDeleteUser, &QPushButton::clicked, this, &TfrmDCtrlAdmin::DeleteUser);
    connect(ui->vsUserList, &QTableView::doubleClicked, this, &TfrmDCtrlAdmin::EditUser);
    connect(ui->btClose, &QPushButton::clicked, this, &QDialog::accept);
    connect(&m_client, &TDistantControl::UserListRefreshing, m_model,
            &TDCtrlUserListModel::SetRefreshing);
    connect(&m_client, &TDistantControl::UserListArrived, this,
            [this](const QList<TUserListItemData>& users) {
                // The model is filled first, because the row lookup that follows must search the
                // new list.
                m_model->SetUsers(users);
                ListArrived();
            });
    TranslateStartupForm(this);
}

TfrmDCtrlAdmin::~TfrmDCtrlAdmin() = default;

QTableView* TfrmDCtrlAdmin::Grid() const { return ui->vsUserList; }

void TfrmDCtrlAdmin::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A selection remembered from an earlier showing must not be applied to the list requested
    // now.
    m_rememberedId = 0;
    m_client.RequestUserList(0);
}

void TfrmDCtrlAdmin::ListArrived() {
    const int row = m_model->RowOfId(m_rememberedId);
    if (row >= 0) {
        const QModelIndex index = m_model->index(row, 0);
        // Moves the current index as well as the selection; the current index is what FocusedRow
        // reads for the next edit or deletion.
        ui->vsUserList->selectionModel()->setCurrentIndex(
            index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    ui->vsUserList->setFocus();
}

int TfrmDCtrlAdmin::FocusedRow() const {
    const QModelIndex current = ui->vsUserList->currentIndex();
    // Gives -1 when there is no current cell or the model has no user for its row, and editing and
    // deleting then do nothing.
    return current.isValid() && m_model->UserAt(current.row()) ? current.row() : -1;
}

bool TfrmDCtrlAdmin::RunEdit() {
    const int result = EditRunner ? EditRunner(*m_edit) : m_edit->exec();
    return result == QDialog::Accepted;
}

void TfrmDCtrlAdmin::AddUser() {
    // Both ids at zero mean a new user; editing and deleting each set just one of them.
    m_edit->EditUserId = 0;
    m_edit->DeleteUserId = 0;
    m_edit->Prepare();
    if (RunEdit())
        SendRequest();
}

void TfrmDCtrlAdmin::EditUser() {
    const int row = FocusedRow();
    if (row < 0)
        return;
    // Taken as a copy, since the modal dialog keeps the event loop running and a new list may
    // replace the model's users meanwhile.
    const TUserListItemData user = *m_model->UserAt(row);
    m_edit->EditUserId = user.UserId;
    m_edit->DeleteUserId = 0;
    m_edit->Prepare();
    m_edit->SetUser(user.UserName, (user.AccessRights & TDistantControl::AdminRights) != 0);
    if (!RunEdit())
        return;
    // Set only after acceptance, so a cancelled edit leaves the remembered id alone.
    m_rememberedId = user.UserId;
    SendRequest();
}

void TfrmDCtrlAdmin::DeleteUser() {
    const int row = FocusedRow();
    if (row < 0)
        return;
    const TUserListItemData user = *m_model->UserAt(row);
    m_edit->EditUserId = 0;
    m_edit->DeleteUserId = user.UserId;
    m_edit->Prepare();
    m_edit->SetUser(user.UserName, (user.AccessRights & TDistantControl::AdminRights) != 0);
    m_edit->SetDeleteInfo(FormatMLText(mlAdmnSureToDeleteUs, {user.UserName}));
    if (!RunEdit())
        return;
    // The row that takes its place: the one after it, or before the last.
    const int next = row + 1 < m_model->rowCount() ? row + 1 : row - 1;
    // With five rows, deleting row 2 picks the user in row 3 and deleting row 4 picks row 3. A
    // sole row gives -1. The id is kept instead of the row, because the rows move up after the
    // deletion.
    const TUserListItemData* neighbour = m_model->UserAt(next);
    m_rememberedId = neighbour ? neighbour->UserId : 0;
    SendRequest();
}

void TfrmDCtrlAdmin::SendRequest() {
    m_client.SendAdminRequest(m_edit->DeleteUserId, m_edit->EditUserId, m_edit->UserName(),
                              m_edit->NewPassDigest, m_edit->NewRights, m_edit->AdminPassDigest);
    // Comes last, as the request above still reads the digests from the dialog.
    m_edit->ClearSecrets();
}
