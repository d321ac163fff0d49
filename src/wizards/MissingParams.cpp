/*
 * Collects codes as missing and moves them to the named list when a report is taken, so a code is
 * reported once until Clear empties both lists.
 */
#include "wizards/MissingParams.h"

void TMissingParams::Note(const QString& code) {
    if (!m_noted.contains(code) && !m_named.contains(code))
        m_noted << code;
}

QString TMissingParams::TakeReport() {
    if (m_noted.isEmpty())
        return {};
    const QString text = Text(m_noted);
    // Must precede the clear, which empties the source.
    m_named << m_noted;
    m_noted.clear();
    return text;
}

void TMissingParams::Clear() {
    m_noted.clear();
    m_named.clear();
}

QString TMissingParams::Text(const QStringList& codes) {
    const QString text = QStringLiteral("Value nil");
    return codes.isEmpty() ? text : text + QStringLiteral(": ") + codes.join(QStringLiteral(", "));
}
