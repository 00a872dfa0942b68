// The high-availability pair that this machine may be a node of.
#pragma once

#include "kova/space.h"

/// 1 when a pair runs, else 0.
int KOVAHAIsRunning();
/// 1 when this is the node that serves the clients, else 0.
int KOVAHAIsActive();
/// 1 when the peer can be reached, else 0.
int KOVAHAIsRemoteOnline();

/// The peer's address on the replication link.
constexpr int HA_CONF_REMOTE_REPLICATION_ADDRESS = 42;
/// Below 0 on failure.
int KOVAHAGetConf(int key, int index, char* value, int size);

/// With "--send-webapi-to-remote", an API, a method, its version and perhaps its parameters, this program
/// makes the request on the peer and prints the answer.
inline constexpr const char* HA_TOOL = "/var/packages/Pairvane/target/sbin/kovaha";

enum HA_SCRUBBING_REQUEST : int {
    HA_SCRUBBING_CANCEL = 1,
    HA_SCRUBBING_PAUSE = 2,
};

/// Has the peer stop its scrubbing of a space. Below 0 when it cannot be reached.
int KOVAHADataScrubbingReqDL(_space_reference_type_ kind, const char* path, HA_SCRUBBING_REQUEST request);
