// When a dropped stream is loaded again and when the engine stops trying, decided on what the stream
// backend reports: the stream loaded, a connection failed (and why, as far as it could tell), the
// stream ended, a retry came due. Plain decisions with the time passed in; the backend keeps one per
// playback, calls it under the sound's lock, and does the loading and waiting itself.
#pragma once

#include "fmodex.h"

#include <chrono>

namespace engine {

using Clock = std::chrono::steady_clock;

// Why a connection failed, as far as the backend could tell.
struct ConnectionFailure {
    enum Kind { httpStatus, tls, unreachable } kind;
    int status = 0; // the server's answer, for httpStatus
};

// What to do next, once the stream has ended (nothing more will load on its own) or a retry is due.
struct ReconnectStep {
    enum Action {
        failOpen,     // it never loaded: the open has failed, with openFailure()
        giveUp,       // the station is gone: stop trying, free the stream
        retryAt,      // load the URL again at `at`
        reconnectNow, // load the URL again now
    } action;
    Clock::time_point at{};
};

class ReconnectPolicy {
  public:
    void onLoaded(Clock::time_point now);
    // A failure of the connection being made; the backend may learn of it before or after the end it
    // explains, so a give-up it causes is also looked at when the retry comes due.
    void onFailure(const ConnectionFailure& failure, Clock::time_point now);
    ReconnectStep onEnded(Clock::time_point now);
    ReconnectStep onRetryDue();

    // What a failed first open reports: the last failure's result, FMOD_ERR_FORMAT when none was told.
    FMOD_RESULT openFailure() const { return failure; }
    bool hasLoaded() const { return everLoaded; }

  private:
    FMOD_RESULT failure = FMOD_ERR_FORMAT;
    bool everLoaded = false;
    bool reconnecting = false; // a reload was asked for since the last successful load
    bool mountMissing = false; // a reconnect met 404 since the last load, first at missingSince
    bool stop = false;
    int attempt = 0;
    Clock::time_point missingSince;
    Clock::time_point loadedAt;
};

} // namespace engine
