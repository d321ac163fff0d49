#pragma once

// Conversion of a template to another inverter class or power size: codes
// are mapped between drive families, values are checked against the target's
// menus and ranges and rescaled to the target's magnifiers, and values that
// depend on the power size are kept or set back to the target's defaults. A
// report of what was done goes to the conversion dialog, the message log or
// nowhere, by conversion mode:
//   1 template window (open, convert, dropped rows), 2 direct conversion of an
//     inverter: the dialog, confirmed by the user; power-size question asked
//   3 label change, 0 and others: the message log; set back to defaults
//   4 paste: the message log; kept
//   5 project load, duplicate: no report; set back to defaults

#include <QString>
#include <QStringList>

#include <memory>

class TInvParam;
class TInverter;
class TMainServices;
class TTemplate;
struct TTemplateData;
class TInvMetaInfo;

// Where the report lines go.
class TConvReport {
public:
    enum TTarget { Nowhere, MessageLog, Dialog };
    // A report to the message log says its lines on the status line of
    // `services`.
    TConvReport(TTarget target, TMainServices& services) : Target(target), m_services(services) {}
    TTarget Target;
    QStringList Lines; // the dialog's memo
    void Add(const QString& line);
    // A blank line, unless the last line is blank already.
    void Separator();

private:
    TMainServices& m_services;
};

// The working state of one conversion.
class TConvworker {
public:
    TTemplate* Source = nullptr;
    TTemplate* Target = nullptr;
    TInverter* TargetInverter = nullptr;
    TTemplateData* SourceRow = nullptr;
    TTemplateData* TargetRow = nullptr;
    QString TargetIdent;
    QString SpecificChanges; // ", "-separated
    QString ResetList;       // identifiers set back to defaults

    // The target identifier of a source identifier between the classes.
    static QString MapIdentifier(int sourceClass, int targetClass, const QString& ident);
    void BuildMap();
    void AddRename(const QString& from, const QString& to);
    void AddValueChange(const QString& ident, const QString& from, const QString& to);
};

// The identifiers whose values depend on the power size (case-insensitive).
bool IsPowerSizeIdent(const QString& ident);
// The identifiers of the motor capacity.
bool IsMotorCapacityIdent(const QString& ident);
// The number in the menu text of the parameter's actual setting; 0 without
// a parameter.
float PowerSizeValue(const TTemplate* templ, const TInvParam* param);
bool SameTemplatePowerSize(const TTemplate* a, const TTemplate* b);
// Two MV52 identities of the same label whose only differing set entry is
// "def_version".
bool OnlyDefVersionDiffers(const TInvMetaInfo& a, const TInvMetaInfo& b);

// The target template of the source converted for the inverter; nullptr when
// the inverter is not in the inverter collection or an internal error stops
// the conversion.
std::unique_ptr<TTemplate> ConvertTemplate(TTemplate& source, TInverter* target,
                                           TConvReport& report, int mode, TMainServices& services);
// Converts with the report where the mode sends it; in modes 1 and 2 the user
// confirms the report (the prompt's conversion question; without a prompt
// that asks it the conversion goes on). On success `templ` is released and the converted
// template returned (with the old one's name, file name and applied time);
// otherwise nullptr and `templ` is kept. `caption` titles the report of a
// direct conversion (mode 2); empty: the report's own title.
std::unique_ptr<TTemplate> ConvertTemplateClass(std::unique_ptr<TTemplate>& templ,
                                                TInverter* target, int mode,
                                                TMainServices& services,
                                                const QString& caption = {});
std::unique_ptr<TTemplate> ConvertTemplateClass(std::unique_ptr<TTemplate>&& templ,
                                                TInverter* target, int mode,
                                                TMainServices& services,
                                                const QString& caption = {});
