/*
 * Carries texts between the wizard's windows and its language files in both directions, and shows
 * a parameter's menu in a combo box. On import a section selects the window that the caption and
 * component lines after it work on, while a hint line names its window itself. On export the texts
 * of the windows are collected first and then joined with the form texts into one file.
 */
#include "gswizard/ui/WizLanguageForms.h"

#include "common/MainServices.h"
#include "common/ui/LanguageForms.h"
#include "gswizard/WizFormTexts.h"
#include "gswizard/WizLanguage.h"
#include "gswizard/WizardSession.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QStandardPaths>
#include <QWidget>

namespace {

// The search ignores case and takes the first match; null for no form, an empty name or no such
// component.
QObject* componentOf(QWidget* form, const QString& name) {
    if (!form || name.isEmpty())
        return nullptr;
    for (QObject* c : LngFormComponents(form))
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

} // namespace

// An unknown name leaves no form selected, so that the lines of its section do not land in the
// window selected before.
bool TWizFormTarget::SelectForm(const QString& name) {
    m_form = FindLngForm(name);
    return m_form != nullptr;
}

void TWizFormTarget::SetFormCaption(const QString& text) {
    if (!m_form)
        return;
    m_form->setWindowTitle(text);
    QFont font = m_form->font();
    font.setFamily(QStringLiteral("MS Shell Dlg 2"));
    m_form->setFont(font);
}

void TWizFormTarget::SetComponentText(const QString& component, const QString& text) {
    ::SetComponentText(componentOf(m_form, component), text);
}

void TWizFormTarget::ApplyLngHint(const QString& key, const QString& text) {
    // "frmGS63.btNext" splits into the window frmGS63 and the component btNext; a key without a
    // dot is ignored.
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    QObject* component = componentOf(FindLngForm(key.left(dot)), key.mid(dot + 1).left(255));
    if (auto* action = qobject_cast<QAction*>(component))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(component))
        widget->setToolTip(text);
}

void ExtractFormTexts(QWidget* form, QStringList& texts, QStringList& hints) {
    if (!form || form->objectName().isEmpty())
        return;
    const QString formName = form->objectName();
    texts << QStringLiteral("[%1]").arg(formName);
    texts << QStringLiteral("FormCaption=") + form->windowTitle();
    for (QObject* component : LngFormComponents(form)) {
        auto* action = qobject_cast<QAction*>(component);
        // A submenu's item takes its text from its menu.
        if (action && action->menu())
            continue;
        QString text;
        const bool hasText = ComponentText(component, text);
        QString hint;
        // An action without a tool tip of its own reports one made from its text; the comparison
        // with the icon text keeps those out of the hints.
        if (action)
            hint = action->toolTip() != action->iconText() ? action->toolTip() : QString();
        else if (auto* widget = qobject_cast<QWidget*>(component))
            hint = widget->toolTip();
        if (!hint.isEmpty())
            hints << formName + QLatin1Char('.') + component->objectName() + QLatin1Char('=') +
                         LineBreaksToPipe(hint);
        if (!hasText)
            continue;
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp >= 0)
            text.remove(amp, 1);
        if (!text.isEmpty() && text != QLatin1String("-"))
            texts << component->objectName() + QLatin1Char('=') + text;
    }
    texts << QString();
}

bool ExtractLanguageFile(TMainServices& services, const QString& fileName,
                         const TWizFormTexts& formTexts) {
    QStringList texts, hints;
    // Menus count as top-level widgets in Qt; without this test a named menu would get a section
    // of its own.
    for (QWidget* top : QApplication::topLevelWidgets())
        if (!qobject_cast<QMenu*>(top))
            ExtractFormTexts(top, texts, hints);
    QStringList names, values;
    for (int i = 0; i < formTexts.FormTextCount(); ++i) {
        names << formTexts.GetFormTextName(i);
        values << formTexts.GetFormText(i);
    }
    return WriteWizLanguageFile(services, fileName,
                                WizLanguageFileLines(texts, hints, names, values));
}

bool ExtractLanguageFileAsked(TMainServices& services, const TWizFormTexts& formTexts,
                              const QString& proposedName) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString proposed = QDir(folder).filePath(proposedName);
    const QString fileName =
        services.AskSaveFileName(QStringLiteral("Extract language file"), proposed,
                                 QStringLiteral("Language files (*.lng)"));
    // An empty name means that the user cancelled.
    return !fileName.isEmpty() && ExtractLanguageFile(services, fileName, formTexts);
}

void FillParamMenu(QComboBox& box, TWizardSession& session, RWizParam& p, const std::function<void()>& changed) {
    if (!session.Started())
        return;
    QList<RWizMenuEntry> entries;
    int selected = -1;
    {
        // Quiet, since clearing the box and adding the first entry both move the current index,
        // and a handler on the box would take that for the user's choice. The block ends with this
        // scope, before `changed` runs.
        const QSignalBlocker quiet(&box);
        box.clear();
        const TWizardSession::EMenu result = session.FillParamMenu(p, entries, selected);
        if (result == TWizardSession::EMenu::Refused)
            return;
        if (result == TWizardSession::EMenu::NoParameter) {
            QPalette palette = box.palette();
            palette.setColor(QPalette::Base, Qt::red);
            palette.setColor(QPalette::Button, Qt::red);
            box.setPalette(palette);
        } else {
            for (const RWizMenuEntry& e : std::as_const(entries))
                box.addItem(e.Text, e.Value);
            // Adding the first entry made it current; -1 takes that back, so a value missing from
            // the menu shows as no selection.
            box.setCurrentIndex(selected);
        }
    }
    if (changed)
        changed();
}
