#pragma once

// The page the main window shows for a template node of the project tree:
// the template's name, when it was last applied and its description, with
// the commands to show it in the template window, to duplicate it and to
// remove it from its inverter. Its buttons are disabled while the template
// window shows.

#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class TTemplate;
class TfrmTemplate;

class TfrmTemplateFrame : public QWidget {
    Q_OBJECT
public:
    // The frame works with the template window and its host (the tree's
    // active template, the project that keeps templates).
    explicit TfrmTemplateFrame(TfrmTemplate* window, QWidget* parent = nullptr);
    ~TfrmTemplateFrame() override;

    // Refreshes the frame from the tree's active template.
    void UpdateTemplateInfo();

    // "Show Template...": the active template in the template window.
    void ShowTemplate();
    // "Duplicate Template...": a copy of the active template (message 319 as
    // its first description line, message 320 and the old name as its name),
    // not attached, in the template window.
    void DuplicateTemplate();
    // "Remove": after message 305, the active template leaves its inverter
    // and is freed.
    bool RemoveTemplate();

private:
    void setButtonsEnabled(bool enabled);

    TfrmTemplate* m_window;
    QLabel* m_name;
    QLabel* m_appliedTime;
    QPlainTextEdit* m_description;
    QPushButton* m_show;
    QPushButton* m_duplicate;
    QPushButton* m_remove;
};
