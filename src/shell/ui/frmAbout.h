#pragma once

// The About box: the program's picture, its version, the maker's copyright
// line and web address. A partner may deliver a bitmap beside the program
// (<program base name>.abt) that replaces the whole picture area. The box
// also holds the remote update's panel: a line of information and the
// "Install now..." button.

#include <QDialog>

class QLabel;
class QPushButton;
class QWidget;

class TfrmAbout : public QDialog {
    Q_OBJECT
public:
    // The partner picture is looked for as folder + baseName + ".abt".
    TfrmAbout(const QString& folder, const QString& baseName, QWidget* parent = nullptr);

    static QString CopyrightText();
    static QString WebAddress();

    // Puts the web address on the clipboard ("&Copy URL").
    void mnuCopyURLClick();

    QLabel* Picture() const { return m_picture; }
    QLabel* VersionLabel() const { return m_version; }
    QLabel* UrlLabel() const { return m_url; }

    // The update panel: its text, and its install button shown (with the
    // change notes as hint) or hidden.
    void SetUpdateInfo(const QString& text);
    void ShowInstallButton(bool shown, const QString& hint);

signals:
    // The panel's install button was clicked.
    void installClicked();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QString m_partnerFile;
    bool m_shown = false;
    QWidget* m_main = nullptr;
    QLabel* m_picture = nullptr;
    QLabel* m_version = nullptr;
    QLabel* m_url = nullptr;
    QPushButton* m_close = nullptr;
    QWidget* m_updates = nullptr;
    QLabel* m_updateInfo = nullptr;
    QPushButton* m_install = nullptr;
};
