// Short sound cues: a RIFF WAVE buffer of PCM samples played to its end on
// an ALSA device.
//
// Playing never reports anything and never hangs: without a device, or with
// one that refuses the format, nothing happens; a device that stops taking
// samples is given up after the sound's own length plus a small margin
// (40 ms), so that a caller never waits noticeably longer than the sound.
// Call from one thread at a time (the interface thread).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

struct WaveSound {
    unsigned channels = 0;
    unsigned sampleRate = 0;     // frames per second
    unsigned bitsPerSample = 0;  // 8 (unsigned samples) or 16 (signed, little-endian)
    std::string_view samples;    // the data chunk, whole frames only
    std::size_t Frames() const;
};

// Reads the "fmt " and "data" chunks of a PCM WAVE file. False for anything
// else: another container or encoding, a chunk that runs past the end, a
// format with no channels or no rate. `sound.samples` points into `bytes`.
bool ParseWave(std::string_view bytes, WaveSound& sound);

// Plays the WAVE buffer synchronously on `device`, however short it is
// (the stream is started once the whole sound is queued, not only once a
// device buffer is full). True when every sample was handed to the device
// and played out; false when nothing (or not all) could be played by the
// deadline above.
bool PlayWave(std::string_view bytes, const char* device = "default");

}  // namespace platform
