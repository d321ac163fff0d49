/*
 * Turns a list of user records into a flat, read-only Qt table for display. The model is either
 * refreshing, with one placeholder row, or holding the last list it was given. SetRefreshing and
 * SetUsers switch between the two, and each replaces the contents inside a model reset so that
 * attached views read everything again. Views ask through data, which takes its text from
 * CellText.
 */
#include "comm/DCtrlUserListModel.h"

#include "common/MLConst.h"

#include <QDateTime>
#include <QLocale>

namespace {

constexpr const char* kHeaders[TDCtrlUserListModel::ecolCount] = {"#Id", "User name", "AccessRights",
                                                                   "LastLogin", "LoginCount"};

// A date-time as days since 1899-12-30 (the fraction the time of day).
QString DateTimeText(double days) {
    // The sum is done in UTC and only the result is moved to local time. For example 1.5 days is
    // 129600000 ms, which gives 1899-12-31 12:00 UTC.
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    const QDateTime at = base.addMSecs(qint64(days * 86400000.0)).toLocalTime();
    return QLocale().toString(at, QLocale::ShortFormat);
}

} // namespace

TDCtrlUserListModel::TDCtrlUserListModel(QObject* parent) : QAbstractTableModel(parent) {}

void TDCtrlUserListModel::SetRefreshing() {
    beginResetModel();
    m_users.clear();
    m_refreshing = true;
    endResetModel();
}

void TDCtrlUserListModel::SetUsers(const QList<TUserListItemData>& users) {
    beginResetModel();
    m_users = users;
    m_refreshing = false;
    endResetModel();
}

const TUserListItemData* TDCtrlUserListModel::UserAt(int row) const {
    if (m_refreshing || row < 0 || row >= m_users.size())
        return nullptr;
    // Points into m_users, so the caller must not keep it past the next SetRefreshing or SetUsers.
    return &m_users[row];
}

int TDCtrlUserListModel::RowOfId(qint32 userId) const {
    if (m_refreshing)
        return -1;
    for (int row = 0; row < m_users.size(); ++row)
        if (m_users[row].UserId == userId)
            return row;
    return -1;
}

QString TDCtrlUserListModel::CellText(int row, int column) const {
    if (m_refreshing)
        return row == 0 && column == ecolName ? GetMLText(mlRefreshingView) : QString();
    const TUserListItemData* user = UserAt(row);
    if (!user)
        return {};
    switch (column) {
    case ecolId: return QString::number(user->UserId);
    case ecolName: return user->UserName;
    case ecolRights: return QString::number(user->AccessRights);
    case ecolLastLogin:
        // A zero day count means no login yet; DateTimeText would turn it into the base date.
        return user->LastLogin == 0 ? GetMLText(mlTimeIndicatorNever) : DateTimeText(user->LastLogin);
    case ecolLoginCount: return QString::number(user->LoginCount);
    default: return QStringLiteral("?");
    }
}

int TDCtrlUserListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent is a cell, and cells of a flat table have no children.
    if (parent.isValid())
        return 0;
    return m_refreshing ? 1 : int(m_users.size());
}

int TDCtrlUserListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ecolCount;
}

QVariant TDCtrlUserListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return CellText(index.row(), index.column());
}

QVariant TDCtrlUserListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ecolCount)
        return {};
    return QString::fromLatin1(kHeaders[section]);
}
