#pragma once

// The widget prompt with the project's own windows for its questions: the
// report of a template conversion is shown in the conversion dialog over the
// window given, for the user to confirm or cancel; rows dragged onto another
// inverter are confirmed in the "Copy Parameters" window.

#include "common/ui/WidgetPrompt.h"

class TProjectPrompt : public TWidgetPrompt {
public:
    using TWidgetPrompt::TWidgetPrompt;

    int ConfirmConversion(const QString& caption, const QStringList& report) override;
    int ChooseProjectInverter(const QString& caption, const QStringList& names, int& chosen) override;
    int ConfirmCopyPaste(const QString& message, const QStringList& details) override;
};
