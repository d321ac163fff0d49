/*
 * Shows the name, the raw size and a consistency warning for the program image held by one
 * inverter. The constructor builds the fixed labels, and ShowProgram refills them on each call
 * from what TVexoProgramInfo reads out of the image. Nothing here follows later changes of the
 * image, so they show only after another call of ShowProgram. The frame does not own the inverter;
 * it remembers it together with a guarded pointer to its notifier, which ShownInverter asks before
 * it hands the inverter out.
 */
#include "wizards/ui/frmVexoFrame.h"

#include "common/MLConst.h"
#include "common/ui/TranslateForm.h"
#include "drivemodel/InverterNotifier.h"
#include "inverter/Inverter.h"
#include "wizards/VexoProgramInfo.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

QLabel* Label(QWidget* parent, const char* name, const QString& text = QString()) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

TfrmVexoFrame::TfrmVexoFrame(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmVexoFrame"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* limitation = new QFrame(this);
    limitation->setObjectName(QStringLiteral("pnVexoLimitationInfo"));
    // A child widget does not paint its own background by default, so without this the palette
    // colour set below would not be seen.
    limitation->setAutoFillBackground(true);
    QPalette cream = limitation->palette();
    cream.setColor(QPalette::Window, QColor(0xFF, 0xFB, 0xF0));
    limitation->setPalette(cream);
    auto* limitationLayout = new QVBoxLayout(limitation);
    QLabel* limitationText = Label(
        limitation, "lbVexoLimitation",
        QStringLiteral("Info: Reading and Writing of Vexo programs from/to Inverter is supported, but "
                       "editing of Vexo program is not supported in this version of Quorvel"));
    limitationText->setWordWrap(true);
    limitationLayout->addWidget(limitationText);
    outer->addWidget(limitation);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("pnHeader"));
    auto* grid = new QGridLayout(header);
    grid->addWidget(Label(header, "lbVexoTitleName", QStringLiteral("Program name:")), 0, 0);
    m_name = Label(header, "lbVexoName");
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(Label(header, "lbVexoTitleRawSize", QStringLiteral("Raw size:")), 1, 0);
    m_rawSize = Label(header, "lbVexoRawSize", QStringLiteral("-"));
    grid->addWidget(m_rawSize, 1, 1);
    m_consistency = Label(header, "lbConsistency");
    // The palette is changed in a copy and set back. WindowText is the role in which a label draws
    // its text.
    QPalette red = m_consistency->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    m_consistency->setPalette(red);
    m_consistency->hide();
    grid->addWidget(m_consistency, 2, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    // Row 3 holds nothing and takes the spare height, so that the rows above stay together at the
    // top.
    grid->setRowStretch(3, 1);
    outer->addWidget(header, 1);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("pnFooter"));
    auto* footerLayout = new QVBoxLayout(footer);
    auto* bevel = new QFrame(footer);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::HLine);
    footerLayout->addWidget(bevel);
    auto* lowerBevel = new QFrame(footer);
    lowerBevel->setObjectName(QStringLiteral("Bevel2"));
    lowerBevel->setFrameShape(QFrame::HLine);
    lowerBevel->hide();
    footerLayout->addWidget(lowerBevel);
    outer->addWidget(footer);

    // Runs last, when the child widgets that carry the texts exist.
    TranslateForm(this);
}

// The guarded pointer turns null when the notifier is destroyed, so the bare m_inverter is not
// handed out after that.
TInverter* TfrmVexoFrame::ShownInverter() const {
    return m_inverterAlive ? m_inverter : nullptr;
}

void TfrmVexoFrame::ShowProgram(TInverter* inverter) {
    m_inverter = inverter;
    m_inverterAlive = inverter ? inverter->Notifier() : nullptr;
    if (!inverter) {
        m_name->clear();
        m_rawSize->setText(QStringLiteral("-"));
        m_consistency->hide();
        return;
    }
    // Name and raw size are shown whatever the check yields; a wrong checksum or size only adds
    // the red line below them.
    const TVexoProgramInfo info = TVexoProgramInfo::Of(inverter->ProgramImage);
    m_name->setText(info.Name);
    m_rawSize->setText(QString::number(info.RawSize));
    switch (info.Consistency) {
    case TVexoProgramInfo::EConsistency::Consistent:
        m_consistency->hide();
        break;
    case TVexoProgramInfo::EConsistency::ChecksumWrong:
        m_consistency->setText(GetMLText(MLVexoChecksumErr1));
        m_consistency->show();
        break;
    case TVexoProgramInfo::EConsistency::SizeInvalid:
        m_consistency->setText(QStringLiteral("Raw size indicates that Vexo program is not valid!"));
        m_consistency->show();
        break;
    }
}
