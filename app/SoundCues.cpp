/*
 * Plays a named cue by reading its resource whole into memory and passing the bytes to the
 * platform player. A test observer, held in one function-local static, receives the name instead
 * while it is set.
 */
#include "app/SoundCues.h"

#include <QFile>

#include "platform/Sound.h"

namespace {
std::function<void(const std::string&)>& Observer() {
    static std::function<void(const std::string&)> observer;
    return observer;
}
}  // namespace

void SetSoundCueObserverForTesting(std::function<void(const std::string&)> observer) {
    Observer() = std::move(observer);
}

void PlaySoundCue(const char* name) {
    if (Observer()) {
        Observer()(name);
        return;
    }
    QFile cue(QStringLiteral(":/sounds/") + QLatin1String(name));
    // A cue missing from the resources returns here without a sound.
    if (!cue.open(QIODevice::ReadOnly)) return;
    const QByteArray wave = cue.readAll();
    platform::PlayWave(std::string_view(wave.constData(), static_cast<size_t>(wave.size())));
}
