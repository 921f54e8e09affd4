// A package must be a program for the target this build was made for: an i686 updater takes a PE32
// image for i386, an x86-64 one a PE32+ image for x86-64, whatever Windows runs them.
#include "platform/executable_image.h"

#include "platform/pe_image.h"

namespace {

#if defined(__x86_64__) || defined(_M_X64)
constexpr std::uint16_t ownMachine = peMachineAmd64;
#elif defined(__i386__) || defined(_M_IX86)
constexpr std::uint16_t ownMachine = peMachineI386;
#else
#error "a Windows target without a PE machine number here"
#endif

} // namespace

std::size_t executableHeadSize() {
    return peHeadBound;
}

bool executableHeadFits(std::string_view head) {
    return peHeadFits(head, ownMachine);
}
