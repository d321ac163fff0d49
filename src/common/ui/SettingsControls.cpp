/*
 * Copies values between widgets and the entries of a settings object, in both directions.
 * AddControl binds a widget to an entry index; ControlsToValues and ValuesToControls walk these
 * bindings and let KindOf choose the property to read or write. KindOf judges by Qt's meta-object,
 * not by widget class, so a custom widget takes part if it declares a suitable user property.
 * Whether an entry is numeric is decided by its default, not by its present value.
 */
#include "common/ui/SettingsControls.h"

#include <QMetaProperty>

namespace {

enum class TControlKind { None, Edit, CheckBox, ComboBox, ListView };

TControlKind KindOf(const QObject* control) {
    if (!control)
        return TControlKind::None;
    const QMetaObject* meta = control->metaObject();
    const QMetaProperty user = meta->userProperty();
    if (user.isValid() && user.metaType() == QMetaType::fromType<TSettingArray>())
        return TControlKind::ListView;
    if (user.isValid() && qstrcmp(user.name(), "checked") == 0)
        return TControlKind::CheckBox;
    // Must come before the general test below: the user property of a QComboBox is its current
    // text, so it would otherwise pass for an Edit.
    if (meta->indexOfProperty("currentIndex") >= 0 && meta->indexOfProperty("currentText") >= 0)
        return TControlKind::ComboBox;
    if (user.isValid())
        return TControlKind::Edit;
    return TControlKind::None;
}

} // namespace

void TSettingsControls::AddControl(QObject* control, const QVariant& defaultValue) {
    const QString name = control ? control->objectName() : QString();
    // A null control still gets an entry, under an empty name; the two copy routines then skip its
    // binding.
    const int entry =
        m_settings.AddControl(name, defaultValue, KindOf(control) == TControlKind::ListView);
    m_bindings.append({control, entry});
}

void TSettingsControls::ControlsToValues() {
    for (const TBinding& b : m_bindings) {
        QObject* c = b.Control;
        if (!c)
            continue;
        const RSettingDescriptor& e = m_settings.Entries().at(b.Entry);
        const QMetaProperty user = c->metaObject()->userProperty();
        // Starting from the stored value means that a control of kind None writes back what was
        // there.
        QVariant value = e.Value;
        switch (KindOf(c)) {
        case TControlKind::CheckBox:
            value = c->property("checked").toBool();
            break;
        case TControlKind::Edit: {
            const QString text = user.read(c).toString();
            if (IsNumericSetting(e.Default)) {
                bool ok = false;
                const qint32 n = text.toInt(&ok, 10);
                // The text "12" gives 12, while "12a", an empty text or a number beyond 32 bits
                // fails to convert and gives the default.
                value = ok ? QVariant(n) : e.Default;
            } else {
                value = text;
            }
            break;
        }
        case TControlKind::ComboBox:
            // A numeric default means the entry holds the item's index, any other default its
            // text; ValuesToControls follows the same rule.
            if (IsNumericSetting(e.Default))
                value = c->property("currentIndex").toInt();
            else
                value = c->property("currentText").toString();
            break;
        case TControlKind::ListView:
            value = user.read(c);
            break;
        case TControlKind::None:
            break;
        }
        m_settings.SetEntryValue(b.Entry, value);
    }
}

void TSettingsControls::ValuesToControls() {
    for (const TBinding& b : m_bindings) {
        QObject* c = b.Control;
        if (!c)
            continue;
        const RSettingDescriptor& e = m_settings.Entries().at(b.Entry);
        const QMetaProperty user = c->metaObject()->userProperty();
        switch (KindOf(c)) {
        case TControlKind::CheckBox:
            c->setProperty("checked", e.Value.toBool());
            break;
        case TControlKind::Edit:
            user.write(c, e.Value.toString());
            break;
        case TControlKind::ComboBox:
            if (IsNumericSetting(e.Default)) {
                c->setProperty("currentIndex", e.Value.toInt());
            } else {
                // The item whose text equals the value, none when no item does.
                const QString text = e.Value.toString();
                c->setProperty("currentText", text);
                // A box that is not editable keeps its old item when the text is not in its list,
                // so reading the text back is what reveals the miss.
                if (c->property("currentText").toString() != text)
                    c->setProperty("currentIndex", -1);
            }
            break;
        case TControlKind::ListView:
            // A value that cannot be converted to TSettingArray arrives as a default-constructed
            // one.
            user.write(c, QVariant::fromValue(e.Value.value<TSettingArray>()));
            break;
        case TControlKind::None:
            break;
        }
    }
}

QVariant TSettingsControls::GetByControl(const QObject* control) const {
    // Searched from the end, so the latest binding wins when a control was added more than once.
    // Null or an unbound control gives 0.
    for (auto it = m_bindings.crbegin(); it != m_bindings.crend(); ++it)
        if (control && it->Control == control)
            return m_settings.Entries().at(it->Entry).Value;
    return 0;
}

void TSettingsControls::SetByControl(const QObject* control, const QVariant& value) {
    if (!control)
        return;
    // No early exit: each entry bound to this control receives the value. The widget's own
    // property is not written here; ValuesToControls does that.
    for (const TBinding& b : m_bindings)
        if (b.Control == control)
            m_settings.SetEntryValue(b.Entry, value);
}
