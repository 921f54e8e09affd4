/*
 * Tests peHeadFits, which judges the first peHeadBound bytes of a PE file against a wanted
 * machine. headOf builds such a head from a Head of field values, writing each field little-endian
 * at its offset from the NT headers. Each case changes one field of a good head. A second test
 * feeds growing prefixes to show that every prefix of a good head passes and a bad head fails from
 * its first wrong byte. On Windows, the test program also checks its own file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/pe_image.h"

#ifdef _WIN32
#include <fstream>
#include <windows.h>
#endif

namespace {

// Little-endian, low byte first: 0x20b is stored as 0x0b then 0x02.
void put16(std::string& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<char>(value & 0xff);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

// The low half goes at `at` and the high half at `at` + 2, so 0x80 is stored as 80 00 00 00.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    put16(bytes, at, static_cast<std::uint16_t>(value & 0xffff));
    put16(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

struct Head {
    std::uint16_t machine = peMachineAmd64;
    // 0x20b is the PE32+ optional-header magic; i386Head uses 0x10b, the PE32 one.
    std::uint16_t magic = 0x20b;
    std::uint16_t characteristics = 0x0022; // an executable image, large-address aware
    std::uint32_t ntAt = 0x80;              // where mingw's linker puts the NT headers
    const char* signature = "PE\0\0";
    const char* dosMagic = "MZ";
};

// The first peHeadBound bytes of an image with these fields, the rest filler.
std::string headOf(const Head& h) {
    // Every byte not written below stays 0x90.
    std::string bytes(peHeadBound, '\x90');
    bytes.replace(0, 2, h.dosMagic, 2);
    put32(bytes, 0x3c, h.ntAt);
    // The NT fields are written only if the 26 bytes through the magic fit: the signature at +0,
    // the machine at +4, the characteristics at +22 and the magic at +24 and +25. For ntAt 5000 or
    // 0xffffffff, only the DOS magic and the offset at 0x3c are written. Widening to 64 bits keeps
    // 0xffffffff + 26 from wrapping.
    if (std::uint64_t(h.ntAt) + 26 <= bytes.size()) {
        bytes.replace(h.ntAt, 4, h.signature, 4);
        put16(bytes, h.ntAt + 4, h.machine);
        put16(bytes, h.ntAt + 22, h.characteristics);
        put16(bytes, h.ntAt + 24, h.magic);
    }
    return bytes;
}

Head i386Head() {
    Head h;
    h.machine = peMachineI386;
    h.magic = 0x10b;
    h.characteristics = 0x0102; // executable, 32-bit machine
    return h;
}

TEST(PeImage, WholeHeadsAreJudgedOnEveryField) {
    // Copies a head and applies one change, so each case differs from a good head in a single
    // field.
    auto with = [](Head h, auto change) {
        change(h);
        return h;
    };
    // With ntAt = peHeadBound - 26, the magic's last byte is the head's last byte; moving one byte
    // further puts it past the bound.
    struct {
        const char* name;
        Head head;
        std::uint16_t machine;
        bool fits;
    } cases[] = {
        {"x86-64 program for x86-64", Head{}, peMachineAmd64, true},
        {"i386 program for i386", i386Head(), peMachineI386, true},
        {"x86-64 program for i386", Head{}, peMachineI386, false},
        {"i386 program for x86-64", i386Head(), peMachineAmd64, false},
        {"PE32 magic on x86-64", with(Head{}, [](Head& h) { h.magic = 0x10b; }), peMachineAmd64, false},
        {"PE32+ magic on i386", with(i386Head(), [](Head& h) { h.magic = 0x20b; }), peMachineI386, false},
        {"ARM64 program", with(Head{}, [](Head& h) { h.machine = 0xaa64; }), peMachineAmd64, false},
        {"a DLL", with(Head{}, [](Head& h) { h.characteristics = 0x2022; }), peMachineAmd64, false},
        {"an object, not an image", with(Head{}, [](Head& h) { h.characteristics = 0x0020; }), peMachineAmd64,
         false},
        {"NT headers far in, still within the bound", with(Head{}, [](Head& h) { h.ntAt = peHeadBound - 26; }),
         peMachineAmd64, true},
        {"NT headers past the bound", with(Head{}, [](Head& h) { h.ntAt = peHeadBound - 25; }), peMachineAmd64,
         false},
        {"NT headers inside the DOS header", with(Head{}, [](Head& h) { h.ntAt = 0x20; }), peMachineAmd64, false},
        {"NT headers at 4 GiB", with(Head{}, [](Head& h) { h.ntAt = 0xffffffff; }), peMachineAmd64, false},
        {"NE signature (16-bit Windows)", with(Head{}, [](Head& h) { h.signature = "NE\0\0"; }), peMachineAmd64,
         false},
        {"ZM", with(Head{}, [](Head& h) { h.dosMagic = "ZM"; }), peMachineAmd64, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peHeadFits(headOf(c.head), c.machine), c.fits);
    }
}

// The download judges the head as it arrives: every prefix of a good head may still be a program, and
// a bad one is refused as soon as its first wrong byte is in.
TEST(PeImage, PartialHeadsAreRefusedAtTheirFirstWrongByte) {
    std::string good = headOf(Head{});
    // The loop runs from the empty prefix up to the whole head.
    for (std::size_t n = 0; n <= good.size(); ++n)
        ASSERT_TRUE(peHeadFits(good.substr(0, n), peMachineAmd64)) << n << " bytes";
    struct {
        const char* name;
        std::string bytes;
        std::size_t refusedFrom; // the shortest prefix that is refused
    } cases[] = {
        {"an HTML page", "<html><body>Maintenance</body></html>", 1},
        {"an ELF program", "\x7f" "ELF\x02\x01\x01", 1},
        {"M then something else", "Mx", 2},
        {"NT headers out of reach", headOf(Head{.ntAt = 5000}), 0x40},
        {"PE signature broken at its third byte", headOf(Head{.signature = "PEx\0"}), 0x80 + 3},
        {"machine broken at its second byte", headOf(Head{.machine = 0x1164}), 0x80 + 6},
        {"the other magic", headOf(Head{.magic = 0x10b}), 0x80 + 26},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prefix one byte shorter must still pass, which pins the refusal exactly at
        // refusedFrom. For example, the signature's third byte sits at 0x80 + 2, so 0x80 + 3 bytes
        // is the first prefix that holds it. For the out-of-reach case, 0x40 bytes is the first
        // prefix to hold the whole offset at 0x3c.
        EXPECT_TRUE(peHeadFits(c.bytes.substr(0, c.refusedFrom - 1), peMachineAmd64));
        EXPECT_FALSE(peHeadFits(c.bytes.substr(0, c.refusedFrom), peMachineAmd64));
    }
}

#ifdef _WIN32
// This test program itself is a program of the target it was built for.
TEST(PeImage, ThisProgramFitsItsOwnTarget) {
    wchar_t path[MAX_PATH];
    // A return of 0 means the module's path could not be read.
    ASSERT_GT(::GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
    std::ifstream self(path, std::ios::binary);
    std::string head(peHeadBound, '\0');
    self.read(head.data(), static_cast<std::streamsize>(head.size()));
    // The file must hold at least peHeadBound bytes for the head to be judged whole.
    ASSERT_EQ(self.gcount(), static_cast<std::streamsize>(head.size()));
#ifdef _WIN64
    // Built for x86-64, the program's own head fits that machine and no other.
    EXPECT_TRUE(peHeadFits(head, peMachineAmd64));
    EXPECT_FALSE(peHeadFits(head, peMachineI386));
#else
    EXPECT_TRUE(peHeadFits(head, peMachineI386));
    EXPECT_FALSE(peHeadFits(head, peMachineAmd64));
#endif
}
#endif

} // namespace
