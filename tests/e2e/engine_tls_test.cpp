// HTTPS stations and certificates, through the engine's entry points: a certificate that the
// system's store does not vouch for fails the open; once the test authority is in the store (a
// private view of it for this process), a certificate from it plays.
#include <gtest/gtest.h>

#include "engine_support.h"

using namespace enginetest;

namespace {

Media media;

struct MediaEnvironment : ::testing::Environment {
    void SetUp() override { media.make(); }
    void TearDown() override { media.remove(); }
};
const auto* environment = ::testing::AddGlobalTestEnvironment(new MediaEnvironment);

std::string secureUrl(const StreamServer& server) {
    return "https://127.0.0.1:" + std::to_string(server.tlsPort) + "/stream.mp3";
}

TEST(EngineTls, CertificatesTheSystemDoesNotTrustFailTheOpen) {
    StreamServer selfSigned, fromAuthority;
    selfSigned.start(media, "self.pem", "self-key.pem");
    fromAuthority.start(media);
    // The authority joins the store only after these opens; no engine thread runs before it.
    {
        Engine engine(media.dir / "refused.raw");
        FMOD_SOUND* sound = nullptr;
        EXPECT_NE(engine.open(secureUrl(selfSigned), &sound), FMOD_OK);
        EXPECT_NE(engine.open(secureUrl(fromAuthority), &sound), FMOD_OK);
    }
    selfSigned.stop();
    fromAuthority.stop();
}

TEST(EngineTls, ACertificateFromAnAuthorityInTheSystemsStorePlays) {
    ASSERT_TRUE(trustTestAuthority(media.dir / "ca.pem")) << "needs root for a private mount namespace";
    StreamServer selfSigned, fromAuthority;
    selfSigned.start(media, "self.pem", "self-key.pem");
    fromAuthority.start(media);
    Engine engine(media.dir / "trusted.raw");
    FMOD_SOUND* sound = nullptr;
    EXPECT_NE(engine.open(secureUrl(selfSigned), &sound), FMOD_OK);
    ASSERT_EQ(engine.open(secureUrl(fromAuthority), &sound), FMOD_OK);
    engine.play(sound);
    EXPECT_TRUE(waitFor(8s, [&] { return engine.capture.seconds() > 2.0; }));
    EXPECT_GT(engine.capture.rms(0.5, 1.5), 0.1);
    selfSigned.stop();
    fromAuthority.stop();
}

} // namespace
