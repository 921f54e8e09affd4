// What the LCD says: the now-playing line built from the stream's tags, and its rotation with the
// station line on timers 1 and 2. Owns screenText, which the screen renderer draws every loop pass:
// only the procedures here write it; start-up and stream control call the show* ones.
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
extern Text stationLabel;

// labelOf the catalogue's current entry; empty when there is none.
void recomputeStationLabel();

void readNowPlaying(FMOD_SOUND* sound);
void refreshTags();      // timer 1, every 1.5 s
void rotateScreenText(); // timer 2, every 2 s
void resetRotation();    // at every stream start: the title first shows for six ticks

void showBanner();      // "~ Tundrel ~ v" and the version, before the loop starts
void showWelcome();     // msgWelcome
void showUnreachable(); // stationLabel as it stands + msgUnreachable
// msgListening + label, only while the screen holds fewer than 6 characters.
void showListeningWhenBlank(const Text& label);
