// The system's services that depend on there being a volume. All return below 0 on failure.
#pragma once

#include <cstddef>

/// Starts what had to wait for the first volume.
int KOVAServiceRestartfromVolumeNone();
/// Gives the database a home on a volume, unless it has one.
int KOVADatabaseStoreCreate();
/// Resumes a service that was paused for the given reason.
int QLIBServiceResumeByReason(const char* service, const char* reason);

/// The machine's cloud-service account and device token.
int KOVACloudServiceVqtokenGetToken(char* account, size_t accountSize, char* token, size_t tokenSize);
