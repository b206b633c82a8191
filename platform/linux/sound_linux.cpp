// Sound playback on Linux: the PCM of an in-memory WAV image is played
// through the PulseAudio client API (PipeWire serves it too) on a detached
// thread, so the caller never waits. Every failure is silent: no server, an
// image that is not 8/16-bit PCM, a stream that breaks. No daemon is spawned.

#include "platform/sound.h"

#include <cstring>
#include <exception>
#include <thread>

#include "platform/linux/pulse_client_linux.h"

namespace wendo {
namespace {

// A whole chime, with time to connect and drain.
constexpr pa_usec_t kPlayDeadline = 10 * PA_USEC_PER_SEC;

uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

struct Pcm {
    pa_sample_spec spec{};
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Finds the format and data chunks of a RIFF/WAVE image.
bool read_wav(const uint8_t* wav, size_t size, Pcm& pcm) {
    if (size < 12 || std::memcmp(wav, "RIFF", 4) != 0 || std::memcmp(wav + 8, "WAVE", 4) != 0) return false;
    bool have_format = false;
    for (size_t pos = 12; pos + 8 <= size;) {
        uint32_t length = read32(wav + pos + 4);
        const uint8_t* body = wav + pos + 8;
        size_t available = size - pos - 8;
        if (std::memcmp(wav + pos, "fmt ", 4) == 0 && length >= 16 && available >= 16) {
            uint16_t format = read16(body), channels = read16(body + 2), bits = read16(body + 14);
            if (format != 1 || (bits != 8 && bits != 16)) return false;
            pcm.spec.format = bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE;
            pcm.spec.channels = static_cast<uint8_t>(channels);
            pcm.spec.rate = read32(body + 4);
            have_format = true;
        } else if (std::memcmp(wav + pos, "data", 4) == 0) {
            pcm.data = body;
            pcm.size = length < available ? length : available;
            return have_format && pa_sample_spec_valid(&pcm.spec) && pcm.size > 0;
        }
        pos += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return false;
}

void play(Pcm pcm) {
    PulseClient pulse;
    if (!pulse.connect("Wendo", kPlayDeadline)) return;
    pa_stream* stream = pa_stream_new(pulse.context(), "Wendo chime", &pcm.spec, nullptr);
    if (!stream) return;
    auto ready = [stream] {
        pa_stream_state_t s = pa_stream_get_state(stream);
        return s == PA_STREAM_READY || s == PA_STREAM_FAILED || s == PA_STREAM_TERMINATED;
    };
    if (pa_stream_connect_playback(stream, nullptr, nullptr, PA_STREAM_NOFLAGS, nullptr, nullptr) == 0 &&
        pulse.run_until(ready) && pa_stream_get_state(stream) == PA_STREAM_READY) {
        // The server buffers the whole second at once; then wait for it to play out.
        if (pa_stream_write(stream, pcm.data, pcm.size, nullptr, 0, PA_SEEK_RELATIVE) == 0)
            pulse.wait(pa_stream_drain(stream, nullptr, nullptr));
        pa_stream_disconnect(stream);
    }
    pa_stream_unref(stream);
}

}  // namespace

void play_wav_async(const uint8_t* wav, size_t size) {
    Pcm pcm;
    if (!read_wav(wav, size, pcm)) return;
    try {
        std::thread(play, pcm).detach();
    } catch (const std::exception&) {
        // No thread, no sound.
    }
}

}  // namespace wendo
