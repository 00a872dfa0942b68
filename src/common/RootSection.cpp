#include "common/RootSection.h"

#include <cerrno>

namespace KOVA {
namespace {

constexpr int kRoot = 0;
constexpr int kUnchanged = -1;

} // namespace

RootSection::RootSection(SourceLine caller) : caller_(caller), user_(os::geteuid()), group_(os::getegid())
{
    Conclude((group_ == kRoot || SetGroup(kRoot)) && (user_ == kRoot || SetUser(kRoot)),
             "ENTERCriticalSection");
}

RootSection::~RootSection()
{
    const bool sameUser = os::geteuid() == user_;
    const bool sameGroup = os::getegid() == group_;
    // Only root may change the group, so the user goes back last.
    Conclude((sameUser || SetUser(kRoot)) && (sameGroup || SetGroup(group_)) && (sameUser || SetUser(user_)),
             "LEAVECriticalSection");
}

bool RootSection::SetUser(uid_t user) const
{
    return Set("resuid", os::setresuid, static_cast<int>(user));
}

bool RootSection::SetGroup(gid_t group) const
{
    return Set("resgid", os::setresgid, static_cast<int>(group));
}

bool RootSection::Set(const char* name, int (*call)(int, int, int), int id) const
{
    if (call(kUnchanged, id, kUnchanged) != 0) {
        os::syslog(LOG_AUTH | LOG_ERR, "%s:%d ERROR: set%s(%d, %d, %d) [%s]", caller_.file, caller_.line,
                   name, kUnchanged, id, kUnchanged, std::strerror(errno));
        return false;
    }
    if (id == kRoot) {
        os::syslog(LOG_AUTH | LOG_INFO, "%s:%d WARNING: set%s(%d, %d, %d)", caller_.file, caller_.line, name,
                   kUnchanged, id, kUnchanged);
    }
    return true;
}

void RootSection::Conclude(bool succeeded, const char* step) const
{
    if (!succeeded) {
        os::syslog(LOG_AUTH | LOG_ERR, "%s:%d ERROR: %s", caller_.file, caller_.line, step);
    }
    errno = succeeded ? 0 : EPERM;
}

} // namespace KOVA
