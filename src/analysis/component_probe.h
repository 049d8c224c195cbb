// The probe that checks one candidate file for one component and records its version text,
// size and stamp in that component's group.
#pragma once

#include <string>

#include "InfVer/InfVer.h"
#include "analysis/results.h"

namespace tamsel {

// True when the file carries version information and `group` has been written; false, with
// `group` untouched, otherwise.
bool ProbeComponent(TInfoVersion& reader, const std::string& path, ComponentGroup group);

}  // namespace tamsel
