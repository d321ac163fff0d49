/*
 * Moves texts between language files and the program's live widgets, in both directions. On
 * loading, the parser calls a TWindowTarget, which picks a form by section name and passes texts
 * on to SetComponentText and hints to their components; a target bound to one form lets
 * ReapplyLngSection replay the kept lines for that form alone. TranslateForm looks the kept lines
 * up itself instead. On export, SaveLanguageFile gathers the forms and CollectFormTexts reads
 * their texts back through ComponentText. Both directions find components with the same tree walk
 * and rely on the section name a form carries as a dynamic property.
 */
#include "common/ui/LanguageForms.h"

#include "common/IniLikeFileEngine.h"
#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/ui/FlexiGroupBox.h"
#include "common/ui/QvLed.h"
#include "common/ui/QvRotoLabel.h"
#include "common/ui/TranslateForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDockWidget>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QStackedWidget>
#include <QTabWidget>

#include <algorithm>

namespace {

// The dynamic property that marks a widget as a form of its own, holding the
// name of its section.
constexpr char kSectionProperty[] = "qvLngSection";
// The longest component name a hint key may carry.
constexpr qsizetype kMaxComponentName = 255;

// The mark set by TranslateForm or TranslateStartupForm wins over the object name, so a form can
// be translated under a section named differently from itself.
QString sectionOf(const QWidget* form) {
    const QVariant marked = form->property(kSectionProperty);
    return marked.isValid() ? marked.toString() : form->objectName();
}

// A window or frame inside a form that is a form of its own.
bool isOwnForm(const QObject* child) {
    return qobject_cast<const QDialog*>(child) || qobject_cast<const QMainWindow*>(child) ||
           qobject_cast<const QDockWidget*>(child) ||
           child->property(kSectionProperty).isValid();
}

// Walks depth first, a parent before its children. An unnamed widget is left out but its children
// are still visited, while a nested form is skipped with its whole subtree, since its components
// belong to another section. Names starting with "qt_" are those Qt gives its internal widgets.
void collect(const QObject* parent, QList<QObject*>& out) {
    for (QObject* child : parent->children()) {
        if (isOwnForm(child))
            continue;
        if ((child->isWidgetType() || qobject_cast<QAction*>(child)) && !child->objectName().isEmpty() &&
            !child->objectName().startsWith(QLatin1String("qt_")))
            out << child;
        collect(child, out);
    }
}

// Names are compared without regard to case, and the first match in walk order wins when a name
// occurs twice. The tree is walked anew on each call.
QObject* findComponent(QWidget* form, const QString& name) {
    if (name.isEmpty())
        return nullptr;
    for (QObject* c : LngFormComponents(form))
        if (c->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

// The tab widget and index of a tab page; nullptr when the widget is none.
QTabWidget* tabOf(const QWidget* page, int& index) {
    // QTabWidget keeps its pages in an internal QStackedWidget, so the tab widget is the page's
    // grandparent, not its parent.
    const auto* stack = qobject_cast<const QStackedWidget*>(page->parentWidget());
    auto* tabs = stack ? qobject_cast<QTabWidget*>(stack->parentWidget()) : nullptr;
    index = tabs ? tabs->indexOf(const_cast<QWidget*>(page)) : -1;
    return index >= 0 ? tabs : nullptr;
}

QLabel* columnOrderTitle(const QObject* component) {
    // Tested by class name, which needs no header of that class here.
    if (!component->inherits("TfrColumnOrder"))
        return nullptr;
    return component->findChild<QLabel*>(QStringLiteral("lbCaption"));
}

// What QAction::toolTip() gives when no tool tip was set: the text without
// its "&" marks and a trailing "...".
QString defaultActionToolTip(const QAction* action) {
    const QString text = action->text();
    QString stripped;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                stripped += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        stripped += text[i];
    }
    stripped.remove(QLatin1String("..."));
    return stripped;
}

// A hint takes one line in the file, so "|" stands for a line break. Widget hints pass through
// here; action hints are set as they come.
QString hintText(const QString& text) {
    return QString(text).replace(QLatin1Char('|'), QLatin1Char('\n'));
}

// Applies a language file's lines to the windows that exist.
class TWindowTarget : public TLngFormTarget {
public:
    // `only`: apply to this form alone (nullptr: any window).
    explicit TWindowTarget(QWidget* only = nullptr, const QString& onlySection = QString())
        : m_only(only), m_onlySection(onlySection) {}

    // A target bound to one form answers to that form's section name and to no other. For a
    // foreign section m_form becomes null, and the caption and text calls that follow do nothing.
    bool SelectForm(const QString& name) override {
        if (m_only)
            m_form = name.compare(m_onlySection, Qt::CaseInsensitive) == 0 ? m_only : nullptr;
        else
            m_form = FindLngForm(name);
        // The list belongs to the form selected before; kept, it would send this section's texts
        // to that form's components.
        m_components.clear();
        m_collected = false;
        return m_form != nullptr;
    }
    void SetFormCaption(const QString& text) override {
        if (m_form)
            m_form->setWindowTitle(text);
    }
    // The member hides the free function of the same name, hence the "::" in the call below. The
    // first component with a matching name takes the text.
    void SetComponentText(const QString& component, const QString& text) override {
        if (!m_form)
            return;
        // A section names many components of its form: the form's tree is
        // walked once for them all. Setting a text makes or removes no
        // named component; one gone meanwhile is skipped.
        if (!m_collected) {
            for (QObject* c : LngFormComponents(m_form))
                m_components << c;
            m_collected = true;
        }
        if (component.isEmpty())
            return;
        for (const QPointer<QObject>& c : std::as_const(m_components))
            if (c && c->objectName().compare(component, Qt::CaseInsensitive) == 0) {
                ::SetComponentText(c, text);
                return;
            }
    }
    // An unbound target looks the form up among the open windows. A bound one compares the key's
    // part before the dot with its section and searches its own form, so the form need not be
    // found by its object name.
    void ApplyLngHint(const QString& key, const QString& text) override {
        if (!m_only) {
            ::ApplyLngHint(key, text);
            return;
        }
        const qsizetype dot = key.indexOf(QLatin1Char('.'));
        if (dot >= 0 && key.left(dot).compare(m_onlySection, Qt::CaseInsensitive) == 0)
            {
                QObject* component = findComponent(m_only, key.mid(dot + 1).left(kMaxComponentName));
                if (auto* action = qobject_cast<QAction*>(component))
                    action->setToolTip(text);
                else if (auto* widget = qobject_cast<QWidget*>(component))
                    widget->setToolTip(hintText(text));
            }
    }

private:
    // Not owned. The targets in this code are locals that live for one call, so the form has to
    // outlive just that call.
    QWidget* m_only;
    QString m_onlySection;
    QWidget* m_form = nullptr;
    // The components of m_form, collected for its first component line.
    QList<QPointer<QObject>> m_components;
    // Kept apart from the list because a form without named components also leaves the list empty,
    // and it should not be walked again for each line.
    bool m_collected = false;
};

} // namespace

// --- Components --------------------------------------------------------------------

QList<QObject*> LngFormComponents(QWidget* form) {
    // A null form gives an empty list, which callers can loop over without a check.
    QList<QObject*> out;
    if (form)
        collect(form, out);
    return out;
}

// Matches object names, not section marks. Top-level windows are tried first, then docks and
// dialogs nested in them; menus are passed over in both rounds, as a menu is a component of a form
// and not a form.
QWidget* FindLngForm(const QString& name) {
    if (name.isEmpty())
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    for (QWidget* top : tops)
        if (!qobject_cast<QMenu*>(top) && top->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return top;
    for (QWidget* top : tops) {
        if (qobject_cast<QMenu*>(top))
            continue;
        for (QWidget* w : top->findChildren<QWidget*>())
            if ((qobject_cast<QDockWidget*>(w) || qobject_cast<QDialog*>(w)) &&
                w->objectName().compare(name, Qt::CaseInsensitive) == 0)
                return w;
    }
    return nullptr;
}

// The order of the casts matters. A file dialog, a menu, a label and the other special kinds are
// widgets too, so the plain QWidget branch has to come last. A widget that reaches it without
// being a tab page is left unchanged.
void SetComponentText(QObject* component, const QString& text) {
    if (!component)
        return;
    if (auto* dialog = qobject_cast<QFileDialog*>(component)) {
        // Name filters come as one text, parted by ";;", and empty parts are dropped.
        dialog->setNameFilters(text.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    } else if (auto* action = qobject_cast<QAction*>(component)) {
        action->setText(text);
    } else if (auto* menu = qobject_cast<QMenu*>(component)) {
        menu->setTitle(text);
    } else if (auto* combo = qobject_cast<QComboBox*>(component)) {
        // Items are renamed in place, so their number and attached data stay. A short list leaves
        // the remaining items as they were, and surplus entries are ignored. The loop relies on
        // NextLngListItem moving index on by one per entry, which makes index - 1 the item just
        // read.
        const int selected = combo->currentIndex();
        int index = 0;
        QString item;
        while (index < combo->count() && NextLngListItem(text, index, item))
            combo->setItemText(index - 1, item);
        if (combo->currentIndex() != selected)
            combo->setCurrentIndex(selected);
    } else if (auto* label = qobject_cast<QLabel*>(component)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(component)) {
        button->setText(text);
        // A check box is made as wide as its new text and its box.
        if (auto* box = qobject_cast<QCheckBox*>(button)) {
            // "&" marks are taken out before measuring because a mnemonic mark is not drawn. A
            // text 80 pixels wide gives a box of 115. The minimum width holds inside a layout, the
            // resize acts where there is none.
            const int width = box->fontMetrics().horizontalAdvance(QString(text).remove(QLatin1Char('&'))) + 35;
            box->setMinimumWidth(width);
            box->resize(width, box->height());
        }
    } else if (auto* group = qobject_cast<QGroupBox*>(component)) {
        group->setTitle(text);
    } else if (auto* flexi = qobject_cast<TFlexiGroupBox*>(component)) {
        flexi->SetCaption(text);
    } else if (auto* roto = qobject_cast<TQvRotoLabel*>(component)) {
        roto->SetCaption(text);
    } else if (auto* led = qobject_cast<TQvLed*>(component)) {
        led->SetCaption(text);
    } else if (QLabel* title = columnOrderTitle(component)) {
        title->setText(text);
    } else if (auto* page = qobject_cast<QWidget*>(component)) {
        int index = -1;
        if (QTabWidget* tabs = tabOf(page, index))
            tabs->setTabText(index, text);
    }
}

// The reading counterpart of SetComponentText, with the casts in the same order so that both treat
// a component as the same kind. The text is cleared first and is therefore empty when the answer
// is false.
bool ComponentText(const QObject* component, QString& text) {
    text.clear();
    if (!component)
        return false;
    if (auto* dialog = qobject_cast<const QFileDialog*>(component)) {
        text = dialog->nameFilters().join(QStringLiteral(";;"));
    } else if (auto* action = qobject_cast<const QAction*>(component)) {
        // The "-" is a marker for separators, which CollectFormTexts leaves out of the file.
        text = action->isSeparator() ? QStringLiteral("-") : action->text();
    } else if (auto* menu = qobject_cast<const QMenu*>(component)) {
        text = menu->title();
    } else if (auto* combo = qobject_cast<const QComboBox*>(component)) {
        // Each item is followed by a bar, the last one too: "One" and "Two" give "One|Two|".
        for (int i = 0; i < combo->count(); ++i)
            text += combo->itemText(i) + QLatin1Char('|');
    } else if (auto* label = qobject_cast<const QLabel*>(component)) {
        text = label->text();
    } else if (auto* button = qobject_cast<const QAbstractButton*>(component)) {
        text = button->text();
    } else if (auto* group = qobject_cast<const QGroupBox*>(component)) {
        text = group->title();
    } else if (auto* flexi = qobject_cast<const TFlexiGroupBox*>(component)) {
        text = flexi->Caption();
    } else if (auto* roto = qobject_cast<const TQvRotoLabel*>(component)) {
        text = roto->Caption();
    } else if (auto* led = qobject_cast<const TQvLed*>(component)) {
        text = led->Caption();
    } else if (const QLabel* title = columnOrderTitle(component)) {
        text = title->text();
    } else if (auto* page = qobject_cast<const QWidget*>(component)) {
        int index = -1;
        QTabWidget* tabs = tabOf(page, index);
        if (!tabs)
            return false;
        text = tabs->tabText(index);
    } else {
        return false;
    }
    return true;
}

// The key is "form.component", split at the first dot. A key without a dot, an unknown form or an
// unknown component is ignored without notice, since both casts below give null for a null
// component.
void ApplyLngHint(const QString& key, const QString& text) {
    const qsizetype dot = key.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return;
    QWidget* form = FindLngForm(key.left(dot));
    if (!form)
        return;
    QObject* component = findComponent(form, key.mid(dot + 1).left(kMaxComponentName));
    if (auto* action = qobject_cast<QAction*>(component))
        action->setToolTip(text);
    else if (auto* widget = qobject_cast<QWidget*>(component))
        widget->setToolTip(hintText(text));
}

// --- Loading ---------------------------------------------------------------------------

bool LoadLanguageFile(const QString& fileName, QString* languageCode) {
    // Not bound to a form, so sections are matched against the windows that exist during this
    // call. A form created later gets its texts from TranslateForm or ReapplyLngSection.
    TWindowTarget windows;
    return LoadLanguageFile(fileName, &windows, languageCode);
}

void ProcessLngLine(const QString& line) {
    TWindowTarget windows;
    ProcessLngLine(line, &windows);
}

// Feeds the kept lines of one section and of the hints through the parser again, with a target
// that accepts this form alone. The form keeps its present texts when no language lines are kept.
void ReapplyLngSection(QWidget* form, const QString& sectionName) {
    if (!form || KeptLngLines().isEmpty())
        return;
    const QString section = sectionName.isEmpty() ? sectionOf(form) : sectionName;
    TWindowTarget only(form, section);
    // The parser's state is shared between calls, so it is cleared before the replay, and the
    // section header is sent first to select the form for the lines after it.
    ResetLngParser();
    ProcessLngLine(QLatin1Char('[') + section + QLatin1Char(']'), &only);
    for (const QString& line : KeptLngSection(section))
        ProcessLngLine(line, &only);
    ProcessLngLine(QStringLiteral("[Hints]"), &only);
    for (const QString& line : KeptLngSection(QStringLiteral("Hints")))
        ProcessLngLine(line, &only);
    // Leaves no open [Hints] section behind that a later line could be taken to belong to.
    ResetLngParser();
}

// Goes from the components to the lines, without the parser or its state. It does not set the
// form's own title and gives hints to widgets but not to actions; TranslateStartupForm replays the
// section instead.
void TranslateForm(QWidget* form, const QString& sectionName) {
    if (!form)
        return;
    const QString section = sectionName.isEmpty() ? form->objectName() : sectionName;
    if (section.isEmpty())
        return;
    // Marked before the check for kept lines: even without a language loaded, the export has to
    // find the form under this section, and the walk of an enclosing form has to stop at it.
    form->setProperty(kSectionProperty, section);
    if (KeptLngLines().isEmpty())
        return;
    const QStringList lines = KeptLngSection(section);
    QStringList hints;
    // With the prefix cut off, a hint "Form.Button=Text" reads "Button=Text", so the same lookup
    // serves texts and hints.
    const QString prefix = section + QLatin1Char('.');
    for (const QString& line : KeptLngSection(QStringLiteral("Hints")))
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            hints << line.mid(prefix.size());
    // The first entry with a matching name wins. The value is scratch space during the search and
    // counts only when the answer is true.
    auto valueOf = [](const QStringList& entries, const QString& name, QString& value) {
        QString key;
        for (const QString& entry : entries) {
            SplitLngLine(entry, key, value, false);
            if (!key.isEmpty() && key.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    };
    QString value;
    for (QObject* component : LngFormComponents(form)) {
        const QString name = component->objectName();
        // "FormCaption" is the key of the window title in a section, so a component that happens
        // to bear this name must not take that text.
        if (name.compare(QLatin1String("FormCaption"), Qt::CaseInsensitive) != 0 &&
            valueOf(lines, name, value))
            SetComponentText(component, value);
        if (auto* widget = qobject_cast<QWidget*>(component); widget && valueOf(hints, name, value))
            widget->setToolTip(hintText(value));
    }
}

void TranslateStartupForm(QWidget* form, const QString& sectionName) {
    if (!form)
        return;
    const QString section = sectionName.isEmpty() ? form->objectName() : sectionName;
    if (section.isEmpty())
        return;
    // Set even if the replay below returns early for want of kept lines, since the export and the
    // component walk go by this mark.
    form->setProperty(kSectionProperty, section);
    ReapplyLngSection(form, section);
}

// --- Export ------------------------------------------------------------------------------

bool TLngIgnoreList::Load(const QString& fileName) {
    // Cleared before the file is opened, so a failed load leaves an empty list and not the former
    // one.
    m_entries.clear();
    TIniLikeFileEngine engine;
    if (!engine.LoadFromFile(fileName))
        return false;
    QString section;
    QString line;
    while (engine.ReadLine(line)) {
        if (line.startsWith(QLatin1Char('['))) {
            // Cuts off the first and last characters, the brackets. "[MainForm]" followed by
            // "Button=1" is stored as "mainform.button"; the value after "=" is not used.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Skips lines without "=", lines with nothing before it, and lines that stand ahead of the
        // first section.
        if (eq > 0 && !section.isEmpty())
            m_entries << section + QLatin1Char('.') + line.left(eq).trimmed().toLower();
    }
    engine.Close();
    return true;
}

bool TLngIgnoreList::IsIgnoredLngText(const QString& formName, const QString& componentName) const {
    // Both parts are lowered just as Load stores them, which makes the match independent of case.
    return m_entries.contains(formName.toLower() + QLatin1Char('.') + componentName.toLower());
}

// Appends to both lists without clearing them, so the caller can gather many forms. Hints go to a
// list of their own because the file holds them in one [Hints] section, with the section name in
// front of each key.
void CollectFormTexts(QWidget* form, const QString& sectionName, QStringList& textLines,
                      QStringList& hintLines, const TLngIgnoreList* ignored) {
    const QString section = sectionName.isEmpty() ? (form ? sectionOf(form) : QString()) : sectionName;
    if (!form || section.isEmpty())
        return;
    textLines << QLatin1Char('[') + section + QLatin1Char(']');
    // Main windows get no caption line. A dock inside a main window is not a window to Qt, so it
    // needs the second branch to have its title written.
    if (form->isWindow() && !qobject_cast<QMainWindow*>(form))
        textLines << QStringLiteral("FormCaption=") + form->windowTitle();
    else if (qobject_cast<QDockWidget*>(form))
        textLines << QStringLiteral("FormCaption=") + form->windowTitle();
    for (QObject* component : LngFormComponents(form)) {
        const QString name = component->objectName();
        auto* action = qobject_cast<QAction*>(component);
        // The item of a submenu takes its text from the menu itself.
        if (action && action->menu())
            continue;
        if (ignored && ignored->IsIgnoredLngText(section, name))
            continue;
        QString text;
        if (ComponentText(component, text)) {
            // Just the first "&" is removed: "&Open" is written as "Open", and "Fish && Chips"
            // keeps one mark.
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            if (amp >= 0)
                text.remove(amp, 1);
            // A component without a text gets no line here but can still contribute its hint
            // below.
            if (!text.isEmpty() && text != QLatin1String("-"))
                textLines << name + QLatin1Char('=') + text;
        }
        QString hint;
        if (action) {
            // QAction::toolTip() falls back to the action's text, so without this comparison an
            // action with no hint would be exported with its own name as one.
            if (action->toolTip() != defaultActionToolTip(action))
                hint = action->toolTip();
        } else if (auto* widget = qobject_cast<QWidget*>(component)) {
            hint = widget->toolTip();
        }
        if (!hint.isEmpty())
            hintLines << section + QLatin1Char('.') + name + QLatin1Char('=') + LinesToLngText(hint);
    }
    textLines << QString();
}

// Collects the whole content in memory first and opens the file last, so nothing is written while
// the forms are being walked. Failures are shown to the user and answered with false; a missing
// ignore list is merely reported, and the export goes on unfiltered.
bool SaveLanguageFile(TMainServices& services, const QString& fileName,
                      const QString& programFolder) {
    TLngIgnoreList ignoreList;
    // The name is appended directly, so programFolder has to end with a separator.
    const QString ignoreFile = programFolder + QStringLiteral("IgnoredLNGStrings.txt");
    const bool useIgnoreList = QFileInfo(ignoreFile).isFile() && ignoreList.Load(ignoreFile);
    if (!useIgnoreList)
        services.ShowInfoBox(QStringLiteral("Info: IgnoredLNGStrings.txt not used..."));

    // The forms: the windows, the docks and dialogs in them and the frames
    // translated as sections of their own; one per section, by section name.
    QList<QPair<QString, QWidget*>> forms;
    // The first widget offered for a section is kept and later ones are dropped, comparing without
    // case. Widgets without a section name are not exported.
    auto add = [&forms](QWidget* w) {
        const QString section = sectionOf(w);
        if (section.isEmpty() || section.startsWith(QLatin1String("qt_")))
            return;
        for (const auto& f : std::as_const(forms))
            if (f.first.compare(section, Qt::CaseInsensitive) == 0)
                return;
        forms.append({section, w});
    };
    // A dialog with a parent turns up twice, as a top-level widget and among its parent's
    // children; add drops the second. The search covers all depths, so forms nested in other forms
    // are reached too.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMenu*>(top))
            continue;
        add(top);
        for (QWidget* w : top->findChildren<QWidget*>())
            if (isOwnForm(w))
                add(w);
    }
    // Sorting makes the file's order independent of the order in which Qt lists the windows.
    std::stable_sort(forms.begin(), forms.end(), [](const auto& a, const auto& b) {
        return a.first.compare(b.first, Qt::CaseInsensitive) < 0;
    });

    QStringList textLines{QStringLiteral("LanguageCode=")};
    QStringList hintLines;
    for (const auto& [section, form] : std::as_const(forms))
        CollectFormTexts(form, section, textLines, hintLines, useIgnoreList ? &ignoreList : nullptr);
    if (!hintLines.isEmpty())
        textLines << QStringLiteral("[Hints]") << hintLines;
    textLines << QString() << QStringLiteral("[MLConsts]");
    // MLConstHigh() is the last id itself and not a count, hence "<=".
    for (quint16 id = 0; id <= MLConstHigh(); ++id)
        textLines << MLConstName(id) + QLatin1Char('=') + LinesToLngText(GetMLText(id));

    TIniLikeFileEngine engine;
    if (!engine.OpenForWrite(fileName)) {
        services.ShowErrorBox(engine.LastError());
        return false;
    }
    // The byte-order mark stands on a line of its own: the empty first line.
    bool ok = engine.WriteLine(QString(QChar(0xFEFF)));
    // After the first failed write ok stays false and no further line is attempted.
    for (const QString& line : std::as_const(textLines))
        ok = ok && engine.WriteLine(line);
    // Closing counts as part of the writing: if it fails, the export fails as well.
    if (!ok || !engine.Close()) {
        services.ShowErrorBox(engine.LastError().isEmpty()
                                  ? QStringLiteral("Can't write to file ") + fileName
                                  : engine.LastError());
        return false;
    }
    return true;
}
