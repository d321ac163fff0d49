#pragma once

// The recent-file list of the File menu and of the open button: at most 15
// project files, newest first. It outlives program runs in the user's
// configuration (group "MRU").

#include <QObject>
#include <QStringList>

class TSettings;

class TRecentFiles : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    static constexpr int MaxCount = 15;

    // Newest first.
    const QStringList& Items() const { return m_items; }
    bool IsEmpty() const { return m_items.isEmpty(); }
    qsizetype Count() const { return m_items.size(); }
    // The newest entry; empty when the list is empty.
    QString First() const { return m_items.value(0); }
    // The entry at position i (0 = newest); empty outside the list.
    QString At(qsizetype i) const { return m_items.value(i); }

    // Puts the file at the top (as an absolute path). The same file further
    // down moves up instead of appearing twice; a 16th file pushes the
    // oldest out. An empty name changes nothing.
    void Add(const QString& fileName);
    // Removes the file (e.g. one that no longer opens).
    void Remove(const QString& fileName);
    void Clear();

    // Replaces the list by the stored one (unreadable or empty entries are
    // skipped; no more than MaxCount are taken).
    void Load(const TSettings& store);
    // Writes the list; the errors of the store are its own and ignored here.
    void Save(TSettings& store) const;

signals:
    // After every change of the list, so the Recent menu can follow.
    void Changed();

private:
    QStringList m_items;
};
