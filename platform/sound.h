#pragma once
// Port: plays a sound given as an in-memory WAV image (PCM). Returns at once;
// the sound plays in the background and every failure is ignored. The image
// must stay unchanged while it plays.

#include <cstddef>
#include <cstdint>

namespace wendo {

void play_wav_async(const uint8_t* wav, size_t size);

}  // namespace wendo
