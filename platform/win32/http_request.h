// The one way this program asks for a file over HTTP on Windows: WinINet with the shared bounds, our
// own redirections (http and https only), and a watchdog thread that enforces the connect, stall and
// total bounds by closing the transfer's handles, since WinINet's own time-outs do not hold against a
// server that drips. WinINet under Wine does not end a blocked call when its handle is closed, so
// each request also carries socket time-outs of the stall bound, and the body is read as it comes
// (a blocking read would wait for a whole buffer). Used by http.cpp and http_download.cpp; inside platform/ only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/http.h"

class HttpTransfer {
  public:
    explicit HttpTransfer(HttpBody kind) : kind(kind) {}
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // GET on the calling thread. `take` receives the body piece by piece and may refuse a piece (false
    // ends the transfer). True when a 2xx answer's whole body arrived within the bounds of the kind,
    // as long as announced; any other final status, a redirection past the limit or to another
    // scheme, a broken bound or a cut-off is false.
    bool get(const Text& url, const std::function<bool(std::string_view)>& take);

    // From any thread: ends the running transfer at once (and any later one at its start).
    void cancel();

    // For the status callback.
    void noteConnected();

  private:
    void watch();
    void noteBytes();
    bool cutOff();
    bool openSession();
    bool adoptRequest(void* openedConnection, void* openedRequest);
    void closeRequest();
    void closeHandles();

    HttpBody kind;
    HttpBounds bounds;
    // Shared with the watchdog and cancel(), under the lock.
    std::mutex lock;
    std::condition_variable wake;
    void* session = nullptr; // the root handle
    void* connection = nullptr; // the hop's connection, below the session
    void* request = nullptr;    // the hop's request, below the connection
    bool finished = false;
    bool cut = false;
    bool cancelled = false;
    bool connected = false;
    std::chrono::steady_clock::time_point started, hopStarted, lastByteAt;
};
