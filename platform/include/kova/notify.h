// Telling the administrators what has happened.
#pragma once

#include "kova/core.h"

/// The program that shows a desktop notification.
inline constexpr const char* KOVA_NOTIFY_TOOL = "/usr/kova/bin/kovapxmnotify";

/// The name under which notifications speak of this machine. Below 0 on failure.
int KOVANotifyGetHostname(char* name, int size);
/// Sends the event's notification; the hash, which may be null, fills its placeholders. Below 0 on failure.
int KOVASysNotifySendNotifiction(const char* event, const QLIBSZHASH* values);
/// Writes an event to the system log. Its texts follow, up to a null pointer. Below 0 on failure.
int QLIBLogSetByVA(const char* category, int event, ...) __attribute__((sentinel));
