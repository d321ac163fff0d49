#include "shell/RecentFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("MRU");

QString Normalised(const QString& fileName) {
    return QDir::cleanPath(QFileInfo(fileName).absoluteFilePath());
}

QString ItemKey(int i) { return QStringLiteral("MRU%1").arg(i); }

} // namespace

void TRecentFiles::Add(const QString& fileName) {
    if (fileName.trimmed().isEmpty())
        return;
    const QString path = Normalised(fileName);
    m_items.removeAll(path);
    m_items.prepend(path);
    while (m_items.size() > MaxCount)
        m_items.removeLast();
    Changed();
}

void TRecentFiles::Remove(const QString& fileName) {
    if (m_items.removeAll(Normalised(fileName)) > 0)
        Changed();
}

void TRecentFiles::Clear() {
    if (m_items.isEmpty())
        return;
    m_items.clear();
    Changed();
}

void TRecentFiles::Load(QSettings& user) {
    QStringList items;
    user.beginGroup(kGroup);
    for (int i = 0; i < MaxCount; ++i) {
        const QString item = user.value(ItemKey(i)).toString();
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    }
    user.endGroup();
    m_items = items;
    Changed();
}

void TRecentFiles::Save(QSettings& user) const {
    user.beginGroup(kGroup);
    user.remove(QString()); // the whole group: a shorter list leaves nothing behind
    for (qsizetype i = 0; i < m_items.size(); ++i)
        user.setValue(ItemKey(int(i)), m_items[i]);
    user.endGroup();
}

void TRecentFiles::Changed() {
    if (OnChange)
        OnChange();
}
