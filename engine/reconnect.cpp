// A drop is reconnected with a growing pause (a quarter second doubling to 1 s) until the server
// answers a reconnect with a 4xx status or its TLS handshake fails. A 404 is the exception: a
// restarted Icecast answers it until its source is back, so it is retried for a while. Refused
// connections and 5xx answers are retried for as long as the sound is played.
#include "reconnect.h"

#include <algorithm>

namespace engine {

namespace {

// A station that is back is heard again within about a second; a refused connection costs the server
// little, so a second between tries is not a burden.
constexpr auto firstRetry = std::chrono::milliseconds(250);
constexpr auto longestRetry = std::chrono::milliseconds(1000);
// How long a reconnect keeps meeting 404 (the mount not back yet after a server restart) before that
// counts as the station gone.
constexpr auto missingMountLimit = std::chrono::seconds(60);
// A connection that played this long counts as good: the next drop starts the pauses afresh.
constexpr auto stablePlay = std::chrono::seconds(10);

} // namespace

void ReconnectPolicy::onLoaded(Clock::time_point now) {
    everLoaded = true;
    reconnecting = false;
    mountMissing = false;
    loadedAt = now;
}

void ReconnectPolicy::onFailure(const ConnectionFailure& what, Clock::time_point now) {
    // Only failures of a reconnect decide a give-up: those of the drop itself may be told after its end.
    bool ofReconnect = everLoaded && reconnecting;
    switch (what.kind) {
    case ConnectionFailure::httpStatus:
        if (what.status < 400 || what.status > 499) return;
        failure = FMOD_ERR_FILE_NOTFOUND;
        if (!ofReconnect) return;
        if (what.status != 404) {
            stop = true;
        } else if (!mountMissing) {
            mountMissing = true;
            missingSince = now;
        } else if (now - missingSince >= missingMountLimit) {
            stop = true;
        }
        return;
    case ConnectionFailure::tls:
        // A TLS stream that drops mid-song also fails a TLS read; only a failing reconnect gives up.
        failure = FMOD_ERR_NET_CONNECT;
        if (ofReconnect) stop = true;
        return;
    case ConnectionFailure::unreachable:
        failure = FMOD_ERR_NET_CONNECT;
        return;
    }
}

ReconnectStep ReconnectPolicy::onEnded(Clock::time_point now) {
    if (!everLoaded) return {ReconnectStep::failOpen};
    if (stop) return {ReconnectStep::giveUp};
    // Only the end of a connection that played counts; a failed reconnect long after the last load
    // must not shorten the pause again.
    if (!reconnecting && now - loadedAt > stablePlay) attempt = 0;
    auto wait = std::min<Clock::duration>(firstRetry * (1 << std::min(attempt, 2)), longestRetry);
    ++attempt;
    return {ReconnectStep::retryAt, now + wait};
}

ReconnectStep ReconnectPolicy::onRetryDue() {
    if (stop) return {ReconnectStep::giveUp}; // the failed reconnect's reason came after its end
    reconnecting = true;
    return {ReconnectStep::reconnectNow};
}

} // namespace engine
