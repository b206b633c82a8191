// The chime is really heard: played through the product's own player into a
// private PulseAudio server's null sink, recorded from the sink's monitor, and
// found there by its two notes.

#include "delivery/chime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>

#include "tests/support/daemons.h"

namespace wendo {
namespace {

using testing_support::Child;
using testing_support::eventually;
using testing_support::on_path;
using testing_support::SoundServer;

std::vector<int16_t> read_samples(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

// Power of one frequency over the whole recording (Goertzel), per sample.
double power_at(const std::vector<int16_t>& samples, double frequency, double rate) {
    double coeff = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
    double s1 = 0, s2 = 0;
    for (int16_t x : samples) {
        double s = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / samples.size();
}

TEST(ChimePlayback, HeardAt880And1318Hz) {
    SoundServer pulse;
    ASSERT_TRUE(pulse.start()) << "a PulseAudio server cannot be started";
    ASSERT_TRUE(on_path("parecord")) << "parecord is not installed";
    auto recording = pulse.dir() / "heard.raw";
    Child recorder;
    ASSERT_TRUE(recorder.start({"parecord", "--raw", "--format=s16le", "--rate=44100", "--channels=1",
                                "--latency-msec=20", "--device=wendo_sink.monitor", recording.string()}));
    // Recording runs once its file grows (silence from the idle sink).
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(recording) && std::filesystem::file_size(recording) > 0; }));

    set_chime_player({});  // the platform's player
    play_chime();

    // Wait until well over a second of sound after the start has been written,
    // and the chime's loudest part (around 0.17 s) is in.
    auto loud = [&] {
        auto s = read_samples(recording);
        int16_t peak = 0;
        for (int16_t x : s) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(x)));
        return peak > 3000 && s.size() > 44100;
    };
    bool heard = eventually(loud, 20);
    // Let the rest of the chime arrive before the recorder stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    recorder.stop();
    ASSERT_TRUE(heard) << "nothing loud was recorded";

    std::vector<int16_t> samples = read_samples(recording);
    double first = power_at(samples, 880, 44100);
    double second = power_at(samples, 1318.5, 44100);
    double between = power_at(samples, 1100, 44100);
    double low = power_at(samples, 440, 44100);
    EXPECT_GT(first, 100 * between) << first << " vs " << between;
    EXPECT_GT(second, 100 * between) << second << " vs " << between;
    EXPECT_GT(first, 100 * low);
    EXPECT_GT(second, 100 * low);
}

}  // namespace
}  // namespace wendo
