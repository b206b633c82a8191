// Chime playback: PlaySoundW from memory returns at once and never fails
// outward, with or without a sound device (Wine here has none).

#include "platform/sound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace wendo {
namespace {

std::vector<uint8_t> short_wav() {
    const uint32_t samples = 4410, data = samples * 2;
    std::vector<uint8_t> w(44 + data);
    auto put32 = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) w[at + i] = uint8_t(v >> (8 * i)); };
    auto put16 = [&](size_t at, uint16_t v) { w[at] = uint8_t(v), w[at + 1] = uint8_t(v >> 8); };
    std::memcpy(&w[0], "RIFF", 4), put32(4, 36 + data), std::memcpy(&w[8], "WAVEfmt ", 8);
    put32(16, 16), put16(20, 1), put16(22, 1), put32(24, 44100), put32(28, 88200), put16(32, 2), put16(34, 16);
    std::memcpy(&w[36], "data", 4), put32(40, data);
    for (uint32_t i = 0; i < samples; ++i)
        put16(44 + 2 * i, uint16_t(int16_t(3000 * std::sin(2 * 3.14159265 * 880 * i / 44100.0))));
    return w;
}

// play_wav_async answers nothing and Wine has no sound device to listen on,
// so only this can be checked here: a cut-off play, garbage and nothing at
// all neither crash nor throw. The sound itself is heard in the Linux chime
// test.
TEST(Chime, PlaysFromMemoryAndIgnoresFailures) {
    static const std::vector<uint8_t> wav = short_wav();  // outlives the sound
    play_wav_async(wav.data(), wav.size());
    play_wav_async(wav.data(), wav.size());  // a second play cuts the first
    static const uint8_t garbage[64] = {1, 2, 3};
    play_wav_async(garbage, sizeof garbage);
    play_wav_async(nullptr, 0);
}

}  // namespace
}  // namespace wendo
