// Reading the parameters of the iSCSI operations.
#pragma once

#include <cstdint>
#include <json/value.h>
#include <string>
#include <vector>

namespace sim {

/// The members of a parameter object. A reader throws std::invalid_argument for one that it cannot read,
/// naming the key and never the value, which may be a secret. A null member counts as absent.
class Input {
public:
    explicit Input(const Json::Value& object) : object_(object) {}

    bool Has(const char* key) const { return !Raw(key).isNull(); }
    const Json::Value& Raw(const char* key) const;
    Input Object(const char* key) const;
    static void Expect(bool condition, const char* key);

    // Required.

    /// A number above 0, which like every number here may come as a decimal text.
    int Id(const char* key) const;
    /// Nothing but letters, digits and the characters of `also`.
    std::string Name(const char* key, const char* also, size_t longest) const;
    /// A name that is safe as a reference path and within a device path.
    std::string LunName(const char* key) const;
    uint64_t Size(const char* key) const;

    // Optional.

    std::vector<int> Ids(const char* key) const;
    uint64_t Size(const char* key, uint64_t absent) const { return Has(key) ? Size(key) : absent; }
    bool Flag(const char* key, bool absent = false) const;
    /// Free text, cut when it is long.
    std::string Text(const char* key, const std::string& absent = "") const;

private:
    const Json::Value& object_;
};

} // namespace sim
