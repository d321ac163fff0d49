#pragma once

// The status and box texts of the auto-tuning and initialisation assistants
// that the message-text table does not hold: each is formatted with
// QString::arg where it takes a value.

namespace AsisText {

inline constexpr char Started[] = "Autotuning started";
// %1: the step.
inline constexpr char CommFault[] = "Autotuning - communication error (A%1)";
// %1: the display bytes in hexadecimal.
inline constexpr char OldResult[] =
    "The last autotuning result on the inverter's display could not be acknowledged with "
    "STOP/RESET! (%1)";
// %1: the saved run source, %2: the tries.
inline constexpr char A002GiveUp[] =
    "Autotuning - A002 could not be set back to %1 after %2 attempts, please set it on the "
    "inverter";
// %1: the region the drive reported.
inline constexpr char InitRegionWarning[] =
    "Reset the Inverter back to Default settings for Region \"%1\", your settings will be lost!";

} // namespace AsisText
