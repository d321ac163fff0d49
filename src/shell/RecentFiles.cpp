/*
 * Keeps the recent files free of duplicates by reducing names to clean absolute paths, and copies
 * the list to and from numbered keys of the settings store.
 */
#include "shell/RecentFiles.h"

#include "common/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kGroup = QStringLiteral("MRU");

// Works on the path text alone, so a file that no longer exists can still be matched and removed.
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
    // With 15 files listed, a new one makes 16 and the last is dropped; a file already listed
    // leaves the count at 15.
    while (m_items.size() > MaxCount)
        m_items.removeLast();
    emit Changed();
}

void TRecentFiles::Remove(const QString& fileName) {
    if (m_items.removeAll(Normalised(fileName)) > 0)
        emit Changed();
}

void TRecentFiles::Clear() {
    if (m_items.isEmpty())
        return;
    m_items.clear();
    emit Changed();
}

void TRecentFiles::Load(const TSettings& store) {
    QStringList items;
    const QMap<QString, QVariant> stored = store.StoredGroup(kGroup);
    // A missing key reads as an empty string and is skipped, so gaps in the numbering close up.
    for (int i = 0; i < MaxCount; ++i) {
        const QString item = stored.value(ItemKey(i)).toString();
        if (!item.isEmpty() && !items.contains(item))
            items << item;
    }
    m_items = items;
    emit Changed();
}

void TRecentFiles::Save(TSettings& store) const {
    QMap<QString, QVariant> items;
    for (qsizetype i = 0; i < m_items.size(); ++i)
        items.insert(ItemKey(int(i)), m_items[i]);
    // The whole group is replaced: a shorter list leaves nothing behind.
    store.SetStoredValues(kGroup, items, true);
}
