#pragma once

// The project's modified mark as parameters set it. A parameter knows no
// project: an edit that changes what the project saves sets
// ParamSwitches().ProjectModified through MarkProjectModified, which, the
// first time since the mark was cleared, calls the project layer's one hook
// (the open project announces its mark). The hook is a plain function: it
// holds no object, so nothing has to unset it when an object goes.

using TProjectModifiedHook = void (*)();

void MarkProjectModified();
// Installs the hook (nullptr: none); the project layer is its only user.
void SetProjectModifiedHook(TProjectModifiedHook hook);
