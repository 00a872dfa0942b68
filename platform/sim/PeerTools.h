// The programs that talk to the high-availability peer, for their table.
#pragma once

#include "core/Programs.h"

namespace sim {

platform::Program Rsync;
platform::Program PairTool;

} // namespace sim
