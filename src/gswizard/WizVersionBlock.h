#pragma once

// The version block every getting-started wizard program carries in its
// executable, as a file's properties show it: file and product version and
// the internal name, "key=value" texts each ended by a zero byte, in the
// executable's own section ".qv_version". Included once by each program's
// main().

#include "gswizard/WizBuildProfile.h"

[[gnu::used, gnu::section(".qv_version")]] inline constexpr char kWizVersionBlock[] =
    "FileVersion=" QV_GSWIZARD_VERSION "\0"
    "ProductVersion=" QV_GSWIZARD_VERSION "\0"
    "InternalName=" QV_GSWIZARD_INTERNAL_NAME "\0";
