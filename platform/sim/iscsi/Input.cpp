/*
 * Turns JSON parameters into checked values for the iSCSI operations. Each reader fetches a member
 * through Raw, converts it and passes the outcome to Expect, which throws std::invalid_argument
 * with the key. Optional readers fall back to a default only when the member is absent; one of the
 * wrong kind is still refused. A reader keeps a reference to the JSON, which must outlive it.
 */
#include "sim/iscsi/Input.h"

#include "core/Text.h"
#include "sim/Names.h"
#include "sim/manager/Params.h"

#include <climits>

using namespace platform;

namespace sim {
namespace {

constexpr size_t kLongestLunName = 64;
constexpr size_t kLongestText = 255;

int ReadId(const Json::Value& value, const char* key)
{
    // An unreadable number becomes 0, so the range check below refuses it along with a real 0.
    const uint64_t id = ReadSize(value).value_or(0);
    Input::Expect(id > 0 && id <= INT_MAX, key);
    return static_cast<int>(id);
}

} // namespace

void Input::Expect(bool condition, const char* key)
{
    if (!condition) {
        throw std::invalid_argument(std::string("Invalid parameter: ") + key);
    }
}

const Json::Value& Input::Raw(const char* key) const
{
    return Member(object_, key);
}

Input Input::Object(const char* key) const
{
    Expect(Raw(key).isObject(), key);
    return Input(Raw(key));
}

int Input::Id(const char* key) const
{
    return ReadId(Raw(key), key);
}

std::string Input::Name(const char* key, const char* also, size_t longest) const
{
    // A missing or unreadable name is checked as an empty one.
    std::string name = AsText(Raw(key)).value_or("");
    Expect(IsName(name, also) && name.size() <= longest, key);
    return name;
}

std::string Input::LunName(const char* key) const
{
    std::string name = Name(key, "-_.", kLongestLunName);
    // A name that looks like an id could stand in for another LUN.
    Expect(IsName(name.substr(0, 1)) && name.find("..") == std::string::npos &&
               !name.starts_with(ReferenceId(SPACE_REF_ISCSI_LUN, "")),
           key);
    return name;
}

uint64_t Input::Size(const char* key) const
{
    const auto size = ReadSize(Raw(key));
    Expect(size.has_value(), key);
    return size.value_or(0);
}

// An absent list is an empty one, but a single bad id refuses the whole list. The result is sorted
// and free of duplicates: 3, 1, 3 becomes 1, 3, so no target is mapped twice.
std::vector<int> Input::Ids(const char* key) const
{
    Expect(!Has(key) || Raw(key).isArray(), key);
    std::vector<int> ids;
    for (const auto& id : Raw(key)) {
        ids.push_back(ReadId(id, key));
    }
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

bool Input::Flag(const char* key, bool absent) const
{
    const auto flag = ReadFlag(object_, key, absent);
    Expect(flag.has_value(), key);
    return flag.value_or(absent);
}

std::string Input::Text(const char* key, const std::string& absent) const
{
    // The default is used only for an absent member, and it is cut to the same length as given
    // text.
    const auto text = Has(key) ? AsText(Raw(key)) : absent;
    Expect(text.has_value(), key);
    return Cut(text.value_or(""), kLongestText);
}

} // namespace sim
