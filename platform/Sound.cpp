#include "platform/Sound.h"

#ifndef _WIN32
#include <alsa/asoundlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace platform {
namespace {

uint32_t Le32(std::string_view b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

uint16_t Le16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                                 static_cast<unsigned char>(b[at + 1]) << 8);
}

#ifndef _WIN32
// ALSA prints its configuration complaints (no card, no such device) to
// stderr; a missing sound device is not worth a word here.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;

// How much longer than the cue itself playing may take before it is given
// up: room for the device's own latency, never enough to be felt as a pause.
constexpr std::chrono::milliseconds kPlayMargin(40);
#endif

}  // namespace

std::size_t WaveSound::Frames() const {
    std::size_t frameBytes = static_cast<std::size_t>(channels) * (bitsPerSample / 8);
    return frameBytes == 0 ? 0 : samples.size() / frameBytes;
}

bool ParseWave(std::string_view bytes, WaveSound& sound) {
    sound = WaveSound{};
    if (bytes.size() < 12 || bytes.substr(0, 4) != "RIFF" || bytes.substr(8, 4) != "WAVE")
        return false;
    bool haveFormat = false;
    bool haveData = false;
    std::size_t at = 12;
    while (at + 8 <= bytes.size() && !(haveFormat && haveData)) {
        std::string_view id = bytes.substr(at, 4);
        uint32_t size = Le32(bytes, at + 4);
        at += 8;
        if (size > bytes.size() - at) return false;
        if (id == "fmt ") {
            if (size < 16) return false;
            if (Le16(bytes, at) != 1) return false;  // PCM only
            sound.channels = Le16(bytes, at + 2);
            sound.sampleRate = Le32(bytes, at + 4);
            sound.bitsPerSample = Le16(bytes, at + 14);
            haveFormat = true;
        } else if (id == "data") {
            sound.samples = bytes.substr(at, size);
            haveData = true;
        }
        // Chunks are padded to an even length.
        at += size + (size & 1u);
    }
    if (!haveFormat || !haveData) return false;
    if (sound.channels == 0 || sound.sampleRate == 0) return false;
    if (sound.bitsPerSample != 8 && sound.bitsPerSample != 16) return false;
    sound.samples =
        sound.samples.substr(0, sound.Frames() * sound.channels * (sound.bitsPerSample / 8));
    return true;
}

#ifndef _WIN32
// The Windows half is in platform/win/Sound.cpp.
bool PlayWave(std::string_view bytes, const char* device) {
    WaveSound sound;
    if (!ParseWave(bytes, sound) || sound.Frames() == 0) return false;

    static std::once_flag quiet;
    std::call_once(quiet, [] { snd_lib_error_set_handler(QuietAlsa); });

    // Non-blocking, so that a device that is there but never drains cannot
    // hold the interface thread: every wait below has a deadline.
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    PcmHandle pcm(raw);
    snd_pcm_format_t format = sound.bitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_set_params(pcm.get(), format, SND_PCM_ACCESS_RW_INTERLEAVED, sound.channels,
                           sound.sampleRate, 1, 100000) < 0)
        return false;
    snd_pcm_uframes_t bufferFrames = 0;
    snd_pcm_uframes_t periodFrames = 0;
    if (snd_pcm_get_params(pcm.get(), &bufferFrames, &periodFrames) < 0 || bufferFrames == 0)
        return false;

    // A period of silence after the cue. Converting plugins (rate, and the
    // "default" device is often one) pass on whole periods only and keep
    // the rest until more comes; without the tail, a cue's last fraction of
    // a period would never reach the device.
    const std::size_t frameBytes = sound.channels * (sound.bitsPerSample / 8);
    const std::size_t tailFrames = std::max<snd_pcm_uframes_t>(periodFrames, 1);
    std::string samples(sound.samples);
    samples.append(tailFrames * frameBytes, sound.bitsPerSample == 8 ? '\x80' : '\0');
    const snd_pcm_uframes_t total = sound.Frames() + tailFrames;

    // ALSA starts a stream once its start threshold is queued, a full buffer
    // by default: a cue shorter than that would never start. Start once the
    // whole cue (or a full buffer of it) is queued.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    if (snd_pcm_sw_params_current(pcm.get(), sw) < 0 ||
        snd_pcm_sw_params_set_start_threshold(pcm.get(), sw, std::min(total, bufferFrames)) < 0 ||
        snd_pcm_sw_params(pcm.get(), sw) < 0)
        return false;

    using Clock = std::chrono::steady_clock;
    const auto length = std::chrono::microseconds(static_cast<int64_t>(sound.Frames()) * 1000000 /
                                                  sound.sampleRate);
    const auto deadline = Clock::now() + length + kPlayMargin;
    auto startIfIdle = [&] {
        if (snd_pcm_state(pcm.get()) == SND_PCM_STATE_PREPARED) snd_pcm_start(pcm.get());
    };

    const char* data = samples.data();
    snd_pcm_uframes_t left = total;
    while (left > 0) {
        if (Clock::now() >= deadline) return false;
        snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), data, left);
        if (n == -EAGAIN) {
            // A full buffer that has not started would wait for ever.
            startIfIdle();
            snd_pcm_wait(pcm.get(), 10);
            continue;
        }
        if (n < 0) {
            if (snd_pcm_recover(pcm.get(), static_cast<int>(n), 1) < 0) return false;
            continue;
        }
        data += static_cast<std::size_t>(n) * frameBytes;
        left -= static_cast<snd_pcm_uframes_t>(n);
    }
    startIfIdle();

    // Synchronous: come back once the cue itself has been played, that is
    // once no more than the silent tail is still queued. Draining a
    // non-blocking stream would return at once, so watch the delay instead;
    // an underrun at the end shows as an error and means done.
    while (Clock::now() < deadline) {
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_delay(pcm.get(), &delay) < 0 ||
            delay <= static_cast<snd_pcm_sframes_t>(tailFrames))
            return true;
        int64_t us = static_cast<int64_t>(delay - static_cast<snd_pcm_sframes_t>(tailFrames)) *
                     1000000 / sound.sampleRate;
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::clamp<int64_t>(us, 1000, 10000)));
    }
    return false;
}
#endif

}  // namespace platform
