// Reading a stream over HTTP(S) through WinINet: one GET with "Icy-MetaData: 1", no disk cache (an
// endless stream would fill it), no cookies or dialogs, the system's certificate checks. Used by one
// playback thread; abort() may come from any thread and ends a blocked open or read at once, by
// closing the handles under it: WinINet's own connect time-out is not reliable, so the open limit is
// enforced from outside by a watchdog in the same way.
#pragma once

#include "core/icy_headers.h"
#include "fmodex.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

namespace engine {

class WininetReader {
  public:
    enum class Failure { none, unreachable, tls, aborted };

    WininetReader() = default;
    WininetReader(const WininetReader&) = delete;
    WininetReader& operator=(const WininetReader&) = delete;
    ~WininetReader();

    // Sends the request and waits for the answer's headers, until `deadline` at most. FMOD_OK for any
    // HTTP answer (the caller judges status()); FMOD_ERR_NET_URL for a URL that is not http(s);
    // FMOD_ERR_NET_CONNECT when no answer came (failure() tells why), FMOD_ERR_TIMEOUT at the deadline.
    FMOD_RESULT open(const std::string& url, std::chrono::steady_clock::time_point deadline);
    int status() const { return httpStatus; }
    const StreamHeaders& headers() const { return answer; }
    Failure failure() const { return why; }

    // Waits for at least one byte: the count read, 0 at the end, on an error, after abort() or when
    // nothing came for `stallLimit` (a hung server).
    std::size_t read(char* buffer, std::size_t size);
    // From any thread.
    void abort();

    static constexpr std::chrono::seconds stallLimit{15};

  private:
    void closeHandles();
    std::mutex m; // guards the handles against abort() from another thread
    void* session = nullptr; // HINTERNET
    void* request = nullptr;
    bool aborted = false;
    int httpStatus = 0;
    StreamHeaders answer;
    Failure why = Failure::none;
};

// Raises WinINet's connections per server (2 by HTTP/1.1's old rule) so that an open, a reopen and a
// retiring stream of the same station never wait for each other. Once per process.
void allowEnoughConnections();

} // namespace engine
