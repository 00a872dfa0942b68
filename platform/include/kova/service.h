// The system's services that depend on there being a volume. All return below 0 on failure.
#pragma once

/// Records an event, with the four arguments of its text, in the log that the user sees. Below 0 on failure.
int KOVALogSet1(int log, int level, int event, const char* first, const char* second, const char* third,
                const char* fourth);

#include <cstddef>

/// Starts what had to wait for the first volume.
int KOVAServiceRestartfromVolumeNone();
/// Gives the database a home on a volume, unless it has one.
int KOVADatabaseStoreCreate();
/// Resumes a service that was paused for the given reason.
int QLIBServiceResumeByReason(const char* service, const char* reason);

/// The machine's cloud-service account and device token.
int KOVACloudServiceVqtokenGetToken(char* account, size_t accountSize, char* token, size_t tokenSize);
