// KOVA.Storage.CGI.Smart: the health of the drives, their self-tests, and secure erase.
#pragma once

#include "common/Api.h"

namespace KOVA::Core::Storage {

KOVA_EXPORT APIHandler SmartGet_v1;
KOVA_EXPORT APIHandler SmartGetHealthInfo_v1;
KOVA_EXPORT APIHandler SmartGetSmartInfo_v1;
KOVA_EXPORT APIHandler SmartGetSmartTestLog_v1;
KOVA_EXPORT APIHandler SmartDoSmartTest_v1;
KOVA_EXPORT APIHandler SmartSecureErase_v1;
KOVA_EXPORT APIHandler SmartList_v1;
KOVA_EXPORT APIHandler SmartUpdateSmartctlDb_v1;
KOVA_EXPORT APIHandler SmartInfoWarningSet_v1;
KOVA_EXPORT APIHandler SmartInfoWarningGet_v1;

/// Updates the drive database from the update server, or else from an unpacked offline kit, and answers the
/// request either way: 0 after a success, -1 after an error.
int SmartUpdateSmartctlDb_v1_Imp(APIRequest* request, APIResponse* response, bool fromServer);

} // namespace KOVA::Core::Storage
