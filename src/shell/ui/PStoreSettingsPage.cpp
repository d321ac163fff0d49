/*
 * Builds a one-row page of label, folder edit and browse button, all owned by the page, and leaves
 * loading and saving the value to the dialog that binds the edit by its name.
 */
#include "shell/ui/PStoreSettingsPage.h"

#include "common/OptionKeys.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QWidget* MakePStoreSettingsPage(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("tsPStore"));
    auto* layout = new QHBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("Parameter-Store Folder:"), page));
    auto* folder = new QLineEdit(page);
    folder->setObjectName(QString::fromLatin1(OptionSpec(TOptionKey::PStoreFolder).Control));
    layout->addWidget(folder, 1);
    auto* browse = new QPushButton(QStringLiteral("..."), page);
    browse->setObjectName(QStringLiteral("btPStoreFolder"));
    // With the edit as context object, the connection ends when the edit is destroyed.
    QObject::connect(browse, &QPushButton::clicked, folder, [folder] {
        const QString chosen = QFileDialog::getExistingDirectory(folder->window(), QString(), folder->text());
        // A cancelled dialog returns an empty string, and the typed folder then stays.
        if (!chosen.isEmpty())
            folder->setText(chosen);
    });
    layout->addWidget(browse);
    return page;
}
