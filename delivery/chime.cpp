/*
 * Synthesises two decaying sine notes into a byte vector laid out as a WAV file and passes it to a
 * player. The image is built on first request, and callers then share the same bytes. The player
 * can be replaced at run time, so a lock guards that slot.
 */
#include "delivery/chime.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "platform/sound.h"

namespace wendo {
namespace {

constexpr int kRate = 44100;
constexpr int kSamples = 44100;
constexpr double kAttack = 0.006;
constexpr double kDecay = 5.5;
constexpr double kHarmonic = 0.25;
constexpr double kGain = 0.22;
constexpr double kFullScale = 32767;

// Times are in seconds within the one-second image; the second note ends at 0.16 + 0.8 = 0.96, so
// neither is cut off.
struct Note {
    double frequency;
    double start;
    double length;
};
constexpr Note kNotes[] = {{880.0, 0.0, 0.55}, {1318.5, 0.16, 0.8}};

void put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(v & 0xFF);
    out.push_back(v >> 8);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xFF);
}

void put_tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

std::vector<uint8_t> build_image() {
    const uint32_t data_size = kSamples * 2;
    std::vector<uint8_t> out;
    out.reserve(44 + data_size);
    put_tag(out, "RIFF");
    // The RIFF size leaves out the tag and itself: 36 + 88200 = 88236 of 88244 bytes.
    put32(out, 36 + data_size);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    put32(out, 16);
    put16(out, 1);  // PCM
    put16(out, 1);  // mono
    put32(out, kRate);
    put32(out, kRate * 2);
    put16(out, 2);
    put16(out, 16);
    put_tag(out, "data");
    put32(out, data_size);
    const double two_pi = 2 * std::numbers::pi;
    for (int i = 0; i < kSamples; ++i) {
        double t = static_cast<double>(i) / kRate;
        double sum = 0;
        for (const Note& n : kNotes) {
            double a = t - n.start;
            if (a < 0 || a >= n.length) continue;
            double f = n.frequency;
            sum += (std::sin(two_pi * f * a) + kHarmonic * std::sin(two_pi * 2 * f * a)) * std::min(a / kAttack, 1.0) *
                   std::exp(-kDecay * a);
        }
        // Converting an out-of-range double to int16_t is undefined, so the clamp comes first. The
        // present notes stay below it: two peaks of at most 1.25, times 0.22, give 0.55 of full
        // scale.
        double sample = std::clamp(sum * kGain * kFullScale, -32768.0, 32767.0);
        put16(out, static_cast<uint16_t>(static_cast<int16_t>(std::trunc(sample))));
    }
    return out;
}

std::mutex player_lock;
ChimePlayer& player() {
    static ChimePlayer p;
    return p;
}

}  // namespace

const std::vector<uint8_t>& chime_image() {
    static const std::vector<uint8_t> image = build_image();  // thread-safe one-time initialisation
    return image;
}

void set_chime_player(ChimePlayer p) {
    std::lock_guard lock(player_lock);
    player() = std::move(p);
}

void play_chime() {
    const std::vector<uint8_t>& image = chime_image();
    ChimePlayer p;
    {
        // Copied under the lock but called after it, so a player may itself call set_chime_player
        // without a deadlock.
        std::lock_guard lock(player_lock);
        p = player();
    }
    if (p) p(image);
    else play_wav_async(image.data(), image.size());
}

}  // namespace wendo
