// Whether a downloaded program can run on this system, judged from its first bytes, so that an error
// page or another machine's program never takes the player's place. Used inside platform/ only, by
// each system's download code; each system has its own meaning (posix/, win32/).
#pragma once

#include <cstddef>
#include <string_view>

// How many first bytes the check needs.
std::size_t executableHeadSize();

// False as soon as the bytes so far cannot begin an executable for this system (a partial head is
// judged on what it has); true for a whole head of an executable this system's build can run.
bool executableHeadFits(std::string_view head);
