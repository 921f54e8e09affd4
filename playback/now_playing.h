// What the LCD says: the now-playing line built from the stream's tags, and its rotation with the
// station line on the tags and rotation timers. Owns screenText, which the screen renderer draws every
// loop pass: only the procedures here write it; start-up and stream control call the show* ones. What
// they need of the player and of the chosen station comes in as arguments.
#pragma once

#include <cstdint>

#include "common/text.h"
#include "engine/fmodex.h"

extern Text screenText;
extern Text nowPlaying;
// The tags behind nowPlaying, for the desktop's media controls: empty when nowPlaying is the advert
// marker or the station line; kept, like nowPlaying, when a stream reports no tags.
extern Text nowPlayingArtist;
extern Text nowPlayingTitle;
extern std::int32_t rotationTick;
// The chosen station's label as the screen last took it: a stream without tags, the station line of
// the rotation and a failure on the tags timer take it afresh; a failed start shows it as it stands.
extern Text stationLabel;

// What the screen reads of the player: stream control's two flags.
struct PlayerFlags {
    bool playing = false;
    bool failed = false;
};

// The stream's tags make nowPlaying; without an artist and a title it names the station by `label`.
void readNowPlaying(FMOD_SOUND* sound, const Text& label);
// The tags timer, every 1.5 s: the tags read again; the failure text or the welcome when not playing.
void refreshTags(FMOD_SOUND* sound, PlayerFlags player, const Text& label);
// The rotation timer, every 2 s: the title, then the station line named by `label`.
void rotateScreenText(PlayerFlags player, const Text& label);
void resetRotation(); // at every stream start: the title first shows for six ticks

void showBanner();      // "~ Tundrel ~ v" and the version, before the loop starts
void showWelcome();     // msgWelcome
void showUnreachable(); // stationLabel as it stands + msgUnreachable
// msgListening + label, only while the screen holds fewer than 6 characters.
void showListeningWhenBlank(const Text& label);
