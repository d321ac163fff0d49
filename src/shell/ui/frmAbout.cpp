#include "shell/ui/frmAbout.h"

#include "common/MLConst.h"
#include "common/MainServices.h"

#include <QAction>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// The path is joined as plain text, so the folder must end with its separator: "C:/App/" and
// "Quorvel" give "C:/App/Quorvel.abt". The file is not touched here, only in FormShow.
TfrmAbout::TfrmAbout(const QString& folder, const QString& baseName, QWidget* parent)
    : QDialog(parent), m_partnerFile(folder + baseName + QStringLiteral(".abt")) {
    setObjectName(QStringLiteral("frmAbout"));
    setWindowTitle(QStringLiteral("About..."));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    m_main = new QWidget(this);
    m_main->setObjectName(QStringLiteral("pnMain"));
    // Without this the plain widget would not paint the white set in its palette below.
    m_main->setAutoFillBackground(true);
    QPalette white = m_main->palette();
    white.setColor(QPalette::Window, Qt::white);
    white.setColor(QPalette::WindowText, Qt::black);
    m_main->setPalette(white);

    // The standard picture: the program's name, large.
    m_picture = new QLabel(QStringLiteral("Quorvel"), m_main);
    m_picture->setObjectName(QStringLiteral("Image1"));
    m_picture->setAlignment(Qt::AlignCenter);
    QFont big = m_picture->font();
    big.setPointSizeF(big.pointSizeF() * 2);
    big.setBold(true);
    m_picture->setFont(big);
    m_version = new QLabel(m_main);
    m_version->setObjectName(QStringLiteral("lbVer"));
    auto* rights = new QLabel(QStringLiteral("All rights reserved"), m_main);
    rights->setObjectName(QStringLiteral("lbRights"));
    auto* copyright = new QLabel(m_main);
    copyright->setObjectName(QStringLiteral("lbCpyH"));
    copyright->setText(CopyrightText());
    m_url = new QLabel(m_main);
    m_url->setObjectName(QStringLiteral("urlVeltrona"));
    m_url->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(WebAddress()));
    m_url->setTextFormat(Qt::RichText);
    m_url->setOpenExternalLinks(true);
    // With this policy a right click shows the label's own actions as its menu, so the action
    // added below is all the menu needs.
    m_url->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copyUrl = new QAction(QStringLiteral("&Copy URL"), m_url);
    copyUrl->setObjectName(QStringLiteral("mnuCopyURL"));
    connect(copyUrl, &QAction::triggered, this, &TfrmAbout::mnuCopyURLClick);
    m_url->addAction(copyUrl);

    // The remote update's panel: "." until the update says more.
    m_updates = new QWidget(m_main);
    m_updates->setObjectName(QStringLiteral("pnUpdatesInfo"));
    m_install = new QPushButton(GetMLText(mlUpdInstallNow), m_updates);
    m_install->setObjectName(QStringLiteral("btUpdInstall"));
    // Stays disabled and hidden until ShowInstallButton is called with true.
    m_install->setEnabled(false);
    m_install->hide();
    connect(m_install, &QPushButton::clicked, this, &TfrmAbout::installClicked);
    m_updateInfo = new QLabel(QStringLiteral("."), m_updates);
    m_updateInfo->setObjectName(QStringLiteral("lbUpdateInfo"));
    m_updateInfo->setWordWrap(true);
    auto* updates = new QVBoxLayout(m_updates);
    updates->addWidget(m_install, 0, Qt::AlignLeft);
    updates->addWidget(m_updateInfo);

    auto* panel = new QVBoxLayout(m_main);
    panel->addWidget(m_picture);
    for (QLabel* label : {m_version, rights, copyright, m_url}) {
        label->setAlignment(Qt::AlignHCenter);
        panel->addWidget(label);
    }
    panel->addWidget(m_updates);

    m_close = new QPushButton(QStringLiteral("Close"), this);
    m_close->setObjectName(QStringLiteral("btClose"));
    m_close->setDefault(true);
    connect(m_close, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_main);
    layout->addWidget(m_close, 0, Qt::AlignRight);
}

QString TfrmAbout::CopyrightText() { return QStringLiteral("Copyright \u00A9 Veltrona"); }

QString TfrmAbout::WebAddress() { return QStringLiteral("https://veltrona.example/"); }

void TfrmAbout::mnuCopyURLClick() { QGuiApplication::clipboard()->setText(WebAddress()); }

void TfrmAbout::SetUpdateInfo(const QString& text) { m_updateInfo->setText(text); }

// Enabled and visible change together, so a hidden button cannot be triggered either.
void TfrmAbout::ShowInstallButton(bool shown, const QString& hint) {
    m_install->setToolTip(hint);
    m_install->setEnabled(shown);
    m_install->setVisible(shown);
}

void TfrmAbout::showEvent(QShowEvent* event) {
    FormShow();
    QDialog::showEvent(event);
}

// Works at the first show only; a partner's file that appears later is not noticed by this dialog.
void TfrmAbout::FormShow() {
    if (m_shown)
        return;
    m_shown = true;
    m_version->setText(QStringLiteral("Version ") + TMainServices::GetVersionText());
    // A partner's picture replaces the whole picture area; one that cannot
    // be read leaves the standard box.
    if (!QFileInfo::exists(m_partnerFile))
        return;
    // The format is named, so the file is read as a bitmap whatever its suffix says.
    QImageReader reader(m_partnerFile, "BMP");
    const QImage image = reader.read();
    if (image.isNull())
        return;
    m_picture->setPixmap(QPixmap::fromImage(image));
    // Only direct children are hidden: the text labels and the update panel, whose button and line
    // go with it. Close belongs to the dialog, not to this panel, and stays usable.
    for (QWidget* child : m_main->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setVisible(child == m_picture);
}
