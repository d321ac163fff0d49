#pragma once

// The dialog side of the settings store: binds controls to control entries of
// a TSettings and copies values between them, so that the settings dialog
// needs no code per option.
//
// Controls are bound without knowing their widget class: a control is a
// QObject with an object name and a user property (QMetaProperty USER), and
// its kind follows from its properties:
//   - a user property of type QList<int>: a list of column ids (the list view
//     of the settings dialog shows one item per id);
//   - a user property named "checked": a check box;
//   - properties "currentIndex" and "currentText": a combo box;
//   - any other user property: an edit, read and written as text.

#include "common/Settings.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

class TSettingsControls {
public:
    explicit TSettingsControls(TSettings& settings) : m_settings(settings) {}

    // Appends an entry to the store for the control, stored under its object
    // name; its value is integer 0 until loaded.
    void AddControl(QObject* control, const QVariant& defaultValue);

    // Copies the state of every bound control into its entry.
    void ControlsToValues();
    // Puts every bound entry's value into its control.
    void ValuesToControls();

    // The last entry bound to the control; integer 0 when there is none.
    QVariant GetByControl(const QObject* control) const;
    // Sets every entry bound to the control (in memory).
    void SetByControl(const QObject* control, const QVariant& value);

private:
    struct TBinding {
        QPointer<QObject> Control;
        int Entry = -1;
    };
    TSettings& m_settings;
    QList<TBinding> m_bindings;
};
