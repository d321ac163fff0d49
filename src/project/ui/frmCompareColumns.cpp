/*
 * Puts a window around a TCompareColumns member: its Changed signal refreshes the caption strip
 * through Sync, and its ReadingChanged signal drives the wait state through SetBusy. StartCompare
 * hands the inverter to that member and builds the grid once there is a view. The override cursor
 * belongs to the whole application, so m_cursorShown records whether this dialog still owes a
 * restore.
 */
#include "project/ui/frmCompareColumns.h"

#include "common/MainServices.h"
#include "common/ui/LayoutUtils.h"
#include "common/ui/TranslateForm.h"
#include "views/VisualGroup.h"
#include "views/ui/ParamGrid.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

TfrmCompareColumns::TfrmCompareColumns(TMainServices& services, QWidget* parent)
    : QDialog(parent), m_compare(services) {
    setObjectName(QStringLiteral("frmCompareColumns"));
    setWindowTitle(QStringLiteral("Compare with connected inverter"));
    resize(603, 638);
    m_info = new QLabel(QStringLiteral("Compare"), this);
    m_info->setObjectName(QStringLiteral("lbCompareInfo"));
    m_info->hide();
    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btClose"));
    m_close->setDefault(true);
    // Leaves 12 pixels to the right and below: the button starts at x = 501, y = 598.
    m_close->setGeometry(603 - 12 - 90, 638 - 12 - 28, 90, 28);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    m_holder = new QWidget(this);
    m_holder->setObjectName(QStringLiteral("pnVGroupHolder"));
    m_holder->setGeometry(12, 39, 580, 549);
    auto* layout = new QVBoxLayout(m_holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_caption = new QLabel(QStringLiteral(" Compare"), m_holder);
    m_caption->setObjectName(QStringLiteral("pnCaption"));
    m_caption->setFixedHeight(23);
    // A label does not fill its background by default; without this the Window colour set in Sync
    // would not show.
    m_caption->setAutoFillBackground(true);
    QFont font = m_caption->font();
    font.setBold(true);
    font.setPixelSize(15);
    m_caption->setFont(font);
    layout->addWidget(m_caption);
    connect(&m_compare, &TCompareColumns::Changed, this, &TfrmCompareColumns::Sync);
    connect(&m_compare, &TCompareColumns::ReadingChanged, this, [this](bool reading) {
        // The end of a read takes effect at once; only its start is deferred.
        if (!reading) {
            SetBusy(false);
            return;
        }
        // From the queue, as the read was asked for inside a command.
        m_compare.Services().QueueProc(
            nullptr,
            [this](QObject*) {
                // The read may be over by the time the queue gets here. Going busy then would
                // leave the wait cursor up with no later signal to clear it.
                if (m_compare.Reading())
                    SetBusy(true);
            },
            TCallGuard(this));
    });
    Sync();
    TranslateStartupForm(this);
}

// Gives the cursor back when the dialog goes in the middle of a read, as the application's cursor
// stack outlives it.
TfrmCompareColumns::~TfrmCompareColumns() { SetBusy(false); }

void TfrmCompareColumns::showEvent(QShowEvent* event) {
    if (!m_fontSet) {
        // The interface font's family; bold and 15 pixels stay.
        QFont font = m_caption->font();
        SetUIFont(font);
        m_caption->setFont(font);
        m_fontSet = true;
    }
    QDialog::showEvent(event);
}

void TfrmCompareColumns::StartCompare(TInverter* inverter, bool inProject) {
    m_compare.StartCompare(inverter, inProject);
    // Built on the first start that yields a view and kept for later ones.
    if (!m_grid && m_compare.View()) {
        m_grid = new TParamGrid(*m_compare.View(), m_holder);
        m_grid->setObjectName(QStringLiteral("grCompare"));
        m_holder->layout()->addWidget(m_grid);
    }
    Sync();
}

void TfrmCompareColumns::SetBusy(bool busy) {
    if (m_grid)
        m_grid->setEnabled(!busy);
    // Override cursors stack up in Qt, so each set needs exactly one restore. The flag sees to
    // that: calls with true, true, false set once and restore once.
    if (busy && !m_cursorShown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_cursorShown = true;
    } else if (!busy && m_cursorShown) {
        QApplication::restoreOverrideCursor();
        m_cursorShown = false;
    }
}

void TfrmCompareColumns::Sync() {
    const QString& text = m_compare.InfoText();
    m_info->setText(text);
    m_caption->setText(QLatin1Char(' ') + text);
    // Both branches set both colours, so a normal state that follows an error loses the white and
    // red again.
    QPalette palette = m_caption->palette();
    if (m_compare.InfoIsError()) {
        palette.setColor(QPalette::Window, Qt::white);
        palette.setColor(QPalette::WindowText, Qt::red);
    } else {
        palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Dark));
        palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::Base));
    }
    m_caption->setPalette(palette);
}
