#pragma once

// The template window: one template's rows in a parameter grid, with the
// identity of the inverter the values belong to, the inverter they are
// shown for, the file they came from and whether they changed. The user
// edits the template settings in place, compares them with the inverter's
// user settings and saves the template to a template file. Templates the
// window opened from files are its own; others stay their owners'.

#include <QWidget>

#include <memory>

namespace Ui {
class frmTemplate;
}

class TInverter;
class TParamGrid;
class TTemplate;

class TfrmTemplate : public QWidget {
    Q_OBJECT
public:
    explicit TfrmTemplate(QWidget* parent = nullptr);
    ~TfrmTemplate() override;

    // Reads the template file and converts it for the target inverter (the
    // conversion dialog shows what changes); without a target the template
    // keeps the inverter its identity names. The window owns and shows the
    // result. False, with the reason on the status line, when nothing was
    // read or the conversion was cancelled; the shown template stays then.
    bool OpenTemplateFile(const QString& path, TInverter* target);
    // Shows a template owned elsewhere; nullptr shows none.
    void SetTemplate(TTemplate* templ);
    // Shows a template and owns it.
    void ShowOwnTemplate(std::unique_ptr<TTemplate> templ, const QString& path = QString());

    TTemplate* Template() const { return m_template; }
    TParamGrid* Grid() const { return m_grid; }
    // The path the shown template was read from or saved to.
    const QString& FilePath() const { return m_path; }

    // "Save to file...": asks for the file (suggested from the template's
    // file name), then saves. False when cancelled or the save failed.
    bool SaveToFileAsked();
    // Saves to the path; the old file stays when that fails (error box).
    bool SaveToFile(const QString& path);
    // Compare with the inverter's user settings on or off; answers the
    // number of differing rows.
    int SetCompare(bool on);
    // Whether the window may close: asks to save a changed template that
    // has rows and is not stored with an inverter.
    bool AskSaveBeforeClose();
    // Labels and caption from the shown template.
    void RefreshState();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void dropGrid();
    void updateModifiedMark();

    std::unique_ptr<Ui::frmTemplate> ui;
    std::unique_ptr<TTemplate> m_own;
    TTemplate* m_template = nullptr;
    TParamGrid* m_grid = nullptr;
    QString m_path;
    bool m_shownModified = false;
};
