// The stream backend on Windows' own APIs: one playback thread per live sound runs the core's
// pipeline over the three system parts beneath it: WinINet reads (wininet_reader), ACM decodes
// (acm_mp3_decoder), waveOut or a paced stand-in plays (waveout_output, core/paced_output). Drops are
// loaded again when the shared reconnect policy (reconnect.h) says so, from the real HTTP status and
// connection ends.
//
// Locks: the playback thread takes the sound's mutex only to report (load state, tags); it never holds
// it across a WinINet, ACM or waveOut call. retire() and the setters only set flags and hand blocking
// closes to a thread of their own.
#include "backend.h"
#include "reconnect.h"

#include "core/format_sniff.h"
#include "core/icy_demux.h"
#include "core/id3v2.h"
#include "core/paced_output.h"
#include "core/playlist.h"
#include "core/title_schedule.h"
#include "win32/acm_mp3_decoder.h"
#include "win32/waveout_output.h"
#include "win32/wininet_reader.h"

#include <atomic>
#include <thread>

namespace engine {

namespace {

// The open limit of a reconnect (the first open is bounded by the caller's wait as well).
constexpr auto connectLimit = std::chrono::seconds(10);
// A connection that plays must bring at least half of this in audio within each such span, or it is
// closed and the reconnect policy takes over: a server that drips (or stops) while playing is left.
constexpr auto stallLimit = WininetReader::stallLimit;
// Playlists may name playlists, but not without end.
constexpr int maxPlaylistDepth = 2;
constexpr std::size_t readChunk = 16 * 1024;

struct Win32Playback : Playback {
    std::atomic<bool> quit{false};
    std::atomic<float> volume{1.0f};
    std::atomic<bool> paused{false};
    ReconnectPolicy reconnect;        // used by the playback thread only
    std::mutex partsLock;             // guards the two pointers below, not the calls made through them
    std::shared_ptr<WininetReader> reader;
    std::shared_ptr<AudioOutput> output;
    std::atomic<int> rate{0};
};

// The playback threads, for waitForRetired. Never freed: a thread may end while the process exits.
struct Workers {
    std::mutex m;
    std::condition_variable cv;
    int running = 0;
};
Workers& workers() {
    static auto* w = new Workers;
    return *w;
}

void endParts(Win32Playback& p) {
    std::shared_ptr<WininetReader> reader;
    std::shared_ptr<AudioOutput> output;
    {
        std::lock_guard lock(p.partsLock);
        reader = p.reader;
        output = p.output;
    }
    if (output) output->close();
    if (reader) reader->abort();
}

enum class Outcome { played, failed };

// One connection's worth of playing. Reports the first successful load into the sound's records.
class Connection {
  public:
    Connection(const std::shared_ptr<Sound>& sound, Win32Playback& p) : sound(sound), p(p) {}

    // Plays `url` until the connection ends. failed: it never got as far as sound (why in `failure`).
    Outcome run(const std::string& url, int depth);
    FMOD_RESULT failure = FMOD_ERR_FORMAT;

  private:
    std::shared_ptr<Sound> sound;
    Win32Playback& p;
    Clock::time_point deadline;
    std::vector<std::pair<std::string, std::string>> metadata; // ID3 and ICY names, for the tag code
    std::string icyTitle;
    bool hasIcyTitle = false;
    TitleSchedule schedule;
    bool loaded = false;

    Outcome fail(FMOD_RESULT why) {
        failure = why;
        return Outcome::failed;
    }
    std::vector<TagEntry> currentTags() const;
    void publish(std::vector<TagEntry> tags);
    bool readSome(WininetReader& reader, std::string& into, bool& ended);
    Outcome playPlaylist(WininetReader& reader, PlaylistKind kind, std::string body, const std::string& url,
                         int depth);
    Outcome playMp3(WininetReader& reader, IcyDemux& demux, std::string audio);
};

std::vector<TagEntry> Connection::currentTags() const {
    std::vector<std::pair<std::string_view, std::string_view>> pairs;
    if (hasIcyTitle) pairs.emplace_back("icy-title", icyTitle);
    for (const auto& [name, value] : metadata) pairs.emplace_back(name, value);
    return tagsFromMetadata(pairs, "mp3");
}

void Connection::publish(std::vector<TagEntry> tags) {
    std::lock_guard lock(sound->m);
    if (!p.quit) sound->liveTags = std::move(tags);
}

bool Connection::readSome(WininetReader& reader, std::string& into, bool& ended) {
    char buffer[readChunk];
    std::size_t got = reader.read(buffer, sizeof buffer);
    if (got == 0) ended = true;
    into.append(buffer, got);
    return got > 0;
}

Outcome Connection::run(const std::string& url, int depth) {
    deadline = Clock::now() + connectLimit;
    auto reader = std::make_shared<WininetReader>();
    {
        std::lock_guard lock(p.partsLock);
        if (p.quit) return fail(FMOD_ERR_NET_CONNECT);
        p.reader = reader;
    }
    FMOD_RESULT opened = reader->open(url, deadline);
    if (opened != FMOD_OK) {
        if (reader->failure() == WininetReader::Failure::tls)
            p.reconnect.onFailure({ConnectionFailure::tls}, Clock::now());
        else
            p.reconnect.onFailure({ConnectionFailure::unreachable}, Clock::now());
        return fail(opened);
    }
    StreamHeaders headers = reader->headers();
    auto statusFails = [&](int status) {
        if (status >= 200 && status <= 299) return false;
        p.reconnect.onFailure({ConnectionFailure::httpStatus, status}, Clock::now());
        failure = status >= 400 && status <= 499 ? FMOD_ERR_FILE_NOTFOUND : FMOD_ERR_NET_CONNECT;
        return true;
    };
    if (statusFails(headers.status)) return Outcome::failed;

    // "ICY 200 OK" answers arrive as a 200 whose body starts with the ICY status line and headers.
    std::string first;
    bool ended = false;
    BodyHeaderReader bodyHeaders;
    auto state = BodyHeaderReader::State::needMore;
    while (state == BodyHeaderReader::State::needMore) {
        if (p.quit || Clock::now() > deadline) return fail(FMOD_ERR_TIMEOUT);
        std::string piece;
        readSome(*reader, piece, ended);
        state = ended ? (bodyHeaders.feed(piece), bodyHeaders.finish()) : bodyHeaders.feed(piece);
    }
    if (state == BodyHeaderReader::State::refused) return fail(FMOD_ERR_FORMAT);
    first = bodyHeaders.takeRest();
    if (state == BodyHeaderReader::State::done) {
        const StreamHeaders& icy = bodyHeaders.headers();
        if (icy.status != 0 && statusFails(icy.status)) return Outcome::failed;
        if (!icy.contentType.empty()) headers.contentType = icy.contentType;
        if (icy.metaint || icy.badMetaint) {
            headers.metaint = icy.metaint;
            headers.badMetaint = icy.badMetaint;
        }
        if (!icy.icyName.empty()) headers.icyName = icy.icyName;
        if (!icy.icyGenre.empty()) headers.icyGenre = icy.icyGenre;
    }
    if (headers.badMetaint) return fail(FMOD_ERR_FORMAT);

    PlaylistKind kind = playlistKindOf(headers.contentType, url);
    if (kind == PlaylistKind::none && headers.metaint == 0) kind = playlistKindOfBody(first);
    if (kind != PlaylistKind::none) return playPlaylist(*reader, kind, std::move(first), url, depth);

    if (!headers.icyName.empty()) metadata.emplace_back("icy-name", headers.icyName);
    if (!headers.icyGenre.empty()) metadata.emplace_back("icy-genre", headers.icyGenre);
    IcyDemux demux(headers.metaint);
    std::string audio;
    std::vector<IcyTitle> titles;
    demux.feed(first, audio, titles);
    for (auto& t : titles) {
        icyTitle = std::move(t.streamTitle);
        hasIcyTitle = true;
    }
    if (ended && audio.empty()) return fail(reader->timedOut() ? FMOD_ERR_TIMEOUT : FMOD_ERR_FORMAT);
    Outcome outcome = playMp3(*reader, demux, std::move(audio));
    if (outcome == Outcome::failed && reader->timedOut()) {
        // The watchdog ended a connection that never got as far as sound: a server too slow to play.
        p.reconnect.onFailure({ConnectionFailure::unreachable}, Clock::now());
        failure = FMOD_ERR_TIMEOUT;
    }
    return outcome;
}

Outcome Connection::playPlaylist(WininetReader& reader, PlaylistKind kind, std::string body,
                                 const std::string& url, int depth) {
    bool ended = false;
    while (!ended && body.size() < maxPlaylistBytes) {
        if (p.quit || Clock::now() > deadline) return fail(FMOD_ERR_TIMEOUT);
        readSome(reader, body, ended);
    }
    if (kind == PlaylistKind::hls || isHlsBody(body)) return fail(FMOD_ERR_FORMAT);
    if (depth >= maxPlaylistDepth) return fail(FMOD_ERR_FORMAT);
    auto entries = playlistEntries(kind, body, url);
    if (entries.empty()) return fail(FMOD_ERR_FORMAT);
    // Each entry in order, until one plays.
    for (const auto& entry : entries) {
        if (p.quit) break;
        Connection next(sound, p);
        if (next.run(entry, depth + 1) == Outcome::played) return Outcome::played;
        failure = next.failure;
    }
    return Outcome::failed;
}

Outcome Connection::playMp3(WininetReader& reader, IcyDemux& demux, std::string audio) {
    bool ended = false;
    std::vector<IcyTitle> titles;
    auto more = [&] {
        std::string piece;
        readSome(reader, piece, ended);
        demux.feed(piece, audio, titles);
    };
    // What the stream carries, from its first bytes; an ID3v2 tag first is read and skipped.
    StreamFormat format;
    while (true) {
        if (p.quit || (!loaded && Clock::now() > deadline)) return fail(FMOD_ERR_TIMEOUT);
        format = sniffFormat(audio, ended);
        if (format == StreamFormat::needMore) {
            more();
            continue;
        }
        if (format != StreamFormat::id3v2) break;
        std::size_t size = id3v2Size(audio);
        while (audio.size() < std::min(size, maxId3Bytes) && !ended) {
            if (p.quit || Clock::now() > deadline) return fail(FMOD_ERR_TIMEOUT);
            more();
        }
        Id3Names names = readId3v2(std::string_view(audio).substr(0, std::min(size, maxId3Bytes)));
        if (!names.artist.empty()) metadata.emplace_back("artist", names.artist);
        if (!names.title.empty()) metadata.emplace_back("title", names.title);
        // The rest of a long tag is skipped as it arrives, never kept.
        std::size_t skip = size;
        while (audio.size() < skip && !ended) {
            if (p.quit || Clock::now() > deadline) return fail(FMOD_ERR_TIMEOUT);
            skip -= audio.size();
            audio.clear();
            more();
        }
        audio.erase(0, std::min(skip, audio.size()));
    }
    if (format != StreamFormat::mp3) return fail(FMOD_ERR_FORMAT);

    Mp3FrameSplitter splitter;
    AcmMp3Decoder decoder;
    std::shared_ptr<AudioOutput> output;
    std::vector<std::int16_t> pcm;
    std::uint64_t framesDecoded = 0;
    std::uint64_t framesAtLastProgress = 0;
    std::string frame;
    MpegHeader header;
    bool firstTitleShown = false;
    while (!p.quit) {
        splitter.feed(audio);
        audio.clear();
        // Titles arrived with this audio take effect once what was decoded before them is heard.
        for (auto& t : titles) {
            icyTitle = std::move(t.streamTitle);
            hasIcyTitle = true;
            schedule.add(framesDecoded, currentTags());
        }
        titles.clear();
        while (!p.quit && splitter.next(frame, header)) {
            if (!output && !decoder.sampleRate() && !decoder.open(header)) return fail(FMOD_ERR_FORMAT);
            pcm.clear();
            if (!decoder.decode(frame, pcm)) return fail(FMOD_ERR_FORMAT);
            if (pcm.empty()) continue;
            std::size_t frames = pcm.size() / decoder.channels();
            if (!output) {
                std::unique_ptr<AudioOutput> opened;
                FMOD_RESULT result;
                if (sound->output.kind == OutputChoice::device)
                    result = openWaveOut(decoder.sampleRate(), decoder.channels(), opened);
                else
                    result = PacedOutput::open(sound->output.kind == OutputChoice::file ? sound->output.path : "",
                                               decoder.sampleRate(), decoder.channels(), opened);
                if (result != FMOD_OK) return fail(result);
                output = std::move(opened);
                output->volume = p.volume.load();
                output->setPaused(p.paused.load());
                {
                    std::lock_guard lock(p.partsLock);
                    if (p.quit) return fail(FMOD_ERR_NET_CONNECT);
                    p.output = output;
                }
                p.rate = decoder.sampleRate();
                loaded = true;
                reader.setDeadline(Clock::now() + stallLimit);
                std::lock_guard lock(sound->m);
                p.reconnect.onLoaded(Clock::now());
                if (!p.quit) {
                    // A new connection's tags replace the old ones once it has its own.
                    auto tags = currentTags();
                    if (!tags.empty()) sound->liveTags = std::move(tags);
                    p.load = LoadState::loaded;
                }
                sound->cv.notify_all();
            }
            if (!firstTitleShown) {
                // The first title names what is playing now: nothing earlier to wait for.
                if (auto due = schedule.due(UINT64_MAX)) publish(std::move(*due));
                firstTitleShown = hasIcyTitle;
            }
            framesDecoded += frames;
            if (framesDecoded - framesAtLastProgress >=
                static_cast<std::uint64_t>(decoder.sampleRate()) * stallLimit.count() / 2) {
                framesAtLastProgress = framesDecoded;
                reader.setDeadline(Clock::now() + stallLimit);
            }
            if (!output->play(pcm.data(), frames)) return Outcome::played;
            if (auto due = schedule.due(output->framesHeard())) publish(std::move(*due));
        }
        if (ended) break;
        more();
    }
    if (!loaded) return fail(splitter.format() ? FMOD_ERR_FORMAT : FMOD_ERR_FORMAT);
    return Outcome::played;
}

void runPlayback(std::shared_ptr<Sound> sound, std::shared_ptr<Win32Playback> p) {
    bool everLoaded = false;
    while (!p->quit) {
        Connection connection(sound, *p);
        Outcome outcome = connection.run(sound->url, 0);
        {
            std::lock_guard lock(p->partsLock);
            p->reader.reset();
            p->output.reset();
        }
        everLoaded = everLoaded || outcome == Outcome::played;
        std::unique_lock lock(sound->m);
        if (p->quit) break;
        ReconnectStep next = p->reconnect.onEnded(Clock::now());
        if (next.action == ReconnectStep::failOpen) {
            p->failure = connection.failure;
            p->load = LoadState::failed;
            p->ended = true;
            sound->cv.notify_all();
            break;
        }
        if (next.action == ReconnectStep::giveUp) {
            p->ended = true;
            break;
        }
        if (next.action == ReconnectStep::retryAt) {
            sound->cv.wait_until(lock, next.at, [&] { return p->quit.load(); });
            if (p->quit) break;
            if (p->reconnect.onRetryDue().action == ReconnectStep::giveUp) {
                p->ended = true;
                break;
            }
        }
    }
    (void)everLoaded;
    Workers& w = workers();
    std::lock_guard lock(w.m);
    --w.running;
    w.cv.notify_all();
}

void prepareStreams() {
    allowEnoughConnections();
}

FMOD_RESULT startPlayback(const std::shared_ptr<Sound>& sound, bool paused, std::shared_ptr<Playback>& playback) {
    auto p = std::make_shared<Win32Playback>();
    {
        std::lock_guard lock(sound->m);
        p->volume = sound->volume;
    }
    p->paused = paused;
    {
        Workers& w = workers();
        std::lock_guard lock(w.m);
        ++w.running;
    }
    try {
        std::thread(runPlayback, sound, p).detach();
    } catch (...) {
        Workers& w = workers();
        std::lock_guard lock(w.m);
        --w.running;
        return FMOD_ERR_OUTPUT_INIT;
    }
    playback = std::move(p);
    return FMOD_OK;
}

void retirePlayback(Sound& sound) {
    auto p = std::static_pointer_cast<Win32Playback>(sound.playback);
    if (!p) return;
    p->ended = true;
    p->quit = true;
    sound.cv.notify_all();
    sound.playback.reset();
    // Closing a WinINet handle may wait for the network: done by a thread of its own, no lock held.
    {
        Workers& w = workers();
        std::lock_guard lock(w.m);
        ++w.running;
    }
    std::thread([p] {
        endParts(*p);
        Workers& w = workers();
        std::lock_guard lock(w.m);
        --w.running;
        w.cv.notify_all();
    }).detach();
}

void waitForRetired(std::chrono::milliseconds limit) {
    Workers& w = workers();
    std::unique_lock lock(w.m);
    w.cv.wait_for(lock, limit, [&] { return w.running == 0; });
}

void applyVolume(Sound& sound) {
    auto* p = static_cast<Win32Playback*>(sound.playback.get());
    if (!p) return;
    p->volume = sound.volume;
    std::lock_guard lock(p->partsLock);
    if (p->output) p->output->volume = sound.volume;
}

void applyPause(Sound& sound) {
    auto* p = static_cast<Win32Playback*>(sound.playback.get());
    if (!p) return;
    p->paused = sound.paused;
    std::shared_ptr<AudioOutput> output;
    {
        std::lock_guard lock(p->partsLock);
        output = p->output;
    }
    // Both outputs only note the change (the paced one under its own short lock).
    if (output) output->setPaused(sound.paused);
}

bool playbackTime(Sound& sound, double& seconds, int& sampleRate) {
    std::shared_ptr<AudioOutput> output;
    int rate = 0;
    {
        std::lock_guard lock(sound.m);
        auto* p = static_cast<Win32Playback*>(sound.playback.get());
        if (!p) return false;
        std::lock_guard parts(p->partsLock);
        output = p->output;
        rate = p->rate;
    }
    if (!output || rate <= 0) return false;
    seconds = static_cast<double>(output->framesHeard()) / rate;
    sampleRate = rate;
    return true;
}

bool streamDuration(Sound&, double&, int&) {
    return false; // live streams have no length
}

bool seekTo(Sound&, double) {
    return false;
}

constexpr Backend win32Backend = {
    .prepare = prepareStreams,
    .start = startPlayback,
    .retire = retirePlayback,
    .waitForRetired = waitForRetired,
    .applyVolume = applyVolume,
    .applyPause = applyPause,
    .playbackTime = playbackTime,
    .duration = streamDuration,
    .seek = seekTo,
};

} // namespace

const Backend& streamBackend() {
    return win32Backend;
}

} // namespace engine
