#pragma once

// What a template view asks of its template: the rows' cell texts, which
// cells may be edited, their range checks, and storing a value typed into a
// row. The template (project/Template.h) implements it; the views reach the
// template only through it.

#include <QString>

#include <optional>

struct TTemplateData;

class TTemplateViewLink {
public:
    virtual ~TTemplateViewLink() = default;

    virtual QString TemplateCellText(const TTemplateData& row, int headerId) const = 0;
    // The row's value as the editor starts with it (no unit, menu entries
    // by their text).
    virtual QString TemplateEditText(const TTemplateData& row) const = 0;
    virtual bool TemplateCanEdit(int headerId, const TTemplateData& row) const = 0;
    // Reason 0 not a menu value, 2 below, 3 above.
    virtual bool TemplateCheckRange(int headerId, const TTemplateData& row, int& reason,
                                    std::optional<qint32> value = {}) const = 0;
    virtual bool TemplateRowDiffersFromDefault(const TTemplateData& row) const = 0;
    // A value accepted in the row's editor: stored in the row at once, and
    // the parameter's ChangeUS script runs against the template's rows.
    virtual void TemplateValueEdited(TTemplateData& row, qint32 value) = 0;
};
