// The extent size of the file LUNs on a volume. Results are those of kova/iscsi.h.
#pragma once

#include "kova/iscsi.h"

/// Gives the size in bytes and its logarithm to base two; both are 0 until a size is set.
int KOVAiSCSIEpExtentSizeAndShiftGet(const char* volumePath, int* size, int* shift);
/// Prepares the volume for file LUNs with that extent size.
int KOVAiSCSIEpMetaFilesCreate(const char* volumePath, const unsigned* size);
