/*
 * Checks the chime's in-memory WAV image and how it is handed out. Small readers pick header
 * fields and samples out of the raw bytes at fixed offsets, and the expected values describe one
 * second of 16-bit mono sound at 44100 Hz. The last tests compare addresses to show that callers
 * and the player share a single image.
 */
#include "delivery/chime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace wendo {
namespace {

// Samples follow the 44-byte header, low byte first. The cast restores the sign: bytes FF FF join
// to 65535 and become -1.
int16_t sample(const std::vector<uint8_t>& wav, size_t i) {
    return static_cast<int16_t>(wav[44 + 2 * i] | wav[45 + 2 * i] << 8);
}

// Copying avoids a misaligned read. The bytes are taken in host order, so the expected values hold
// on a little-endian machine.
uint32_t u32_at(const std::vector<uint8_t>& wav, size_t at) {
    uint32_t v;
    std::memcpy(&v, wav.data() + at, 4);
    return v;
}

uint16_t u16_at(const std::vector<uint8_t>& wav, size_t at) {
    uint16_t v;
    std::memcpy(&v, wav.data() + at, 2);
    return v;
}

TEST(ChimeImage, Header) {
    const auto& wav = chime_image();
    // 44 header bytes plus 44100 samples of 2 bytes make 88244. The RIFF size leaves out the first
    // 8, giving 88236.
    ASSERT_EQ(wav.size(), 88244u);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(wav, 4), 88236u);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(wav, 16), 16u);
    EXPECT_EQ(u16_at(wav, 20), 1u);
    EXPECT_EQ(u16_at(wav, 22), 1u);
    EXPECT_EQ(u32_at(wav, 24), 44100u);
    EXPECT_EQ(u32_at(wav, 28), 88200u);
    EXPECT_EQ(u16_at(wav, 32), 2u);
    EXPECT_EQ(u16_at(wav, 34), 16u);
    EXPECT_EQ(std::string(wav.begin() + 36, wav.begin() + 40), "data");
    EXPECT_EQ(u32_at(wav, 40), 88200u);
}

TEST(ChimeImage, Samples) {
    const auto& wav = chime_image();
    std::vector<int16_t> first;
    for (size_t i = 0; i < 6; ++i) first.push_back(sample(wav, i));
    EXPECT_EQ(first, (std::vector<int16_t>{0, 5, 20, 43, 75, 112}));

    size_t loudest = 0, softest = 0;
    for (size_t i = 0; i < 44100; ++i) {
        // Strict comparisons keep the earliest index when values tie.
        if (sample(wav, i) > sample(wav, loudest)) loudest = i;
        if (sample(wav, i) < sample(wav, softest)) softest = i;
    }
    EXPECT_EQ(loudest, 7329u);
    EXPECT_EQ(sample(wav, loudest), 10399);
    EXPECT_EQ(softest, 7351u);
    EXPECT_EQ(sample(wav, softest), -9767);

    // The second note ends abruptly at 0.96 s (in double arithmetic sample
    // 42336 still falls a hair inside it); the rest of the second is silence.
    EXPECT_NE(sample(wav, 42336), 0);
    for (size_t i = 42337; i < 44100; ++i) ASSERT_EQ(sample(wav, i), 0) << i;
}

TEST(ChimeImage, BuiltOnceEvenWhenFirstAskedFromManyThreads) {
    std::vector<const std::vector<uint8_t>*> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes its own slot of a vector sized beforehand, so no lock is needed.
    for (size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &chime_image(); });
    for (auto& t : threads) t.join();
    for (auto* p : seen) EXPECT_EQ(p, &chime_image());
}

TEST(ChimePlayer, PlayHandsTheImageToThePlayer) {
    const uint8_t* played = nullptr;
    set_chime_player([&](const std::vector<uint8_t>& wav) { played = wav.data(); });
    play_chime();
    // Removes the lambda before played, which it captures by reference, goes out of scope.
    set_chime_player({});
    EXPECT_EQ(played, chime_image().data());
}

}  // namespace
}  // namespace wendo
