/*
 * Checks the libmpv loader: loadMpvApi fills an MpvApi function table from a named library and
 * reports any failure as one error line, and mpvApi hands out one shared table. The second test
 * needs a loadable libmpv, since it asserts that the table is there and makes an instance through
 * it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/mpv_library.h"

using engine::MpvApi;

namespace {

TEST(EngineMpvLibrary, AMissingLibraryOrFunctionIsNamedInOneLine) {
    struct Case {
        const char* fileName;
        const char* expected; // part of the error line
    };
    // An absent file must be named in the error. libm exists but lacks mpv_create, which the
    // expected text shows is the first function looked up.
    const Case cases[] = {
        {"libmpv-absent.so.9", "libmpv-absent.so.9"},
        // A library that exists but is not libmpv: the first function looked up is missing.
        {"libm.so.6", "libm.so.6 has no mpv_create"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName);
        MpvApi api;
        std::string error;
        EXPECT_FALSE(engine::loadMpvApi(c.fileName, api, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(EngineMpvLibrary, ThreadsAskingAtOnceShareOneCompleteTable) {
    std::vector<const MpvApi*> seen(4, nullptr);
    std::vector<std::thread> threads;
    // Four threads ask at once. All must get the same pointer, with every function filled, and no
    // second or half-made table.
    for (auto& slot : seen)
        threads.emplace_back([&slot] { slot = engine::mpvApi(); });
    for (auto& t : threads)
        t.join();
    const MpvApi* api = seen.front();
    ASSERT_NE(api, nullptr);
    for (const MpvApi* other : seen)
        EXPECT_EQ(other, api);
    const void* functions[] = {
        reinterpret_cast<void*>(api->create),
        reinterpret_cast<void*>(api->initialize),
        reinterpret_cast<void*>(api->terminate_destroy),
        reinterpret_cast<void*>(api->set_option_string),
        reinterpret_cast<void*>(api->request_log_messages),
        reinterpret_cast<void*>(api->observe_property),
        reinterpret_cast<void*>(api->command),
        reinterpret_cast<void*>(api->command_async),
        reinterpret_cast<void*>(api->get_property),
        reinterpret_cast<void*>(api->get_property_string),
        reinterpret_cast<void*>(api->set_property_async),
        reinterpret_cast<void*>(api->wait_event),
        reinterpret_cast<void*>(api->wakeup),
        reinterpret_cast<void*>(api->free),
    };
    for (std::size_t i = 0; i < std::size(functions); ++i)
        EXPECT_NE(functions[i], nullptr) << i;
    // The table works: a libmpv instance can be made and freed through it.
    mpv_handle* mpv = api->create();
    ASSERT_NE(mpv, nullptr);
    api->terminate_destroy(mpv);
}

} // namespace
