// Offline firmware kits, sound ones and others.
#pragma once

#include <string>
#include <vector>

namespace support {

struct TarMember {
    std::string name;
    std::string contents;
    char type = '0';
    std::string linkTarget;
};

/// Writes whatever it is given, which the real tar would not.
std::string Tar(const std::vector<TarMember>& members);
/// The archive of these members and of their checksums.
std::string KitOf(std::vector<TarMember> members);
/// A kit that offers the KH4000 drives of that machine model the firmware 2.0.
std::string Kit(int version, const std::string& model = "kv1200");

} // namespace support
