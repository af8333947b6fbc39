#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "platform/Sound.h"
#include "support/TempFolder.h"

namespace {

std::string ReadResource(const char* name) {
    std::ifstream in(std::string(MFD_SOURCE_DIR) + "/resources/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Le32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
            static_cast<char>(v >> 24)};
}

// A WAVE file with the given format chunk fields and `frames` silent samples.
std::string Wave(uint16_t encoding, uint16_t channels, uint32_t rate, uint16_t bits, size_t bytes,
                 const std::string& extraChunk = "") {
    std::string fmt = "fmt " + Le32(16);
    fmt += std::string{static_cast<char>(encoding), static_cast<char>(encoding >> 8),
                       static_cast<char>(channels), static_cast<char>(channels >> 8)};
    fmt += Le32(rate) + Le32(rate * channels * bits / 8);
    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
    fmt += std::string{static_cast<char>(align), static_cast<char>(align >> 8),
                       static_cast<char>(bits), static_cast<char>(bits >> 8)};
    std::string data = "data" + Le32(static_cast<uint32_t>(bytes)) + std::string(bytes, '\x80');
    std::string body = "WAVE" + extraChunk + fmt + data;
    return "RIFF" + Le32(static_cast<uint32_t>(body.size())) + body;
}

}  // namespace

TEST(Sound, CuesAreMono8BitAt22050HzOfTheirLength) {
    struct Cue {
        const char* file;
        size_t frames;
    };
    for (const Cue& cue : {Cue{"SE0.wav", 224}, Cue{"SE1.wav", 3028}}) {
        const std::string bytes = ReadResource(cue.file);
        platform::WaveSound sound;
        ASSERT_TRUE(platform::ParseWave(bytes, sound)) << cue.file;
        EXPECT_EQ(sound.channels, 1u) << cue.file;
        EXPECT_EQ(sound.sampleRate, 22050u) << cue.file;
        EXPECT_EQ(sound.bitsPerSample, 8u) << cue.file;
        EXPECT_EQ(sound.Frames(), cue.frames) << cue.file;
    }
}

TEST(Sound, MalformedWavesAreRefusedWithoutReadingPastTheEnd) {
    const std::string good = Wave(1, 1, 22050, 8, 10);
    platform::WaveSound sound;
    ASSERT_TRUE(platform::ParseWave(good, sound));
    EXPECT_EQ(sound.Frames(), 10u);

    // An odd-sized chunk before the format is skipped with its pad byte.
    ASSERT_TRUE(
        platform::ParseWave(Wave(1, 2, 8000, 16, 8, "LIST" + Le32(3) + "abc" + '\0'), sound));
    EXPECT_EQ(sound.Frames(), 2u);

    struct Case {
        const char* what;
        std::string bytes;
    };
    std::string dataTooLong = good;
    dataTooLong[good.size() - 10 - 4] = '\x7f';  // data chunk claims far more than is there
    const Case cases[] = {
        {"empty", ""},
        {"not RIFF", "RIFX" + good.substr(4)},
        {"cut inside the format chunk", good.substr(0, 30)},
        {"cut before the data chunk", good.substr(0, 44 - 8)},
        {"data chunk longer than the file", dataTooLong},
        {"compressed encoding", Wave(2, 1, 22050, 8, 10)},
        {"no channels", Wave(1, 0, 22050, 8, 10)},
        {"no rate", Wave(1, 1, 0, 8, 10)},
        {"24-bit samples", Wave(1, 1, 22050, 24, 12)},
    };
    for (const Case& c : cases) EXPECT_FALSE(platform::ParseWave(c.bytes, sound)) << c.what;
}

#ifdef _WIN32
constexpr const char* kNoNamedDevices =
    "the devices named here are ALSA's; Windows plays on the user's default device";
#endif

TEST(Sound, MissingDeviceIsSilentAndReturns) {
    EXPECT_FALSE(platform::PlayWave("not a wave", "default"));
#ifdef _WIN32
    GTEST_SKIP() << kNoNamedDevices;
#endif
    EXPECT_FALSE(platform::PlayWave(ReadResource("SE0.wav"), "hw:97,0"));
}

TEST(Sound, PlaysToTheEndOnADeviceThatTakesEverything) {
#ifdef _WIN32
    GTEST_SKIP() << kNoNamedDevices;
#endif
    // ALSA's null device swallows samples: the whole write and the wait for
    // the play-out run, bounded by the sound's length plus a second.
    EXPECT_TRUE(platform::PlayWave(ReadResource("SE1.wav"), "null"));
}

namespace {

// Sets a variable of the environment, or removes it (null).
void SetEnvironment(const char* name, const char* value) {
#ifdef _WIN32
    ::_putenv_s(name, value != nullptr ? value : "");
#else
    if (value != nullptr) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
#endif
}

// A sound device of the test's own, from an ALSA configuration of its own
// (ALSA_CONFIG_PATH): "cue" keeps every frame it is handed in a file and
// passes them on to a rate converter in front of the null device. Like a
// sound card, the converter holds what is queued until the stream starts,
// and it passes on whole periods only, keeping a last fraction back.
class PluginDevice : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        GTEST_SKIP() << kNoNamedDevices;
#endif
        std::string pattern =
            (std::filesystem::temp_directory_path() / "mfd-sound-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        written_ = root_ + "/written.raw";
        const std::string config = root_ + "/asoundrc";
        std::ofstream(config) << "pcm.cue {\n"
                                 "    type file\n"
                                 "    file \""
                              << written_
                              << "\"\n"
                                 "    format raw\n"
                                 "    slave.pcm {\n"
                                 "        type rate\n"
                                 "        slave { pcm { type null } rate 48000 }\n"
                                 "    }\n"
                                 "}\n";
        if (const char* old = getenv("ALSA_CONFIG_PATH")) oldConfigPath_ = old;
        SetEnvironment("ALSA_CONFIG_PATH", config.c_str());
    }
    void TearDown() override {
        if (root_.empty()) return;
        // ALSA reads the variable again at the next open: the other tests
        // get the machine's configuration back.
        if (oldConfigPath_) {
            SetEnvironment("ALSA_CONFIG_PATH", oldConfigPath_->c_str());
        } else {
            SetEnvironment("ALSA_CONFIG_PATH", nullptr);
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string Written() const {
        std::ifstream in(written_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string root_;
    std::string written_;
    std::optional<std::string> oldConfigPath_;
};

TEST_F(PluginDevice, ShortCueStartsAndPlaysWholeWithinItsOwnLength) {
    for (const char* file : {"SE0.wav", "SE1.wav"}) {
        const std::string bytes = ReadResource(file);
        platform::WaveSound sound;
        ASSERT_TRUE(platform::ParseWave(bytes, sound)) << file;
        const auto length = std::chrono::milliseconds(sound.Frames() * 1000 / sound.sampleRate);

        const auto start = std::chrono::steady_clock::now();
        // SE0 (224 frames) is less than the device's start threshold by
        // default: it never started, and the wait ran into its deadline.
        EXPECT_TRUE(platform::PlayWave(bytes, "cue")) << file << " was not played out";
        const auto waited = std::chrono::steady_clock::now() - start;
        // Generous: the bound is the cue's length and a few tens of ms; a
        // stream that never starts waits a second or more.
        EXPECT_LT(waited, length + std::chrono::milliseconds(500)) << file;

        // Every frame of the cue went to the device, followed by silence.
        const std::string written = Written();
        ASSERT_GE(written.size(), sound.samples.size()) << file;
        EXPECT_TRUE(written.compare(0, sound.samples.size(), sound.samples) == 0) << file;
        EXPECT_EQ(written.find_first_not_of('\x80', sound.samples.size()), std::string::npos)
            << file;
    }
}

}  // namespace
