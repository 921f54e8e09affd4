// Drives fmodex.dll through its plain exported names, as the player does (LoadLibrary, GetProcAddress):
// engine_drive URL SECONDS [VOLUME [LINGER]]. Opens the stream, plays it for SECONDS and prints, one
// per line, "open RESULT MS", each change of the title ("tags ARTIST|TITLE MS POSITION_MS", the
// channel's position when it changed) and "stop RESULT MS", then stays LINGER seconds before it
// exits, so that the test can look at the connection and the output after the stop. The audio goes
// where TUNDREL_AUDIO_OUT says; a Linux-side test reads the capture back.
#include "engine/fmodex.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

template <typename F> F entry(HMODULE dll, const char* name) {
    auto f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    if (!f) {
        std::printf("missing %s\n", name);
        std::exit(3);
    }
    return f;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HMODULE dll = LoadLibraryW(L"fmodex.dll");
    if (!dll) return 3;
    auto create = entry<decltype(&FMOD_System_Create)>(dll, "FMOD_System_Create");
    auto init = entry<decltype(&FMOD_System_Init)>(dll, "FMOD_System_Init");
    auto createStream = entry<decltype(&FMOD_System_CreateStream)>(dll, "FMOD_System_CreateStream");
    auto playSound = entry<decltype(&FMOD_System_PlaySound)>(dll, "FMOD_System_PlaySound");
    auto setVolume = entry<decltype(&FMOD_Channel_SetVolume)>(dll, "FMOD_Channel_SetVolume");
    auto numTags = entry<decltype(&FMOD_Sound_GetNumTags)>(dll, "FMOD_Sound_GetNumTags");
    auto getTag = entry<decltype(&FMOD_Sound_GetTag)>(dll, "FMOD_Sound_GetTag");
    auto stop = entry<decltype(&FMOD_Channel_Stop)>(dll, "FMOD_Channel_Stop");
    auto position = entry<decltype(&FMOD_Channel_GetPosition)>(dll, "FMOD_Channel_GetPosition");
    auto release = entry<decltype(&FMOD_Sound_Release)>(dll, "FMOD_Sound_Release");
    auto releaseSystem = entry<decltype(&FMOD_System_Release)>(dll, "FMOD_System_Release");

    auto begin = std::chrono::steady_clock::now();
    auto ms = [&] {
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin).count());
    };
    FMOD_SYSTEM* system = nullptr;
    if (create(&system) != FMOD_OK || init(system, 4, 0, nullptr) != FMOD_OK) return 4;
    FMOD_SOUND* sound = nullptr;
    begin = std::chrono::steady_clock::now();
    FMOD_RESULT opened = createStream(system, argv[1], FMOD_CREATESTREAM, nullptr, &sound);
    std::printf("open %d %ld\n", opened, ms());
    std::fflush(stdout);
    if (opened != FMOD_OK) return 0;
    FMOD_CHANNEL* channel = nullptr;
    playSound(system, -1, sound, 0, &channel);
    if (argc > 3) setVolume(channel, static_cast<float>(std::atof(argv[3])));
    double seconds = std::atof(argv[2]);
    std::string last;
    while (ms() < seconds * 1000) {
        int count = 0, updated = 0;
        numTags(sound, &count, &updated);
        std::string artist, title;
        FMOD_TAG tag;
        if (getTag(sound, "ARTIST", 0, &tag) == FMOD_OK) artist.assign(static_cast<char*>(tag.data), tag.datalen);
        if (getTag(sound, "TITLE", 0, &tag) == FMOD_OK) title.assign(static_cast<char*>(tag.data), tag.datalen);
        std::string now = artist + "|" + title;
        if (now != last && now != "|") {
            unsigned int heard = 0;
            position(channel, &heard, FMOD_TIMEUNIT_MS);
            std::printf("tags %s %ld %u\n", now.c_str(), ms(), heard);
            std::fflush(stdout);
            last = now;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50)); // polling, as the player does
    }
    auto stopAt = ms();
    FMOD_RESULT stopped = stop(channel);
    release(sound);
    std::printf("stop %d %ld\n", stopped, ms() - stopAt);
    std::fflush(stdout);
    if (argc > 4) std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[4])));
    releaseSystem(system);
    return 0;
}
