#pragma once

// The Parameter-Store result: the folder and the file-name prefix of one run
// (the time of its preparation), the reports written, and at the end the
// window that lists them with the project copy and opens a report or the
// folder.

#include <QDateTime>
#include <QDialog>
#include <QStringList>

#include <memory>

namespace Ui {
class frmPStore;
}
class QListWidget;
class QLineEdit;
class TMainServices;

class TfrmPStore : public QDialog {
    Q_OBJECT
public:
    // `services`: where a report that does not open is traced.
    explicit TfrmPStore(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmPStore() override;

    // Every character outside 0-9, A-Z and a-z becomes "_".
    static QString SafeName(const QString& text);
    // The prefix of a run prepared at the time ("2024_05_17_14_03_09_").
    static QString FilePrefix(const QDateTime& time);

    // Starts a run: no reports yet; the folder (with a trailing "/") and
    // the prefix, both empty when the folder cannot be made.
    void Prepare(const QString& folderSetting, const QDateTime& now);
    // Where the report of an inverter goes (label and name, "Inv?" for a
    // model without label); empty without a folder.
    QString PdfPath(const QString& labelWithName) const;
    void AddResultPdf(const QString& path);
    // An inverter whose drive did not answer: the window names it.
    void AddNotRead(const QString& name);
    // The project copy: named after the one report, else after the count.
    QString ProjectCopyPath() const;
    // Fills in the project copy and shows the window.
    void ShowResult(const QString& projectCopy);

    QString Folder() const { return m_folder; }
    QString Prefix() const { return m_prefix; }
    QString StatusText() const;
    QListWidget* PdfList() const;
    QLineEdit* ProjectCopyEdit() const;

    void btViewPdfClick();
    void btShowFolderClick();

private:
    std::unique_ptr<Ui::frmPStore> ui;
    TMainServices& m_services;
    QString m_folder;
    QString m_prefix;
    QString m_lastName;
    QStringList m_pdfs;
    QStringList m_notRead;
    QString m_finishedText; // the status of a run in which every drive answered
};
