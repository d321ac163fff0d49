#pragma once

// The open project: its production lines, five descriptive properties and
// the project file (".qvp"). The inverters themselves stay in the inverter
// collection and point to their line; the project file is written and read
// in the project tree's order.

#include "common/RegularFile.h"
#include "common/TroubleReport.h"
#include "project/IdfFolders.h"
#include "project/ProjectNotifier.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TIniLikeFileEngine;
class TInvParam;
class TInverter;
class TInverterCollection;
class TMainServices;
class TProductionLine;
class TTemplate;
class TTViewNodeHandler;
class TInverterContext;
class TViewContext;
class TVisualGroup;

// The format version this program writes.
inline constexpr int ProjectFileVersion = 313;

// The tree selection kept in a project: three 1-based indexes of 12 bits (0:
// none; an index above 4095 is kept as 0): bits 12-23 the parameter view in
// the inverter's views, bits 24-35 the production line, bits 36-47 the
// inverter in the inverter collection.
quint64 PackFocusPosition(int viewIndex, int lineIndex, int inverterIndex);
void UnpackFocusPosition(quint64 position, int& viewIndex, int& lineIndex, int& inverterIndex);


// What a project being loaded asks of whoever opens it (the session).
class TProjectOwner {
public:
    virtual ~TProjectOwner() = default;
    // Gives a loaded inverter its parameter filter: the filter file its
    // project section named (empty when none), else the default filter.
    virtual void ApplyFilter(TInverter* inverter, const QString& storedFilter) = 0;
    // The caption of the command that saves the project, as the user sees
    // it; the save's questions carry it.
    virtual QString SaveCommandCaption() const = 0;
    // That caption where no window names the command.
    static QString DefaultSaveCommandCaption() { return QStringLiteral("Save Project"); }
};

// An inverter section of the project file that gave no inverter: its
// definition file is missing (a project from another computer) or fails its
// check. The section is kept as it was read and written back in its place,
// so that saving the project loses nothing of the file; the project tree
// shows it as not loaded, with the reason.
struct TUnloadedInverter {
    TProductionLine* Line = nullptr;
    // The loaded inverters of its line that came before it in the file: it
    // is written back after as many of the line's inverters.
    int Position = 0;
    QString Name;   // as its section names the inverter; empty when none
    QString Reason; // why it is not loaded, in a few words
    // The section as read, from its header to its last line that is not
    // blank (its templates and stored values included).
    QStringList Lines;
};

class TQVProject {
public:
    // What a project file may hold; far above any real project. A file past
    // one of them is refused as a whole: reading it would take the memory
    // and time of the program, not give a project.
    static constexpr int MaxLines = 1000;
    static constexpr int MaxInverters = 1000;
    static constexpr int MaxTemplates = 10000;
    // Stored parameter rows ([customizeparameter]) of one inverter.
    static constexpr int MaxRows = 100000;
    // Bytes of one inverter's sequence program.
    static constexpr int MaxProgramBytes = 1 << 20;
    // Trouble lines of one load; the lines past them are only counted.
    static constexpr int MaxReportedLines = 200;

    // An empty, unmodified project named "Untitled" over the collection;
    // `owner` (may be nullptr: nothing is asked) gives the inverters a load
    // makes their filters. The project reaches the user (questions before a
    // save, status lines, the load's progress) through `services`, which
    // outlive it.
    TQVProject(TInverterCollection& inverters, TMainServices& services,
               TProjectOwner* owner = nullptr);
    // The same over a collection of its own.
    explicit TQVProject(TMainServices& services);
    // Removes the project's inverters from the collection and frees the lines.
    ~TQVProject();
    // Announces the modified mark's changes (ModifiedChanged).
    TProjectNotifier* Notifier() const { return m_notifier.get(); }
    TQVProject(const TQVProject&) = delete;
    TQVProject& operator=(const TQVProject&) = delete;

    // --- Properties (shown and edited in PropertyGroup)
    TInvParam* NameParam = nullptr; // read-only, never written to the file
    TInvParam* VersionParam = nullptr;
    TInvParam* AuthorParam = nullptr;
    TInvParam* CompanyParam = nullptr;
    TInvParam* CommentParam = nullptr;
    std::unique_ptr<TVisualGroup> PropertyGroup;
    // What the project's inverters ask of the program: the context of its
    // collection; for a collection without one, a context of the project's
    // own on its services.
    TInverterContext& InverterContext() const;
    // What the project's views ask of the program: the view context of its
    // inverters' context.
    TViewContext& Views() const;
    // The trouble report a load fills: the one of its inverters' context
    // (where the inverters' own loads report too); without a context the
    // project's own.
    TTroubleReport& TroubleReport() const;
    std::unique_ptr<TTViewNodeHandler> TreeNode;

    // The lines in tree order; owned (freed by the project).
    QList<TProductionLine*> Lines;
    QString FileName; // empty for a project never saved
    // The modified mark. Read it freely; set it with SetModified or
    // MarkModified, which announce the mark's changes.
    bool Modified = false;
    quint64 FocusPosition = 0; // the tree selection to restore after a load
    // The file was loaded although it is damaged (cut off, or an inverter's
    // part unreadable): what could be read is shown, and saving over that
    // file asks first, since the lost part would go with it.
    bool Damaged = false;
    // The call that writes the project file: the system's write unless set
    // (a test stands in a full disk with it).
    TWriteCall WriteCall = nullptr;
    qint32 EmptyCountdownMs = -1; // until the add-inverter dialog opens; -1 never
    // Where the definition files the project file names are loaded from;
    // set by whoever opens the project, before LoadFromFile.
    TIdfFolders IdfFolders;

    // The base name of the file; "Untitled" before the first save.
    QString Name() const;
    // Sets or clears the modified flag; the reason only tags the call.
    void SetModified(bool modified, qint32 reason = 0);
    // Sets the modified flag (a change of a line, a property, or an edit of
    // a parameter of the project's inverters that the session passes on).
    void MarkModified();
    // Changed since the last save or load.
    bool IsModified() const;

    // Back to an empty, unmodified "Untitled" project: the project's inverters
    // leave the collection, the lines are freed.
    void Clear();
    // Whether the collection holds a user inverter.
    bool HasInverters() const;

    // --- Lines
    // "Production line" followed by the first number 1, 2, 3... that no line's
    // name equals (ignoring the case of a-z).
    QString MakeUniqueLineName() const;
    // A new line with a unique name, appended.
    TProductionLine* AddLine();
    // Frees the line, the inverters on it and the sections of it kept as read.
    void RemoveLine(TProductionLine* line);

    // The inverters of the collection that belong to the project, in tree
    // order: those with a tree node by their node's position, then those
    // without one in collection order.
    QList<TInverter*> InvertersInTreeOrder() const;
    QList<TInverter*> InvertersOf(const TProductionLine* line) const;

    // --- The project file
    // Validates, then writes the file atomically. With `adopt` the project
    // takes the file's name and is no longer modified. False when the
    // validation report was cancelled or the file could not be written (the
    // status line says why; the old file is left as it was and the project
    // stays modified). Saving a damaged project over the file it was loaded
    // from asks first; No keeps the file.
    bool SaveToFile(const QString& fileName, bool adopt);
    // The project file's text, as SaveToFile writes it.
    void WriteToEngine(TIniLikeFileEngine& engine);

    // Reads a project file into this project, which must be new and empty.
    // Its inverters are kept aside until Commit() puts them into the
    // collection. False when the file is no readable project file or is past
    // the limits above: the trouble report says why and nothing of it
    // reaches the collection. A damaged file whose readable part loads gives
    // true with Damaged set, its trouble lines and a status line.
    bool LoadFromFile(const QString& fileName);
    // Puts the inverters a load made into the collection.
    void Commit();

    // The inverter sections the load could not make inverters of, in file
    // order; saved in their places. A line removed takes its own with it.
    std::vector<std::unique_ptr<TUnloadedInverter>> Unloaded;
    // The unloaded sections of the line.
    QList<TUnloadedInverter*> UnloadedOf(const TProductionLine* line) const;

    // The state of each inverter's tree node (1 expanded) as the file gave
    // it and the project tree changed it since; saved with the project. An
    // inverter without a state is expanded.
    std::map<const TInverter*, int> NodeStates;

    // --- Templates kept with the inverters (owned by the project)
    // Attaches the template to its inverter's templates and keeps it.
    TTemplate* AttachTemplate(std::unique_ptr<TTemplate> templ);
    // Frees a template the project keeps (one the user removed).
    void FreeTemplate(const TTemplate* templ);
    // Frees the templates attached to the inverter; call before the
    // inverter itself is freed.
    void ReleaseTemplatesOf(const TInverter* inverter);
    int TemplateCount() const { return int(m_templates.size()); }

    // Every view of the project: its property view, each line's, each
    // inverter's property view and parameter views.
    QList<TVisualGroup*> AllViews() const;
    // Applies the grid-lines setting to every view's grid.
    void ApplyGridLines();
    void DisableTabStops();
    void ReleaseWizardInterfaces(bool onlyExited);

private:
    struct TLoadState;
    // A section header; s.InRowSection already says whether it starts a
    // stored parameter row.
    void handleSection(TLoadState& s, const QString& name);
    // A key outside a stored parameter row (LoadFromFile hands those to
    // handleRowKey).
    void handleKey(TLoadState& s, const QString& key, const QString& value);
    // A key of a stored parameter row.
    void handleRowKey(TLoadState& s, const QString& key, const QString& value);
    void handleElement(TLoadState& s, TIniLikeFileEngine& engine);
    // At the end of an inverter's section; `atHeader`: the header that ends
    // it has been read.
    void finishInverter(TLoadState& s, bool atHeader = true);
    // The end of a stored parameter row kept as read (see handleRowKey).
    void finishUnboundRow(TLoadState& s, bool atHeader);
    void applyParamMetaData(TLoadState& s);
    void readTemplate(TLoadState& s);
    // Frees the templates whose inverter is neither in the collection nor
    // among a load's inverters (freed by others meanwhile).
    void releaseOrphanTemplates();
    void propertyChanged(TInvParam* param);
    // Emits ModifiedChanged when IsModified differs from the mark announced last.
    void announceModified();
    void freeLines();
    // Frees the templates, the project's inverters and the lines.
    void freeContents();

    // Made before the inverters that may ask it, and so freed after them.
    std::unique_ptr<TInverterContext> m_ownContext;
    std::unique_ptr<TInverterCollection> m_ownInverters;
    mutable TTroubleReport m_ownTroubleReport;
    TInverterCollection* m_inverters;
    TMainServices& m_services;
    TProjectOwner* m_owner = nullptr;
    // A load's inverters until Commit; and whether the project's inverters
    // are in the collection (a project being loaded is not yet).
    std::vector<std::unique_ptr<TInverter>> m_loaded;
    bool m_committed = true;
    std::vector<std::unique_ptr<TTemplate>> m_templates;
    std::unique_ptr<TProjectNotifier> m_notifier = std::make_unique<TProjectNotifier>();
    bool m_announcedModified = false;
};

// Opens a project file into a new project; only when that succeeds is the
// open project (if any) freed and replaced by it. False leaves `project` as it
// was.
// The definition files the file names are looked up in `idfFolders`.
bool OpenProjectFile(std::unique_ptr<TQVProject>& project, TInverterCollection& inverters,
                     TMainServices& services, const QString& fileName,
                     TProjectOwner* owner = nullptr, const TIdfFolders& idfFolders = {});
