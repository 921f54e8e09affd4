#include "platform/pe_image.h"

namespace {

// Field offsets: the DOS header's pointer to the NT headers, then within those the signature, the
// file header's machine and characteristics, and the optional header's magic.
constexpr std::size_t lfanewAt = 0x3c, dosHeaderSize = 0x40;
constexpr std::size_t machineAt = 4, characteristicsAt = 22, magicAt = 24, ntNeeded = 26;
constexpr std::uint16_t executableImage = 0x0002, dllImage = 0x2000;
constexpr std::uint16_t pe32Magic = 0x10b, pe32PlusMagic = 0x20b;

// Compares the bytes of `expected` that `head` has at `at`: nothing there yet is no mismatch.
bool agrees(std::string_view head, std::size_t at, std::string_view expected) {
    if (head.size() <= at) return true;
    std::string_view have = head.substr(at, expected.size());
    return have == expected.substr(0, have.size());
}

std::uint32_t little(std::string_view bytes, std::size_t at, std::size_t size) {
    std::uint32_t value = 0;
    for (std::size_t i = size; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::string_view le16(std::uint16_t value, char (&out)[2]) {
    out[0] = static_cast<char>(value & 0xff);
    out[1] = static_cast<char>(value >> 8);
    return {out, 2};
}

} // namespace

bool peHeadFits(std::string_view head, std::uint16_t machine) {
    if (!agrees(head, 0, "MZ")) return false;
    if (head.size() < lfanewAt + 4) return true;
    std::uint32_t nt = little(head, lfanewAt, 4);
    if (nt < dosHeaderSize || nt > peHeadBound - ntNeeded) return false;
    char buffer[2];
    if (!agrees(head, nt, std::string_view("PE\0\0", 4))) return false;
    if (!agrees(head, nt + machineAt, le16(machine, buffer))) return false;
    if (head.size() >= nt + characteristicsAt + 2) {
        std::uint32_t characteristics = little(head, nt + characteristicsAt, 2);
        if (!(characteristics & executableImage) || (characteristics & dllImage)) return false;
    }
    std::uint16_t magic = machine == peMachineAmd64 ? pe32PlusMagic : pe32Magic;
    if (!agrees(head, nt + magicAt, le16(magic, buffer))) return false;
    return true;
}
