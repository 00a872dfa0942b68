// What the tests of the disk methods share.
#pragma once

#include "support/Test.h"

class DriveTest : public MachineTest {
protected:
    static Object On(const std::string& disk) { return {{"device", "/dev/" + disk}}; }

    /// A machine of the disk sda, described by these keys, and a healthy sdb.
    void DescribeSda(const std::string& keys)
    {
        machine.Describe({{"disks", Ids(Object(J(keys)).With({{"name", "sda"}}), Object{{"name", "sdb"}})}});
    }

    Json::Value Health(const std::string& disk = "sda")
    {
        return machine.Do(kSmart, "get_health_info", On(disk))["healthInfo"];
    }
    Json::Value Verdicts(const std::string& disk = "sda") { return Health(disk)["overview"]; }
    Json::Value SelfTest(const std::string& disk = "sda", const char* api = kSmart)
    {
        return machine.Do(api, "get_smart_test_log", On(disk))["testInfo"][0];
    }

    /// The file that an export method sends, without its headers.
    std::string Export(const std::string& method, const Object& params)
    {
        const std::string output = machine.Call(kDisk, method, params).outcome.out;
        const size_t blankLine = output.find("\r\n\r\n");
        return blankLine != std::string::npos ? output.substr(blankLine + 4) : "no download: " + output;
    }
};
