// Chime playback on Windows: PlaySoundW with the WAV image in memory, no
// module, SND_ASYNC | SND_NODEFAULT | SND_MEMORY (7). The call returns at
// once; the image must outlive the sound, which the chime's one image kept for
// the life of the process does. A failure is ignored, and with SND_NODEFAULT
// no system sound stands in for the chime.
// Known issue: a new play cuts the one still sounding (one PlaySound channel
// per process).

#include "platform/sound.h"

#include <windows.h>
#include <mmsystem.h>

namespace wendo {

static_assert((SND_ASYNC | SND_NODEFAULT | SND_MEMORY) == 7);

void play_wav_async(const uint8_t* wav, size_t size) {
    if (!wav || size == 0) return;
    PlaySoundW(reinterpret_cast<LPCWSTR>(wav), nullptr, SND_ASYNC | SND_NODEFAULT | SND_MEMORY);
}

}  // namespace wendo
