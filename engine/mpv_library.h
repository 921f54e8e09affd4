// libmpv, opened after the host has started rather than with the engine: it pulls in some 170
// libraries (FFmpeg and all it links), about 30 MiB of memory and part of the host's start.
// Once open it stays open for the life of the process: its threads and atexit handlers outlive any use.
#pragma once

#include <mpv/client.h>

#include <string>

namespace engine {

// The libmpv functions the engine calls, under their C names without the "mpv_" prefix.
struct MpvApi {
    decltype(&::mpv_create) create = nullptr;
    decltype(&::mpv_initialize) initialize = nullptr;
    decltype(&::mpv_terminate_destroy) terminate_destroy = nullptr;
    decltype(&::mpv_set_option_string) set_option_string = nullptr;
    decltype(&::mpv_request_log_messages) request_log_messages = nullptr;
    decltype(&::mpv_observe_property) observe_property = nullptr;
    decltype(&::mpv_command) command = nullptr;
    decltype(&::mpv_command_async) command_async = nullptr;
    decltype(&::mpv_get_property) get_property = nullptr;
    decltype(&::mpv_get_property_string) get_property_string = nullptr;
    decltype(&::mpv_set_property_async) set_property_async = nullptr;
    decltype(&::mpv_wait_event) wait_event = nullptr;
    decltype(&::mpv_wakeup) wakeup = nullptr;
    decltype(&::mpv_free) free = nullptr;
};

// Opens the library `fileName` and resolves every function of `api`. On failure `api` is left
// incomplete and `error` is one line naming the library or the missing function.
bool loadMpvApi(const char* fileName, MpvApi& api, std::string& error);

// The process's libmpv (the soname the engine was built against), opened by the first call, once, even
// when several threads ask at the same time. Null when it cannot be opened or lacks a function; the
// reason goes to stderr once.
const MpvApi* mpvApi();

// Opens libmpv on a thread of its own a second from now (once per process), so that neither the host's
// start nor, in the usual case, its first stream waits for it.
void startOpeningMpv();

} // namespace engine
