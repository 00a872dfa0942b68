// KOVA.Storage.CGI.Flashcache: SSD caches.
#pragma once

#include "common/Api.h"

namespace KOVA::Storage::CGI {

KOVA_EXPORT APIHandler FlashcacheCheckSystemRaid;
KOVA_EXPORT APIHandler FlashcacheConfigure;
KOVA_EXPORT APIHandler FlashcacheCreate;
KOVA_EXPORT APIHandler FlashcacheEstimateMemSize;
KOVA_EXPORT APIHandler FlashcacheEstimateRepair;
KOVA_EXPORT APIHandler FlashcacheLoadHistoryData;
KOVA_EXPORT APIHandler FlashcacheRemove;
// Look at isCancelingRemove as well: a successful answer alone does not say that the cancel was
// accepted.
KOVA_EXPORT APIHandler FlashcacheRemoveCancel;
KOVA_EXPORT APIHandler FlashcacheRepair;
// Success means that the run was started, not that it went well.
KOVA_EXPORT APIHandler FlashcacheStatistics;
KOVA_EXPORT APIHandler FlashcacheStatisticsCheck;

} // namespace KOVA::Storage::CGI
