#include "mpv_library.h"

#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

#ifndef TUNDREL_MPV_LIBRARY
#error "TUNDREL_MPV_LIBRARY (libmpv's soname) comes from engine/CMakeLists.txt"
#endif

namespace engine {

namespace {

// The operating system's part: open a library for good, find a function in it.
void* openLibrary(const char* fileName, std::string& error) {
    void* library = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        const char* reason = ::dlerror();
        error = reason ? reason : std::string(fileName) + ": cannot be opened";
    }
    return library;
}

void* findSymbol(void* library, const char* name) {
    return ::dlsym(library, name);
}

template <class Function>
bool resolve(void* library, const char* fileName, const char* name, Function& slot, std::string& error) {
    slot = reinterpret_cast<Function>(findSymbol(library, name));
    if (!slot) error = std::string(fileName) + " has no " + name;
    return slot != nullptr;
}

} // namespace

bool loadMpvApi(const char* fileName, MpvApi& api, std::string& error) {
    void* library = openLibrary(fileName, error);
    if (!library) return false;
    return resolve(library, fileName, "mpv_create", api.create, error) &&
           resolve(library, fileName, "mpv_initialize", api.initialize, error) &&
           resolve(library, fileName, "mpv_terminate_destroy", api.terminate_destroy, error) &&
           resolve(library, fileName, "mpv_set_option_string", api.set_option_string, error) &&
           resolve(library, fileName, "mpv_request_log_messages", api.request_log_messages, error) &&
           resolve(library, fileName, "mpv_observe_property", api.observe_property, error) &&
           resolve(library, fileName, "mpv_command", api.command, error) &&
           resolve(library, fileName, "mpv_command_async", api.command_async, error) &&
           resolve(library, fileName, "mpv_get_property", api.get_property, error) &&
           resolve(library, fileName, "mpv_get_property_string", api.get_property_string, error) &&
           resolve(library, fileName, "mpv_set_property_async", api.set_property_async, error) &&
           resolve(library, fileName, "mpv_wait_event", api.wait_event, error) &&
           resolve(library, fileName, "mpv_wakeup", api.wakeup, error) &&
           resolve(library, fileName, "mpv_free", api.free, error);
}

const MpvApi* mpvApi() {
    // Plain pointers, nothing to destroy: event threads may still call libmpv while the process exits.
    static MpvApi api;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        std::string error;
        loaded = loadMpvApi(TUNDREL_MPV_LIBRARY, api, error);
        if (!loaded) {
            std::fprintf(stderr, "libfmodex: no stream can play: %s\n", error.c_str());
            std::fflush(stderr);
        }
    });
    return loaded ? &api : nullptr;
}

void startOpeningMpv() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A second first: opened at once, it would compete with the host's start for the cores and the
        // loader's lock (the window would show no sooner than with libmpv linked); a first stream asked
        // for before then opens it itself. Detached: nothing waits for the thread but mpvApi()'s callers,
        // and the engine library is never unloaded, so its code stays mapped however the process ends.
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            mpvApi();
        }).detach();
    });
}

} // namespace engine
