// Reading a stream over HTTP(S) through WinINet: one GET with "Icy-MetaData: 1", no disk cache (an
// endless stream would fill it), no cookies or dialogs, the system's certificate checks. Used by one
// playback thread; abort() may come from any thread and ends a blocked open or read at once, by
// closing the handles under it: WinINet's own connect time-out is not reliable, so the reader's limits
// are enforced from outside by a watchdog thread in the same way: the open limit, then whatever
// deadline the caller sets while it reads (a connection that stops bringing audio).
#pragma once

#include "core/icy_headers.h"
#include "fmodex.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>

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
    // The deadline stays for the reads that follow until setDeadline() moves it.
    FMOD_RESULT open(const std::string& url, std::chrono::steady_clock::time_point deadline);
    // When the watchdog aborts the reader (a blocked read ends with 0). From the reading thread.
    void setDeadline(std::chrono::steady_clock::time_point deadline);
    // Whether the watchdog ended the reader.
    bool timedOut();
    int status() const { return httpStatus; }
    const StreamHeaders& headers() const { return answer; }
    Failure failure() const { return why; }

    // Waits for at least one byte: the count read, 0 at the end, on an error, after abort(), at the
    // deadline, or when nothing came for `stallLimit` (a hung server).
    std::size_t read(char* buffer, std::size_t size);
    // From any thread.
    void abort();

    static constexpr std::chrono::seconds stallLimit{10};

  private:
    void closeHandles();
    void watch();
    std::mutex m; // guards the handles against abort() from another thread, and the watchdog's state
    std::condition_variable deadlineMoved;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
    bool expired = false;
    bool stopWatching = false;
    std::thread watchdog;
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
