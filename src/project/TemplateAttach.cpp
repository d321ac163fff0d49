/*
 * Decides whether a template may be attached to an inverter and, if so, takes over its
 * description, applies or attaches it and settles who owns it afterwards.
 */
#include "project/TemplateAttach.h"

#include "inverter/Inverter.h"
#include "project/Template.h"

ETemplateAttachRefusal TemplateAttachRefusal(const RTemplateAttach& attach) {
    const TTemplate* t = attach.Template;
    if (!t || !attach.Target)
        return ETemplateAttachRefusal::Nothing;
    if (attach.Mode == ETemplateAttach::Store && t->Attached)
        return ETemplateAttachRefusal::AlreadyAttached;
    // Tested before the inverter comparison, so a Store that fails both reports Identity. Apply
    // skips both Store-only tests and therefore also accepts a template that is already attached.
    if (t->DiffersFromInverter() || t->OwnsConversionInverter())
        return ETemplateAttachRefusal::Identity;
    if (attach.Mode == ETemplateAttach::Store && t->Inverter() != attach.Target)
        return ETemplateAttachRefusal::OtherInverter;
    return ETemplateAttachRefusal::None;
}

std::unique_ptr<TTemplate> AttachTemplate(const RTemplateAttach& attach,
                                          std::unique_ptr<TTemplate> own, TTemplateKeeper* keeper,
                                          TMainServices& services) {
    if (TemplateAttachRefusal(attach) != ETemplateAttachRefusal::None)
        return own;
    TTemplate* t = attach.Template;
    t->Description = attach.Description;
    if (attach.Mode == ETemplateAttach::Apply) {
        t->ApplyToInverter(&services);
        t->AttachToInverter(t->Inverter());
    } else {
        t->AttachToInverter(attach.Target);
    }
    // `own` may be null or another template than attach.Template; only the one just attached moves
    // to the keeper.
    if (own && own.get() == t && keeper) {
        keeper->KeepAttachedTemplate(std::move(own));
        return nullptr;
    }
    return own;
}
