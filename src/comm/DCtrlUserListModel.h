#pragma once

// The relay's user list as the administrator view shows it: one row per
// user (id, name, access rights, last login, login count), or while a list
// is being asked for a single placeholder row that says "Refreshing...".

#include "comm/DistantControl.h"

#include <QAbstractTableModel>
#include <QList>

class TDCtrlUserListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum EColumn { ecolId, ecolName, ecolRights, ecolLastLogin, ecolLoginCount, ecolCount };

    explicit TDCtrlUserListModel(QObject* parent = nullptr);

    // The list is being asked for: only the placeholder row.
    void SetRefreshing();
    // The list has arrived.
    void SetUsers(const QList<TUserListItemData>& users);

    bool Refreshing() const { return m_refreshing; }
    // The user of a row; nullptr for the placeholder and rows out of range.
    const TUserListItemData* UserAt(int row) const;
    // The row of the user with that id, -1 when none.
    int RowOfId(qint32 userId) const;
    // The text of a cell as the grid shows it.
    QString CellText(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QList<TUserListItemData> m_users;
    bool m_refreshing = false;
};
