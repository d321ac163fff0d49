#pragma once

// One item of the wizard's group: its identifier, its server handle and
// value type, and the values the group's data changes last brought.
// Reads come from the server's cache, writes go to the server; both answer
// the server's result code and wait for it.

#include "opcserver/OPCDefs.h"

#include <QString>

#include <memory>

class TOPCServerLink;

class TOPCTag {
public:
    // The tag shares the link (so the group stays while a tag does).
    TOPCTag(std::shared_ptr<TOPCServerLink> link, const QString& itemId, quint32 clientHandle);

    const QString ItemId;
    const quint32 ClientHandle;
    // The server's canonical value type, from adding the item.
    quint16 CanonicalType = VT_EMPTY;
    quint32 ServerHandle = 0;

    // The item's value as text / as a 32-bit integer. On failure (the read
    // or the conversion) the value is the empty text / 0 and the code says
    // why.
    HRESULT ReadText(QString& text) const;
    HRESULT ReadInteger(qint32& value) const;
    HRESULT WriteInteger(qint32 value) const;
    HRESULT WriteText(const QString& text) const;

    // The values the last data change brought.
    qint32 CachedInteger() const { return m_cachedInteger; }
    // A data change's value: a number goes to the cached integer, a text to
    // the cached text; anything else is ignored. True when it was taken.
    bool TakeChangedValue(const QVariant& value);

private:
    std::shared_ptr<TOPCServerLink> m_link;
    qint32 m_cachedInteger = 0;
    QString m_cachedText;
};
