// The head of a Windows program (PE image): which machine and which kind of image its first bytes
// announce. Plain byte logic, no system call: the Windows download check uses it, and it is tested on
// every system.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr std::uint16_t peMachineI386 = 0x14c;
inline constexpr std::uint16_t peMachineAmd64 = 0x8664;

// Bytes a head may need: the NT headers start at most this far in (real linkers put them within the
// first few hundred bytes), and the check reads up to the optional header's magic.
inline constexpr std::size_t peHeadBound = 1024;

// False as soon as the bytes so far cannot begin a program (not a DLL) for `machine` with the optional
// header of its width (PE32 for i386, PE32+ for x86-64); true once every field checked is there and
// right. A partial head is judged on what it has.
bool peHeadFits(std::string_view head, std::uint16_t machine);
