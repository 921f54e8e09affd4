/*
 * Drives ReconnectPolicy through scripted events on a made-up clock whose zero is the default time
 * point. play turns each Step into one call: loaded and failed only tell the policy, while ended
 * and retryDue return a ReconnectStep whose action is compared with the expected one, and a
 * retryAt answer is also compared by its time. One policy lives through a whole sequence, so the
 * order of the steps is the order the policy sees. The second test ends a policy that never loaded
 * and checks which FMOD_RESULT its last failure maps to.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/reconnect.h"

using engine::Clock;
using engine::ConnectionFailure;
using engine::ReconnectPolicy;
using engine::ReconnectStep;

namespace {

// One event told to the policy at a time on the made-up clock (ms), and what it must answer.
struct Step {
    // Steps for loaded and failed get no answer, so their expected action, reconnectNow by
    // default, is never checked.
    enum Event { loaded, failed, ended, retryDue } event;
    int atMs;
    // Only failed steps read this; the others keep the unreachable default.
    ConnectionFailure failure{ConnectionFailure::unreachable};
    ReconnectStep::Action expected = ReconnectStep::reconnectNow;
    int retryInMs = 0; // after atMs, when `expected` is retryAt
};

Step loaded(int ms) {
    return {Step::loaded, ms};
}
Step http(int ms, int status) {
    // The status goes into the failure's second member.
    return {Step::failed, ms, {ConnectionFailure::httpStatus, status}};
}
Step tls(int ms) {
    return {Step::failed, ms, {ConnectionFailure::tls}};
}
Step unreachable(int ms) {
    return {Step::failed, ms, {ConnectionFailure::unreachable}};
}
Step endedRetryIn(int ms, int waitMs) {
    return {Step::ended, ms, {}, ReconnectStep::retryAt, waitMs};
}
Step endedGivesUp(int ms) {
    return {Step::ended, ms, {}, ReconnectStep::giveUp};
}
Step endedFailsOpen(int ms) {
    return {Step::ended, ms, {}, ReconnectStep::failOpen};
}
Step dueReconnects(int ms) {
    return {Step::retryDue, ms, {}, ReconnectStep::reconnectNow};
}
Step dueGivesUp(int ms) {
    return {Step::retryDue, ms, {}, ReconnectStep::giveUp};
}

// A drop at `ms` that is retried after `waitMs` and asks for the reload.
std::vector<Step> dropAndRetry(int ms, int waitMs) {
    // The pause is counted from the drop, so the retry falls due at ms + waitMs and must ask for
    // the reload.
    return {endedRetryIn(ms, waitMs), dueReconnects(ms + waitMs)};
}

std::vector<Step> join(std::initializer_list<std::vector<Step>> parts) {
    std::vector<Step> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

void play(const std::vector<Step>& steps, ReconnectPolicy& policy) {
    const Clock::time_point start{};
    // Each step's time is its atMs after zero. Steps need not be spaced apart, and two may share a
    // time.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE("step " + std::to_string(i) + " at " + std::to_string(step.atMs) + " ms");
        Clock::time_point now = start + std::chrono::milliseconds(step.atMs);
        ReconnectStep answer{};
        switch (step.event) {
        case Step::loaded:
            policy.onLoaded(now);
            // continue skips the answer check at the end of the loop.
            continue;
        case Step::failed:
            policy.onFailure(step.failure, now);
            continue;
        case Step::ended:
            answer = policy.onEnded(now);
            break;
        case Step::retryDue:
            answer = policy.onRetryDue();
            break;
        }
        // ASSERT returns from play at the first wrong action, because the later steps rely on the
        // state it left.
        ASSERT_EQ(answer.action, step.expected);
        if (step.expected == ReconnectStep::retryAt) {
            EXPECT_EQ(answer.at, now + std::chrono::milliseconds(step.retryInMs));
        }
    }
}

// Pauses double from 250 ms and then stay at 1000 ms. A connection that played 10 s starts them
// afresh: 12001 - 2000 = 10001 ms of play gives 250 again, while 5000 - 2000 = 3000 ms goes on
// from 500 to 1000.
TEST(EngineReconnect, EventSequencesGiveTheirDecisions) {
    // Failures told before a drop's end belong to the drop, like the TLS and 403 at 999 ms, and do
    // not give up. Failures told after a reconnect starts judge that reconnect, both before its
    // end, where ended gives up, and after it, where the due retry gives up. 4xx and TLS give up;
    // 5xx and unreachable are retried.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // The first 404 at 2000 allows retries until 62000, so a 404 at 61999 still retries and one at
    // 63001 gives up. The load at 30000 closes that window, so the 404 at 80000 opens a new one
    // and 100000 retries. Told late, the 404 at 1301 opens a window that has passed by 70000, so
    // that due retry gives up. Failing before any load ends in failOpen.
    const Case cases[] = {
        {"pauses grow from a quarter second to one second", join({{loaded(0)},
                                                                  dropAndRetry(1000, 250),
                                                                  dropAndRetry(1300, 500),
                                                                  dropAndRetry(1900, 1000),
                                                                  dropAndRetry(3000, 1000)})},
        {"a connection that played 10 s starts the pauses afresh", join({{loaded(0)},
                                                                         dropAndRetry(1000, 250),
                                                                         dropAndRetry(1300, 500),
                                                                         {loaded(2000)},
                                                                         dropAndRetry(12001, 250)})},
        {"a shorter connection keeps the grown pause", join({{loaded(0)},
                                                             dropAndRetry(1000, 250),
                                                             dropAndRetry(1300, 500),
                                                             {loaded(2000)},
                                                             dropAndRetry(5000, 1000)})},
        {"failed reconnects long after the last load keep the one-second pause",
         join({{loaded(0)},
               dropAndRetry(1000, 250),
               dropAndRetry(1300, 500),
               dropAndRetry(1900, 1000),
               dropAndRetry(20000, 1000),
               dropAndRetry(40000, 1000)})},
        {"a 4xx answer to a reconnect gives up",
         join({{loaded(0)}, dropAndRetry(1000, 250), {http(1300, 403), endedGivesUp(1301)}})},
        {"a 4xx answer told after the reconnect's end gives up when the retry is due",
         join({{loaded(0)},
               dropAndRetry(1000, 250),
               {endedRetryIn(1300, 500), http(1301, 401), dueGivesUp(1800)}})},
        {"a failed TLS handshake on a reconnect gives up",
         join({{loaded(0)}, dropAndRetry(1000, 250), {tls(1300), endedGivesUp(1301)}})},
        {"the drop's own TLS and 4xx lines do not give up",
         join({{loaded(0), tls(999), http(999, 403)}, dropAndRetry(1000, 250)})},
        {"server errors and refused connections are retried", join({{loaded(0)},
                                                                    dropAndRetry(1000, 250),
                                                                    {http(1300, 503), unreachable(1300)},
                                                                    dropAndRetry(1301, 500),
                                                                    {http(1900, 500)},
                                                                    dropAndRetry(1901, 1000)})},
        {"a missing mount is retried for 60 s after the first 404",
         join({{loaded(0)},
               dropAndRetry(1000, 250),
               {http(2000, 404)},
               dropAndRetry(2001, 500),
               {http(61999, 404)},
               dropAndRetry(62000, 1000),
               {http(63001, 404), endedGivesUp(63002)}})},
        {"a load ends the missing mount's window", join({{loaded(0)},
                                                         dropAndRetry(1000, 250),
                                                         {http(2000, 404)},
                                                         dropAndRetry(2001, 500),
                                                         {loaded(30000)},
                                                         dropAndRetry(31000, 1000),
                                                         {http(80000, 404)},
                                                         dropAndRetry(80001, 1000),
                                                         {http(100000, 404)},
                                                         dropAndRetry(100001, 1000)})},
        {"a 404 on a reconnect told after its end counts",
         join({{loaded(0)},
               dropAndRetry(1000, 250),
               {endedRetryIn(1300, 500), http(1301, 404), dueReconnects(1800), endedRetryIn(69999, 1000),
                http(70000, 404), dueGivesUp(70999)}})},
        {"a first open that fails is not retried", {http(0, 404), endedFailsOpen(1)}},
        {"a first open's TLS failure is not retried either", {tls(0), endedFailsOpen(1)}},
    };
    // A fresh policy for each case, so no pause or window carries over between them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReconnectPolicy policy;
        play(c.steps, policy);
    }
}

TEST(EngineReconnect, AFailedOpenReportsItsLastKnownReason) {
    struct Case {
        std::vector<Step> failures;
        FMOD_RESULT expected;
    };
    const Case cases[] = {
        {{}, FMOD_ERR_FORMAT},
        {{http(0, 404)}, FMOD_ERR_FILE_NOTFOUND},
        {{http(0, 403)}, FMOD_ERR_FILE_NOTFOUND},
        {{http(0, 503)}, FMOD_ERR_FORMAT},
        {{unreachable(0)}, FMOD_ERR_NET_CONNECT},
        {{tls(0)}, FMOD_ERR_NET_CONNECT},
        {{http(0, 404), unreachable(1)}, FMOD_ERR_NET_CONNECT},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        ReconnectPolicy policy;
        play(cases[i].failures, policy);
        EXPECT_FALSE(policy.hasLoaded());
        // Asked at time zero after all failures: with no load the answer must be failOpen before
        // openFailure is read.
        EXPECT_EQ(policy.onEnded(Clock::time_point{}).action, ReconnectStep::failOpen);
        EXPECT_EQ(policy.openFailure(), cases[i].expected);
    }
}

} // namespace
