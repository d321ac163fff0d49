#pragma once

// The semantics of the server's enumerators over a list taken when they were
// made: Next hands out up to a count of elements from the position, Skip
// moves on, Reset goes back to the start, Clone starts over the same
// elements. The bus carries whole lists; clients that walk them keep these
// rules.

#include "opcserver/OPCDefs.h"

#include <QList>

// Next's answer when the elements ran out before the count was reached.
inline constexpr HRESULT OPC_ENUM_SHORT = 1781;

template <class T> class TOPCEnumerator {
public:
    explicit TOPCEnumerator(QList<T> elements) : m_elements(std::move(elements)) {}

    HRESULT Next(qint32 count, QList<T>& out) {
        out.clear();
        if (count <= 0)
            return OPC_ENUM_SHORT;
        while (out.size() < count && m_position < m_elements.size())
            out.append(m_elements[m_position++]);
        return out.size() == count ? S_OK : OPC_ENUM_SHORT;
    }
    HRESULT Skip(qint32 count) {
        if (count >= 0 && m_position + count <= m_elements.size()) {
            m_position += count;
            return S_OK;
        }
        m_position = m_elements.size();
        return S_FALSE;
    }
    HRESULT Reset() {
        m_position = 0;
        return S_OK;
    }
    TOPCEnumerator Clone() const { return TOPCEnumerator(m_elements); }

private:
    QList<T> m_elements;
    qsizetype m_position = 0;
};
