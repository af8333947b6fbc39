// Windows half of PlayWave (platform/Sound.h): the system's own player,
// synchronous, from memory. Without a sound device Windows plays nothing
// and says so; the default sound is never played in its place.
#include "platform/Sound.h"

#include <windows.h>
// After windows.h.
#include <mmsystem.h>

#include <string>

namespace platform {

bool PlayWave(std::string_view bytes, const char* device) {
    (void)device;  // Windows plays through the user's default device
    WaveSound sound;
    if (!ParseWave(bytes, sound) || sound.Frames() == 0) return false;
    // PlaySound reads the whole RIFF image, which must stay put meanwhile.
    const std::string image(bytes);
    return ::PlaySoundA(image.data(), nullptr, SND_MEMORY | SND_SYNC | SND_NODEFAULT) != FALSE;
}

}  // namespace platform
