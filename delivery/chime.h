#pragma once
// The chime: a two-note bell synthesised once per process as a WAV image in
// memory (no sound file ships), handed to a player that returns at once.

#include <cstdint>
#include <functional>
#include <vector>

namespace wendo {

// The 88244-byte RIFF/WAVE image: 1 s of 16-bit mono PCM at 44100 Hz. Built on
// first use under a one-time initialisation; never changed afterwards.
const std::vector<uint8_t>& chime_image();

// Who plays the image: the platform's player unless a test puts in its own
// (an empty function puts the platform's back).
using ChimePlayer = std::function<void(const std::vector<uint8_t>& wav)>;
void set_chime_player(ChimePlayer player);

// Plays the chime once, whatever the `chime` setting says; never fails.
void play_chime();

}  // namespace wendo
