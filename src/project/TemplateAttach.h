#pragma once

// Attaching a template to an inverter, the one way for every caller: the
// template window's "Apply Template" (applied first, then attached to the
// inverter it is bound to) and "Save to Project" (attached to the target
// inverter as it is). A template the caller owned goes to the keeper (the
// project), which from then on stores it with its inverter.

#include <QStringList>

#include <memory>

class TInverter;
class TMainServices;
class TTemplate;

// Where attached templates are kept (the project).
class TTemplateKeeper {
public:
    virtual ~TTemplateKeeper() = default;
    // Takes over a template attached to its inverter.
    virtual void KeepAttachedTemplate(std::unique_ptr<TTemplate> templ) = 0;
};

enum class ETemplateAttach {
    Apply, // write the template into its inverter, then attach it there
    Store, // attach it to the target inverter unchanged
};

enum class ETemplateAttachRefusal {
    None,
    // Not of the target's class and type (a template still bound to an
    // inverter made from its own identity counts as such): convert it first.
    Identity,
    // Bound to another inverter than the target.
    OtherInverter,
    // Already attached, so nothing to store.
    AlreadyAttached,
    // No template or no target.
    Nothing,
};

struct RTemplateAttach {
    ETemplateAttach Mode = ETemplateAttach::Store;
    TTemplate* Template = nullptr;
    // The inverter the user works on (the window's target).
    TInverter* Target = nullptr;
    // The description lines as the user left them.
    QStringList Description;
};

// Why the attach would be refused, or None.
ETemplateAttachRefusal TemplateAttachRefusal(const RTemplateAttach& attach);

// Takes the description, applies (Apply) and attaches the template. `own`
// is the template when the caller owned it: it goes to `keeper`, or comes
// back when there is none. Nothing happens (and `own` comes back) when the
// attach is refused. An applied template is said on the status line of
// `services`.
std::unique_ptr<TTemplate> AttachTemplate(const RTemplateAttach& attach,
                                          std::unique_ptr<TTemplate> own, TTemplateKeeper* keeper,
                                          TMainServices& services);
