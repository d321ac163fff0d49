/*
 * Collects trouble lines in the order they come in, with HasErrors kept beside the per-line marks
 * as a flag of its own.
 */
#include "common/TroubleReport.h"

#include <algorithm>

void TTroubleReport::Clear() {
    m_lines.clear();
    HasErrors = false;
}

void TTroubleReport::AddLine(const QString& text) {
    m_lines.append({text, false});
}

void TTroubleReport::AddError(const QString& text) {
    HasErrors = true;
    m_lines.append({text, true});
}

void TTroubleReport::RequestShow() {
    if (!m_lines.isEmpty())
        ShowRequested = true;
}

QStringList TTroubleReport::Texts() const {
    QStringList texts;
    texts.reserve(m_lines.size());
    for (const TTroubleLine& line : m_lines)
        texts.append(line.Text);
    return texts;
}

int TTroubleReport::ErrorCount() const {
    // Counts the marks of the lines, so the number holds even after a loader has cleared
    // HasErrors.
    return int(std::count_if(m_lines.cbegin(), m_lines.cend(),
                             [](const TTroubleLine& line) { return line.IsError; }));
}
