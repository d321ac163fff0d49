/*
 * Finds the next parameter row that holds the typed text, going from the shown view round through
 * the inverter's other views and back to where it began. btNextClick sets the order of the views,
 * SearchView walks the rows of one view and rowMatches tests a single row against the ticked
 * boxes. The place reached is not kept here between presses: each press starts from the row
 * focused in the shown view, which a match has moved. Check boxes and position go back to the
 * settings while the window is still visible.
 */
#include "views/ui/frmFindParam.h"

#include "common/ui/TranslateForm.h"

#include "common/MLConst.h"
#include "common/MainServices.h"
#include "common/Settings.h"
#include "drivemodel/InvParam.h"
#include "views/VisualGroup.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// A view is searched over at most so many rows.
constexpr int MaxRowsSearched = 10000;

} // namespace

TfrmFindParam::TfrmFindParam(TContext context, TSettings* settings, TMainServices& services,
                             QWidget* parent)
    : QDialog(parent), m_context(std::move(context)), m_settings(settings), m_services(services),
      m_keyWord(new QComboBox(this)), m_searchIn(new QLabel(QStringLiteral("Search In:"), this)),
      m_name(new QCheckBox(QStringLiteral("Name"), this)),
      m_identifier(new QCheckBox(QStringLiteral("Identifier"), this)),
      m_valueStrings(new QCheckBox(QStringLiteral("User setting texts"), this)),
      m_description(new QCheckBox(QStringLiteral("Description"), this)),
      m_next(new QPushButton(QStringLiteral("Next"), this)),
      m_previous(new QPushButton(QStringLiteral("Previous"), this)),
      m_close(new QPushButton(QStringLiteral("Close"), this)) {
    setObjectName(QStringLiteral("frmFindParam"));
    setWindowTitle(QStringLiteral("Find Parameter"));
    setModal(false);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowStaysOnTopHint
                   | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    m_keyWord->setObjectName(QStringLiteral("cbKeyWord"));
    m_keyWord->setEditable(true);
    // Enter adds nothing to the list by itself; btNextClick adds the text, so that its own test
    // for duplicates decides.
    m_keyWord->setInsertPolicy(QComboBox::NoInsert);
    m_searchIn->setObjectName(QStringLiteral("lbSearchIn"));
    m_name->setObjectName(QStringLiteral("cbName"));
    m_name->setChecked(true);
    m_identifier->setObjectName(QStringLiteral("cbIdentifier"));
    m_valueStrings->setObjectName(QStringLiteral("cbValueStrings"));
    m_description->setObjectName(QStringLiteral("cbDescription"));
    m_next->setObjectName(QStringLiteral("btNext"));
    m_next->setDefault(true);
    m_previous->setObjectName(QStringLiteral("btPrevious"));
    m_previous->hide();
    m_close->setObjectName(QStringLiteral("btClose"));

    auto* label = new QLabel(QStringLiteral("Text to find:"), this);
    label->setObjectName(QStringLiteral("lbTextToFind"));
    auto* grid = new QGridLayout;
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_keyWord, 0, 1, 1, 4);
    grid->addWidget(m_searchIn, 1, 0);
    grid->addWidget(m_name, 1, 1);
    grid->addWidget(m_identifier, 1, 2);
    grid->addWidget(m_valueStrings, 1, 3);
    grid->addWidget(m_description, 1, 4);
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_next);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_close);
    buttons->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addLayout(buttons);
    resize(503, 124);

    connect(m_keyWord, &QComboBox::editTextChanged, this, [this] { edNameChange(); });
    // The clicked signal comes from the user and not from setChecked, which is why showEvent calls
    // edNameChange itself after loading the boxes.
    for (QCheckBox* box : {m_name, m_identifier, m_valueStrings, m_description})
        connect(box, &QCheckBox::clicked, this, [this] { edNameChange(); });
    connect(m_next, &QPushButton::clicked, this, [this] { btNextClick(); });
    connect(m_close, &QPushButton::clicked, this, [this] { close(); });
    TranslateStartupForm(this);
}

TfrmFindParam::~TfrmFindParam() = default;

// Empty texts are refused first because QString::contains finds an empty text in any string, which
// would make each searched text a match.
bool TfrmFindParam::ContainsText(const QString& text, const QString& within) {
    if (text.isEmpty() || within.isEmpty())
        return false;
    return within.toLower().contains(text.toLower());
}

void TfrmFindParam::ShowAtStoredPosition() {
    if (m_settings) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const QSize area = screen ? screen->size() : QSize();
        bool okLeft = false, okTop = false;
        const int left = m_settings->Option(TOptionKey::FindLeft).toInt(&okLeft);
        const int top = m_settings->Option(TOptionKey::FindTop).toInt(&okTop);
        QPoint place = pos();
        bool stored = false;
        // The limits are those of the primary screen: at 1920 by 1080 a left of 1 to 1869 and a
        // top of 1 to 1029 are taken. A refused coordinate keeps its present value while the other
        // may still be used. Without a screen the area is -1 by -1, so neither passes.
        if (okLeft && left > 0 && left < area.width() - 50) {
            place.setX(left);
            stored = true;
        }
        if (okTop && top > 0 && top < area.height() - 50) {
            place.setY(top);
            stored = true;
        }
        // Without a stored place the window opens where new windows open
        // (beside the main window), not in the screen's corner.
        if (stored)
            move(place);
    }
    show();
    raise();
    activateWindow();
}

void TfrmFindParam::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The settings are loaded at the first show; a later show keeps the boxes as they were left.
    if (m_firstShow && m_settings) {
        m_name->setChecked(m_settings->Option(TOptionKey::FindName).toBool());
        m_identifier->setChecked(m_settings->Option(TOptionKey::FindIdentifier).toBool());
        m_description->setChecked(m_settings->Option(TOptionKey::FindDescription).toBool());
        m_valueStrings->setChecked(m_settings->Option(TOptionKey::FindValueStrings).toBool());
    }
    m_firstShow = false;
    edNameChange();
    m_keyWord->setFocus();
}

// Has to run before the base class hides the window, since a hidden one stores nothing. One
// closing can come here twice, through closeEvent and then done, and just writes the same values
// again.
void TfrmFindParam::storeState() {
    if (!isVisible() || !m_settings)
        return;
    m_settings->SetOption(TOptionKey::FindName, m_name->isChecked());
    m_settings->SetOption(TOptionKey::FindIdentifier, m_identifier->isChecked());
    m_settings->SetOption(TOptionKey::FindDescription, m_description->isChecked());
    m_settings->SetOption(TOptionKey::FindValueStrings, m_valueStrings->isChecked());
    m_settings->SetOption(TOptionKey::FindLeft, pos().x());
    m_settings->SetOption(TOptionKey::FindTop, pos().y());
}

void TfrmFindParam::closeEvent(QCloseEvent* e) {
    storeState();
    QDialog::closeEvent(e);
}

void TfrmFindParam::done(int result) {
    // Escape and Close end here as well.
    storeState();
    QDialog::done(result);
}

// Next needs both a text and at least one ticked place to search.
void TfrmFindParam::edNameChange() {
    const bool any = m_name->isChecked() || m_identifier->isChecked()
                     || m_valueStrings->isChecked() || m_description->isChecked();
    const bool on = !m_keyWord->currentText().isEmpty() && any;
    m_next->setEnabled(on);
    m_previous->setEnabled(on);
}

// A row without a parameter never matches. One hit in a ticked place is enough.
bool TfrmFindParam::rowMatches(const TVGroupEntry* entry, const QString& text) const {
    const TInvParam* p = entry ? entry->Param : nullptr;
    if (!p)
        return false;
    if (m_identifier->isChecked() && ContainsText(text, p->Desc().Ident))
        return true;
    if (m_name->isChecked() && ContainsText(text, p->Desc().Name))
        return true;
    if (m_description->isChecked() && ContainsText(text, p->Desc().Description))
        return true;
    if (m_valueStrings->isChecked()) {
        // A parameter's own menu, where it has one, takes the place of the descriptor's texts; the
        // two are not searched together.
        const AR_ValStringArray& menu = p->MenuItems ? *p->MenuItems : p->Desc().ValueStrings;
        for (const RValString& item : menu)
            if (ContainsText(text, item.Text))
                return true;
    }
    return false;
}

// The result comes back in found, which is cleared first, so it is valid for a null view too.
void TfrmFindParam::SearchView(TVisualGroup* view, bool& found, bool restart) {
    found = false;
    if (!view)
        return;
    const TVisualGroup* shown = m_context.ActiveGroup ? m_context.ActiveGroup() : nullptr;
    // Focus counts only in the shown view, and the search goes on behind it, so that repeated
    // presses move from match to match: with the fifth row focused, the sixth is tested first.
    // Another view, or a restart, begins at the first row.
    const TVGroupEntry* current = view == shown ? view->FocusedEntry() : nullptr;
    TVGroupEntry* entry = !current || restart ? view->FirstEntry() : view->NextEntry(current);
    const QString text = m_keyWord->currentText();
    for (int n = 0; entry && n < MaxRowsSearched; ++n, entry = view->NextEntry(entry)) {
        if (rowMatches(entry, text)) {
            // The view is brought up before its row is focused; the next press then goes on from
            // that row.
            if (m_context.ShowView)
                m_context.ShowView(view);
            view->FocusParam(entry->Param, false);
            found = true;
            return;
        }
        // Only the last pass stops where the search began: the first pass
        // over a view without a focused row begins at that very row.
        if (restart && entry == m_startEntry)
            return;
    }
}

// Goes once round the views and then over the first one again. With three views and the second
// shown, the indexes are 1, 2, 0 and at last 1 with restart. That last pass covers the rows the
// first one skipped and tests the starting row as well, so a lone match that already has the focus
// is found again instead of being reported as missing.
void TfrmFindParam::btNextClick() {
    const QString text = m_keyWord->currentText();
    // The list of earlier texts takes each spelling once; "Speed" and "speed" are two entries.
    if (m_keyWord->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        m_keyWord->addItem(text);
    const QList<TVisualGroup*> views =
        m_context.InverterViews ? m_context.InverterViews() : QList<TVisualGroup*>();
    if (views.isEmpty())
        return;
    TVisualGroup* shown = m_context.ActiveGroup ? m_context.ActiveGroup() : nullptr;
    // indexOf gives -1 when the shown view is not in the list; the search then begins with the
    // first view.
    const int start = std::max<int>(0, int(views.indexOf(shown)));
    // Cleared on each press, so that no row pointer from an earlier search is compared.
    m_startEntry = nullptr;
    bool found = false;
    int i = start;
    while (true) {
        TVisualGroup* view = views[i];
        // Set by the first view on the round that has a row; an empty view leaves it null and the
        // next one is asked.
        if (!m_startEntry) {
            const TVGroupEntry* focused = view->FocusedEntry();
            m_startEntry = focused ? focused : view->FirstEntry();
        }
        SearchView(view, found, false);
        if (found)
            break;
        i = (i + 1) % int(views.size());
        if (i == start) {
            // A last pass over the first view, from its first row up to
            // where the search began.
            SearchView(views[start], found, true);
            break;
        }
    }
    if (!found)
        m_services.ShowStatusMsg(GetMLText(mlFindNOP), 1, 3);
    // Takes the keyboard back after a view was brought up, so that the user can go on typing or
    // press Enter again.
    if (isVisible()) {
        activateWindow();
        m_keyWord->setFocus();
    }
}
