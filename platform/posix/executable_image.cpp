/*
 * Checks the head of a downloaded file against the running program's own ELF head. The magic, the
 * class, the byte order and the machine must all agree. The program's own head is read once from
 * /proc/self/exe, and when it cannot be read every head is refused. A head shorter than 20 bytes
 * is judged only on its magic.
 */
#include "platform/executable_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

constexpr std::size_t headSize = 20; // e_ident (16), e_type (2), e_machine (2)

// The running program's own ELF head: a package must have its class, byte order and machine.
const std::string& ownHead() {
    static const std::string head = [] {
        int fd = ::open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
        std::string bytes(headSize, '\0');
        ssize_t n = fd < 0 ? -1 : ::read(fd, bytes.data(), headSize);
        if (fd >= 0) ::close(fd);
        return n == static_cast<ssize_t>(headSize) ? bytes : std::string();
    }();
    return head;
}

} // namespace

std::size_t executableHeadSize() {
    return headSize;
}

bool executableHeadFits(std::string_view head) {
    constexpr std::string_view magic("\x7f"
                                     "ELF",
                                     4);
    std::string_view own = ownHead();
    if (own.size() != headSize) return false;
    // The head's first bytes must begin the magic, so a 2-byte head of 0x7f and 'E' still passes.
    if (!magic.starts_with(head.substr(0, magic.size()))) return false;
    if (head.size() < headSize) return true;
    // e_ident bytes 4 and 5 are the class and the byte order. e_machine is compared as raw bytes,
    // which is enough because the byte order already matched.
    constexpr std::size_t classAndOrder = 6, machineAt = 18;
    return head.substr(0, classAndOrder) == own.substr(0, classAndOrder) &&
           head.substr(machineAt, 2) == own.substr(machineAt, 2);
}
