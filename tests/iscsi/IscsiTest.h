// What the iSCSI tests share.
#pragma once

#include "support/Test.h"

// Gives the iSCSI tests a machine with three described spaces, builders of request parameters and
// readers of the machine's overview. The builders send nothing, so a test can extend their objects
// with With before it calls. The readers ask for a new overview at each call, so a value read
// earlier does not follow a later change.
class IscsiTest : public MachineTest {
protected:
    /// A small machine: a pool of 1000 bytes (pool_1), an unused space of 2000 (/dev/md3) and /volume1 of
    /// 3000.
    IscsiTest()
    {
        machine.Describe({{"spaces", J(R"([
            {"path": "/dev/vg1", "id": "pool_1", "kind": 4, "layout": "basic", "members": [{"disk": "sdi"}],
             "size": 1000},
            {"path": "/dev/md3", "id": "pool_2", "layout": "basic", "members": [{"disk": "sdj"}], "size": 2000},
            {"path": "/dev/md4", "id": "pool_3", "kind": 1, "reference": "/volume1", "layout": "basic",
             "members": [{"disk": "sdk"}], "size": 3000, "fs": {}}])")}});
    }

    static Object Named(const Json::Value& name) { return {{"iscsi_lun", Object{{"name", name}}}}; }
    static Object FileLun(const Json::Value& name, const char* size = "100")
    {
        return {{"iscsi_lun", Object{{"name", name}, {"size", size}, {"location", "/volume1"}}}};
    }
    // The name ends the IQN, so "vm" gives "iqn.2026-01.test:vm" and two names never share one.
    static Object Target(const std::string& name)
    {
        return {{"name", name}, {"iqn", "iqn.2026-01.test:" + name}};
    }
    static Object Described(const char* text) { return {{"errinfo", Object{{"desc", text}}}}; }

    Json::Value Lun(const char* name) { return Entry(machine.Overview()["iscsiLuns"], "name", name); }
    Texts Luns() { return Column(machine.Overview()["iscsiLuns"], "name"); }
    Json::Value Targets() { return machine.Overview()["iscsiTargets"]; }

    // Writes the cache straight into the state; no request is made for it.
    void AttachCache(const char* lun)
    {
        machine.EditState([&](Json::Value& state) {
            state["caches"].append(Object{{"path", "/dev/md9"}, {"target", lun}, {"attached", true}});
        });
    }
};
