/*
 * Builds firmware kits in memory as tar archives, byte by byte, so that a test can choose member
 * names, types, links and contents freely. Kit fills in the members, KitOf adds their checksums as
 * a last member, and Tar lays everything out in blocks of 512 bytes.
 */
#include "support/Kit.h"

#include "support/Process.h"

#include <cstdio>
#include <numeric>

namespace support {
namespace {

constexpr size_t kBlock = 512;

std::string Header(const TarMember& member)
{
    std::string header(kBlock, '\0');
    member.name.copy(&header[0], 100);
    std::snprintf(&header[100], 8, "0000644");
    std::snprintf(&header[124], 12, "%011o", static_cast<unsigned>(member.contents.size()));
    // The checksum counts its own eight bytes as spaces, so they must be blank before the sum is
    // taken.
    header.replace(148, 8, 8, ' ');
    header[156] = member.type;
    member.linkTarget.copy(&header[157], 100);
    std::snprintf(&header[148], 8, "%06o", std::accumulate(header.begin(), header.end(), 0U) & 0777777U);
    return header;
}

} // namespace

std::string Tar(const std::vector<TarMember>& members)
{
    std::string archive;
    for (const TarMember& member : members) {
        archive += Header(member) + member.contents;
        // Pads to a whole block: a header with 1 byte of contents makes 513 bytes and grows to
        // 1024, while empty contents stay at 512.
        archive.resize((archive.size() + kBlock - 1) / kBlock * kBlock);
    }
    return archive + std::string(2 * kBlock, '\0');
}

std::string KitOf(std::vector<TarMember> members)
{
    std::string checksums;
    for (const TarMember& member : members) {
        // Reading standard input, cksum prints the sum and the size without a name, so the
        // member's name is added below.
        const std::string line = Process({"cksum"}, {}, member.contents).Finish().out;
        checksums += line.substr(0, line.find('\n')) + ' ' + member.name + '\n';
    }
    members.push_back({"checksums", checksums});
    return Tar(members);
}

std::string Kit(int version, const std::string& model)
{
    return KitOf({{"version", std::to_string(version) + '\n'},
                  {model + ".tar", Tar({{"KH4000.fw", "version=\"2.0\"\n"}})}});
}

} // namespace support
