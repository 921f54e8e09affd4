#include "playback/now_playing.h"

#include <cstring>

#include "common/program.h"

#include "playback/audio_engine.h"
#include "settings/messages.h"

Text screenText;
Text nowPlaying;
Text nowPlayingArtist;
Text nowPlayingTitle;
std::int32_t rotationTick = 0;
Text stationLabel;

namespace {

bool isOneOf(const Text& name, std::initializer_list<std::u16string_view> names) {
    for (auto candidate : names)
        if (name == candidate) return true;
    return false;
}

// Tag data is read as UTF-8 whatever its declared type: UTF-16 Latin text ends at its first NUL.
Text tagText(const FMOD_TAG& tag) {
    if (!tag.data) return Text();
    return decodeUtf8(static_cast<const char*>(tag.data), tag.datalen);
}

Text tagName(const FMOD_TAG& tag) {
    if (!tag.name) return Text();
    return upperCaseAscii(decodeUtf8(tag.name, std::strlen(tag.name)));
}

} // namespace

void readNowPlaying(FMOD_SOUND* sound, const Text& label) {
    int count = 0;
    engineSoundGetNumTags(sound, &count, nullptr);
    if (count <= 0) return;
    Text artist, title;
    for (int index = 0; index < count; ++index) {
        // A fresh record per tag: a failed fetch then reads as a nameless tag, never as stale pointers.
        FMOD_TAG tag{};
        engineSoundGetTag(sound, nullptr, index, &tag);
        Text name = tagName(tag);
        if (isOneOf(name, {u"ARTIST", u"TPE1", u"TPE2", u"TP1"})) {
            if (artist.empty()) artist = tagText(tag);
        } else if (isOneOf(name, {u"TITLE", u"TIT1", u"TIT2", u"TT2"})) {
            if (title.empty()) title = tagText(tag);
        }
    }
    // The line depends only on the artist and title found, so it is judged once, after the last tag.
    nowPlaying = artist + u" - " + title;
    nowPlayingArtist = artist;
    nowPlayingTitle = title;
    if (contains(nowPlaying, u"Commercial Break")) {
        nowPlaying = messages.msgAdvert;
        nowPlayingArtist.clear();
        nowPlayingTitle.clear();
    } else if (nowPlaying == u" - ") {
        stationLabel = label;
        nowPlaying = messages.msgListening + stationLabel;
    }
}

void showBanner() {
    screenText = u"~ Tundrel ~ v" + programVersion;
}

void showWelcome() {
    screenText = messages.msgWelcome;
}

void showUnreachable() {
    screenText = stationLabel + messages.msgUnreachable;
}

void showListeningWhenBlank(const Text& label) {
    if (screenText.size() < 6) screenText = messages.msgListening + label;
}

void resetRotation() {
    rotationTick = 0;
}

void refreshTags(FMOD_SOUND* sound, PlayerFlags player, const Text& label) {
    readNowPlaying(sound, label);
    if (player.failed) {
        stationLabel = label;
        showUnreachable();
    } else if (!player.playing) {
        showWelcome();
    }
}

void rotateScreenText(PlayerFlags player, const Text& label) {
    if (!player.playing) {
        showWelcome();
        return;
    }
    // Too short a line (the two-letter advert marker) keeps whatever the screen shows.
    if (nowPlaying.size() < 6 || player.failed) return;
    switch (rotationTick) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
        screenText = nowPlaying;
        break;
    case 6:
        stationLabel = label;
        screenText = messages.msgListening + stationLabel;
        break;
    default:
        // 7 ends the cycle; the station line stays one more tick.
        rotationTick = 0;
        break;
    }
    ++rotationTick;
}
