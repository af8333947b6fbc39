// The program's sound cues, carried inside the executable as the resources
// ":/sounds/SE0" (end of start-up) and ":/sounds/SE1" (a listing has ended,
// the user has disconnected).
//
// Interface thread only.
#pragma once

#include <functional>
#include <string>

// Plays the named cue to its end before returning. Nothing happens, and
// nothing is reported, when the cue or a sound device is missing.
void PlaySoundCue(const char* name);

// Tests: `observer` receives each cue's name instead of it being played.
// An empty function restores playing.
void SetSoundCueObserverForTesting(std::function<void(const std::string&)> observer);
