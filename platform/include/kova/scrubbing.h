// Data scrubbing: the machine-wide schedule, and the run on one space.
#pragma once

#include "kova/space.h"

/// Adds a section of the data-scrubbing configuration to the hash. Below 0 on failure.
int KOVASpaceDataScrubbingGetSection(const char* section, QLIBSZHASH** values);
/// Nonzero on success.
int KOVASpaceDataScrubbingSchedulePlanSet(const char* startTime, const char* plan, const char* interval,
                                          const char* enabled, const char* runTimeOption);
/// "paused", "done", "disabled" or the number of one of them; any other text lets the schedule run.
/// Nonzero on success.
int KOVASpaceDataScrubbingScheduleStatusSet(const char* status);
/// Forgets the plan. 0 on success.
int KOVASpaceDataScrubbingScheduleReset();

int KOVASpaceDataScrubbingIsRunning(const _space_info_* space);
/// Why a scrubbing is stopped: so that it can start again from the beginning.
constexpr int SCRUBBING_STOP_FOR_RESTART = 5;
/// Both are nonzero on success.
int KOVACancelDataScrubbingEntry(const _space_info_* space, int reason);
int KOVADoDataScrubbingEntry(const _space_info_* space, int flags);
