// The marks with which the user silences a drive's warnings.
#pragma once

#include "sim/model/Drive.h"

namespace sim {

/// Whether the warning is suppressed or disabled, for that id or for all.
bool IsSilenced(const Drive& drive, SMART_WARNING warning, const std::string& id = "");
/// Sets each flag to whether any warning of that type has such a mark.
void ReportMarks(const Drive& drive, SMART_WARNING warning, int* suppressed, int* disabled);

} // namespace sim
