#pragma once

// The template window: one template's rows in a parameter grid, with the
// identity of the inverter the values belong to, the inverter they are
// shown for (the target inverter), the file they came from and whether they
// changed. The user adds and removes parameters, edits the template
// settings in place, compares them with the inverter's user settings,
// converts the template to the target's class, saves it to a template file
// or with the project, and applies it to its inverter. Templates the window
// made or opened from files are its own until they are applied or stored
// with the project; others stay their owners'.

#include "project/IdfFolders.h"
#include "project/TemplateAttach.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <memory>

namespace Ui {
class frmTemplate;
}

class QAction;
class QMenu;
class QMimeData;
class TInvMetaInfo;
class TInvParam;
class TInverter;
class TMainServices;
class TParamGrid;
class TSettings;
class TTemplate;
class TTroubleReport;
struct TParamSwitches;

// What the template window needs of the main window: the inverter it works
// for, the template the project tree shows, the settings, where definition
// files are found, and a keeper for the templates it stores with the project.
class TTemplateWindowHost : public TTemplateKeeper {
public:
    virtual ~TTemplateWindowHost() = default;
    // The main window's current inverter (the target of the next show).
    virtual TInverter* CurrentInverter() = 0;
    // The template of the tree's selected template node, or nullptr.
    virtual TTemplate* ActiveTemplate() { return nullptr; }
    virtual TSettings* Settings() { return nullptr; }
    // Where the definition files of templates read from files are looked
    // up (the session's folders).
    virtual TIdfFolders IdfFolders() { return {}; }
    // The trouble report the problems of templates read from files go to
    // (the session's); nullptr: those of a read for an inverter go to its
    // context's report, the others are not kept.
    virtual TTroubleReport* TroubleReport() { return nullptr; }
    // The switches the program's parameters follow (units shown); a
    // template read without an inverter shows its hidden inverter's values
    // with them. nullptr: the defaults.
    virtual const TParamSwitches* ParamSwitches() { return nullptr; }
    // KeepAttachedTemplate: takes over a template the window attached to its
    // inverter (the project keeps it from now on).
    // Frees a template the project kept (it was detached from its inverter).
    virtual void FreeTemplate(TTemplate* templ) = 0;
    // The project tree's width, beside which the window is placed.
    virtual int TreeWidth() { return 0; }
    // The main window's action states are to be renewed.
    virtual void UpdateActions() {}
};

class TfrmTemplate : public QWidget {
    Q_OBJECT
public:
    // The window reaches the user (status line, questions, file dialogs)
    // through `services`, which outlive it.
    explicit TfrmTemplate(TMainServices& services, QWidget* parent = nullptr);
    ~TfrmTemplate() override;

    TMainServices& Services() const { return m_services; }
    void SetHost(TTemplateWindowHost* host) { m_host = host; }
    TTemplateWindowHost* Host() const { return m_host; }

    // Reads the template file and converts it for the target inverter (the
    // conversion dialog shows what changes); without a target the template
    // keeps the inverter its identity names. The window owns and shows the
    // result. False, with the reason on the status line, when nothing was
    // read or the conversion was cancelled; the shown template stays then.
    bool OpenTemplateFile(const QString& path, TInverter* target);
    // Remembers the file and shows the window; the show opens it
    // (WM_MYMSG_TEMPLOPENFILE) for the target inverter.
    void OpenTemplateFile(const QString& path);
    // The same with a project file (WM_MYMSG_TEMPLOPENPROJECT): one of its
    // inverters' stored settings become the template.
    void OpenProjectAsTemplate(const QString& path);
    // The handlers of the two messages.
    void OpenPendingTemplate();
    void OpenPendingProject();
    // Reads the project file as a template (see TProjectAsTemplate::Load):
    // 0 failed, 1 loaded, 2 cancelled.
    int LoadProjectAsTemplate(const QString& path, std::unique_ptr<TTemplate>& templ);

    // Shows a template owned elsewhere; nullptr shows none.
    void SetTemplate(TTemplate* templ);
    // SetTemplate and show.
    void ShowTemplate(TTemplate* templ);
    // Shows a template and owns it.
    void ShowOwnTemplate(std::unique_ptr<TTemplate> templ, const QString& path = QString());

    TTemplate* Template() const { return m_template; }
    // Whether the shown template is the window's own.
    bool OwnsTemplate() const { return m_template && m_template == m_own.get(); }
    TInverter* TargetInverter() const { return m_target; }
    TParamGrid* Grid() const { return m_grid; }
    // The path the shown template was read from or saved to.
    const QString& FilePath() const { return m_path; }

    // "Add Parameter": the parameters chosen for the target inverter; the
    // selection dialog unless a test sets another chooser.
    std::function<QList<TInvParam*>(TInverter*)> ChooseParams;
    void AddParameters();
    // Rows dragged from a grid: taken while the window is shown with a
    // template. A drop adds the selected rows of the source view (a view of
    // the host's current inverter that shows the dragged grid) to the
    // template, selected, when they belong to the template's inverter;
    // rows of another inverter are refused with message 325. False when
    // nothing was added.
    bool AcceptsDrag(const QMimeData* data) const;
    bool DropRows(const QMimeData* data);
    // "Remove Parameter" (Delete): the selected rows, after the question.
    void RemoveParameters();
    // "Apply Template": refused with message 323 for a template of another
    // identity than its inverter; asks 315, applies, attaches and closes.
    bool ApplyTemplate();
    // "Save to Project": attaches the template to the target inverter.
    bool SaveToProject();
    // "Convert class...": the template converted for the target (mode 1).
    bool ConvertClass();

    // "Save to file...": asks for the file (in the folder of setting 208,
    // the name from the template's file name), then saves. False when
    // cancelled or the save failed.
    bool SaveToFileAsked();
    // Saves to the path; the old file stays when that fails (error box) and
    // the template stays modified.
    bool SaveToFile(const QString& path);
    // Compare with the inverter's user settings on or off; answers the
    // number of differing rows.
    int SetCompare(bool on);
    // The description panel open or closed.
    void ShowDescription(bool open);
    bool DescriptionOpen() const;
    // Inline rename of the template.
    void StartRename();
    void EndRename(bool accept);
    // Whether the window may close: asks to save a changed template that
    // has rows and is not stored with an inverter.
    bool AskSaveBeforeClose();
    // Labels and caption from the shown template.
    void RefreshState();
    // The enabled states of the commands and the changed mark.
    void UpdateActions();
    // Moves the window beside the project tree.
    void PlaceBesideTree();

    QAction* RemoveParamAction() const { return m_acRemoveParam; }
    QAction* CompareAction() const { return m_acCompare; }
    QAction* SaveToFileAction() const { return m_acSaveToFile; }
    QAction* SaveToProjectAction() const { return m_acSaveToProject; }

signals:
    // The window was shown or hidden (the template frame disables its
    // buttons meanwhile).
    void ShownChanged(bool shown);
    // A template changed what the tree and the frame show of it (attached,
    // renamed, applied); nullptr after one was removed.
    void TemplateInfoChanged(TTemplate* templ);
    // The new name of an attached template while the user types it.
    void NameTyped(TTemplate* templ, const QString& name);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void dropGrid();
    // Adds the parameters to the shown template: the rows added (or there
    // already) are selected, the first scrolled into view.
    void addParams(const QList<TInvParam*>& params);
    void queueActionUpdateOfHost();
    void takeDescription();
    QStringList descriptionLines() const;
    // Applies or stores the shown template through the one attach.
    bool attachShown(ETemplateAttach mode);
    // The "Silent Warning" for a template of the target's model whose
    // definition file is another one.
    void checkDefinitionFile(const TInvMetaInfo& stored);
    // Gives up the window's ownership of the shown template (it goes to the
    // host); the shown template stays.
    std::unique_ptr<TTemplate> releaseOwn();

    std::unique_ptr<Ui::frmTemplate> ui;
    TMainServices& m_services;
    TTemplateWindowHost* m_host = nullptr;
    std::unique_ptr<TTemplate> m_own;
    TTemplate* m_template = nullptr;
    TInverter* m_target = nullptr;
    TParamGrid* m_grid = nullptr;
    // The grid's viewport, whose drag events are watched: only compared,
    // never called (its events also come while the grid is torn down).
    const QObject* m_gridViewport = nullptr;
    QWidget* m_rotatedCaption = nullptr;
    QMenu* m_saveMenu = nullptr;
    QAction* m_acRemoveParam = nullptr;
    QAction* m_acCompare = nullptr;
    QAction* m_acSaveToFile = nullptr;
    QAction* m_acSaveToProject = nullptr;
    QString m_path;
    QString m_pendingPath;
    bool m_pendingTemplate = false;
    bool m_pendingProject = false;
    bool m_firstShow = true;
    bool m_renaming = false;
    bool m_shownModified = false;
};
