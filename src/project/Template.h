#pragma once

// Parameter templates: a named set of parameter values ("rows") with the
// identity of the inverter they belong to. A template is bound to an
// inverter whose parameter definitions give its rows their meaning: an
// inverter of the project, or a hidden conversion inverter built from the
// stored identity. Templates are taken from an inverter, edited, saved to and
// read from template files, project files and the clipboard (one section
// layout, TTemplateSection), applied to an inverter in dependency order, and
// run the parameters' ChangeUS scripts against their own rows.

#include "common/InverterValue.h"
#include "inverter/InvMetaInfo.h"
#include "project/IdfFolders.h"
#include "project/TemplateSection.h"
#include "views/TemplateData.h"
#include "views/TemplateViewLink.h"
#include "drivemodel/ScriptTemplate.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TExecFlow;
class TIniLikeFileEngine;
class TInterpreter;
class TInvParam;
class TInverter;
class TInverterContext;
class TMainServices;
class TTemplate;
class TTroubleReport;
class TVisualGroup;

// What a template announces of itself.
class TTemplateNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The template is being freed (its rows and view are still there).
    void Freeing(TTemplate* templ);
};

// Whether a parameter may be held by a template: not an inverter property,
// visible, and not read-only now.
bool IsTemplateParam(const TInvParam* param);

// A parameter value a project stored for an inverter: the parameter it is
// bound to, its user setting and the decimal places it was stored with.
struct TTemplateStoredValue {
    TInvParam* Param = nullptr;
    RInverterValue UserSetting;
    qint32 DecimalPlaces = 0;
};

class TTemplate : public TTemplateViewLink, public TScriptTemplate {
public:
    // Script runs nested deeper than this are not started.
    static constexpr int MaxNesting = 20;

    // Bound to `inverter`, or (given only the identity) to a hidden
    // conversion inverter built from it, its definition file looked up in
    // `idfFolders` and the problems of that load added to `report`
    // (nullptr: not kept). Both or neither raise EQvError.
    static std::unique_ptr<TTemplate> Create(const TTemplateIdentity* identity,
                                             TInverter* inverter,
                                             const TIdfFolders& idfFolders = {},
                                             TTroubleReport* report = nullptr);
    // A template bound to no inverter, without rows (a stand-in that scripts
    // can be pointed at).
    TTemplate();
    ~TTemplate() override;
    TTemplate(const TTemplate&) = delete;
    TTemplate& operator=(const TTemplate&) = delete;

    // Announces that the template is about to be freed (Freeing), so that
    // windows showing it let it go first.
    TTemplateNotifier* Notifier() const { return m_notifier.get(); }

    // --- Fields
    QString TName;
    QString TOrgFName;
    // The identity of the inverter the values belong to; stored as the
    // template sections' identity.
    TInvMetaInfo MetaInfo;
    QStringList Description;
    bool Modified = false;
    qint32 DescriptionWidth = 0;
    bool Attached = false;
    double AppliedTime = 0; // days since 1899-12-30; 0 = never
    bool WizardTemplate = false;
    bool DescriptionShown = false;
    QString UnsupportedIdents;
    // Why the conversion inverter has no parameters (its definition file
    // could not be loaded); empty otherwise.
    QString ConversionInverterError;

    TInverter* Inverter() const { return m_inverter; }
    bool OwnsConversionInverter() const { return m_ownInverter != nullptr; }

    // The template view (kind template, the identifier, name, template
    // setting and range columns), made on first use; it shows every row and
    // follows their adding and removing.
    TVisualGroup* View();
    TVisualGroup* ViewIfMade() const { return m_view.get(); }
    // Compare on: the view gets a separator and the inverter's user-setting
    // column, marks the rows whose value differs from the inverter's user
    // setting and sorts them first; off: the two columns go and the rows are
    // sorted by identifier. Answers the number of differing rows.
    qint32 SetCompare(bool on);
    bool CompareOn() const { return m_compare; }

    // --- Rows, in insertion order
    const std::vector<std::unique_ptr<TTemplateData>>& Rows() const { return m_rows; }
    int RowCount() const { return int(m_rows.size()); }
    TTemplateData* FindRow(const TInvParam* param) const;
    TTemplateData* FindRow(const QString& identifier) const;
    // A new row for a template-capable parameter that has none; nullptr
    // otherwise.
    TTemplateData* AddTemplateRow(TInvParam* param);
    // A row without parameter (its definition is not available).
    TTemplateData* AddUnboundRow(const QString& identifier);
    void RemoveRow(TTemplateData* row);

    void Clear();
    void Reset();

    // --- Stored form
    TTemplateSection ToSection() const;
    // Writes the template's sections; Modified := false. False when the
    // engine refused a line.
    bool SaveToEngine(TIniLikeFileEngine& engine);
    // Saves the template as a file, replacing the old one only when all was
    // written; on failure the old file stays and `error` says why.
    bool SaveToFile(const QString& fileName, QString& error);

    // --- Working with the inverter
    // Writes the rows into the inverter's user settings; with `tellApplied`
    // the status line says so.
    void ApplyToInverter(TMainServices* tellApplied = nullptr);
    TTemplateData* AddParam(int depth, TInvParam* param);
    void AddParams(const QList<TInvParam*>& params);
    // `askFirst` asks whether to remove them (nullptr: removed without a
    // question). False when the user cancelled the question.
    bool RemoveParams(const QList<TTemplateData*>& rows, TMainServices* askFirst);
    void TakeInverterValues(TInverter* inverter);
    // A row for every stored value whose parameter is bound, no inverter
    // property and visible, and has no row yet: the stored user setting in
    // the row's scale.
    void TakeStoredValues(const QList<TTemplateStoredValue>& records);
    // AddParam for the parameters of the selected rows of a view.
    void AddSelectedParams(const TVisualGroup* view);
    // Stores the template with the inverter (its Templates list); attached,
    // not modified. Nothing for nullptr. A template newly in the list marks
    // the project modified and the inverter's tree nodes are made again,
    // unless `quiet` (a template read with its project).
    void AttachToInverter(TInverter* inverter, bool quiet = false);
    // The template leaves the Templates list of the inverter it was attached
    // to, while that inverter belongs to the inverter collection (the
    // project is modified, the inverter's tree nodes are made again).
    void DetachFromInverter();
    // A new name (TName); the template is modified, and the project too when
    // the template is stored with an inverter, whose tree nodes then show
    // the new caption. Nothing when the name stays.
    void Rename(const QString& name);
    TInverter* AttachedTo() const { return m_attachedTo; }
    // The rows in dependency order: a row after the rows of the parameters
    // whose ChangeUS procedures include it; rows without a parameter are
    // left out.
    QList<TTemplateData*> DependencyOrder() const;
    bool DiffersFromInverter() const;
    bool RowDiffersFromDefault(const TTemplateData& row) const;
    bool CanEdit(int column, const TTemplateData& row) const;
    // Reason 0 not a menu value, 2 below, 3 above.
    bool CheckRange(int column, const TTemplateData& row, int& reason,
                    std::optional<qint32> value = {}) const;
    QString GetColumnText(int column, const TTemplateData& row) const;
    QString FormatValue(bool raw, const TTemplateData& row) const;
    void NoteUnknownIdentifier(const QString& identifier);

    // --- Scripts against the rows
    void ExecChangeUS(TExecFlow* flow, TTemplateData& row);
    int NestingDepth() const { return m_depth; }
    // --- TScriptTemplate: the script's field references while it runs here
    bool ScriptReadField(bool wantFloat, TInvParam* param, QVariant& value,
                         qint32 fieldCode) override;
    void ScriptWriteField(TExecFlow* flow, TInvParam* param, const QVariant& value,
                          qint32 fieldCode) override;
    void ScriptSetUnit(TInvParam* param, const QString& text) override;
    // The inverter file writer's way to a template's section.
    static void SaveToEngine(TTemplate* templ, TIniLikeFileEngine& engine);

    // The rows of a template stored with its inverter were edited: the
    // inverter announces it (TInverterNotifier::TemplatesChanged), as it
    // does for attaching, detaching and renaming.
    void NoteStoredRowsEdited();

    // --- TTemplateViewLink
    QString TemplateCellText(const TTemplateData& row, int headerId) const override {
        return GetColumnText(headerId, row);
    }
    QString TemplateEditText(const TTemplateData& row) const override { return FormatValue(true, row); }
    bool TemplateCanEdit(int headerId, const TTemplateData& row) const override {
        return CanEdit(headerId, row);
    }
    bool TemplateCheckRange(int headerId, const TTemplateData& row, int& reason,
                            std::optional<qint32> value = {}) const override {
        return CheckRange(headerId, row, reason, value);
    }
    bool TemplateRowDiffersFromDefault(const TTemplateData& row) const override {
        return RowDiffersFromDefault(row);
    }
    void TemplateValueEdited(TTemplateData& row, qint32 value) override;

    // The parameter-code pattern an unknown identifier must match to be
    // recorded: a letter group and digits.
    static constexpr QLatin1String ParameterCodePattern{"^[A-Za-z]{1,2}-?[0-9]{1,4}$"};

private:
    void Bind(TInverter* inverter);
    TTemplateData* MakeRow(TInvParam* param);
    // The view's rows show what the rows hold now (after a script or an edit).
    void refreshView();

    TInverter* m_inverter = nullptr;
    // The hidden conversion inverter, the context it reports through and
    // that context's services, which nobody follows: the inverter works
    // for the template alone.
    std::unique_ptr<TMainServices> m_ownServices;
    std::unique_ptr<TInverterContext> m_ownContext;
    std::unique_ptr<TInverter> m_ownInverter;
    std::vector<std::unique_ptr<TTemplateData>> m_rows;
    // Declared after the rows: freed first, as its entries point at them.
    std::unique_ptr<TVisualGroup> m_view;
    std::unique_ptr<TTemplateNotifier> m_notifier = std::make_unique<TTemplateNotifier>();
    bool m_compare = false;
    TInverter* m_attachedTo = nullptr;
    std::vector<std::unique_ptr<TInterpreter>> m_interpreters;
    int m_depth = 0;
    QList<const TInvParam*> m_inAddParam;   // re-entry guard of AddParam
    QList<const TInvParam*> m_inChangeUS;   // re-entry guard of ExecChangeUS
};

// Reads a template (see TTemplateSection::Read for where the engine stands)
// and converts it for the inverter in the given conversion mode; nullptr when
// the engine held none or the user cancelled the conversion. A conversion
// inverter's definition file is looked up in `idfFolders`. The problems of
// the read go to `report`; nullptr: the trouble report of the inverter's
// context (not kept without an inverter).
std::unique_ptr<TTemplate> ReadTemplate(TIniLikeFileEngine& engine, TInverter* inverter,
                                        qint32 mode, TMainServices& services,
                                        bool headerConsumed = false,
                                        const TIdfFolders& idfFolders = {},
                                        TTroubleReport* report = nullptr);
// The template as read, bound to its own conversion inverter (or, in mode 5,
// to the given inverter), before any conversion.
std::unique_ptr<TTemplate> ReadTemplateUnconverted(TIniLikeFileEngine& engine, TInverter* inverter,
                                                   qint32 mode, TMainServices& services,
                                                   bool headerConsumed = false,
                                                   const TIdfFolders& idfFolders = {},
                                                   TTroubleReport* report = nullptr);

// The stored identity as the inverter's identity snapshot, and back; the
// snapshot's inverter name is not stored.
TInvMetaInfo ToMetaInfo(const TTemplateIdentity& identity);
TTemplateIdentity ToTemplateIdentity(const TInvMetaInfo& meta);

// "Template - " and the template's name without folder and extension.
QString GetTemplateCaption(const TTemplate* templ);
