// The sound that announces a newly arrived text.
#include "browser/sound.h"

#include <windows.h>
#include <mmsystem.h>

#include "core/app.h"
#include "core/systemlib.h"
#include "resource.h"
#include "settings/settings.h"

// Played from memory and to its end; no default sound stands in for it.
static const UINT UPDATE_SOUND_FLAGS = SND_MEMORY | SND_NODEFAULT;
static_assert(SND_MEMORY == 4 && SND_NODEFAULT == 2, "the update sound is played with flags 6");

// The beep that stands in for a sound resource that cannot be had.
static const UINT MISSING_SOUND_BEEP = 1;

static const char SOUND_RESOURCE_TYPE[] = "WAVE";

// sndPlaySoundA of the system's sound library, which is loaded at the first update sound: it
// brings the audio and COM libraries along, which a run that plays no sound never needs.
typedef BOOL (WINAPI *PlaySoundFunction)(LPCSTR sound, UINT flags);

void PlayUpdateSound()
{
    if (settings.soundOn == 0)
        return;
    HRSRC found = FindResourceA(app.instance, MAKEINTRESOURCEA(IDR_UPDATESOUND), SOUND_RESOURCE_TYPE);
    if (found == NULL) {
        MessageBeep(MISSING_SOUND_BEEP);
        return;
    }
    HGLOBAL loaded = LoadResource(app.instance, found);
    if (loaded == NULL) {
        MessageBeep(MISSING_SOUND_BEEP);
        return;
    }
    const void *bytes = LockResource(loaded);
    if (bytes == NULL) {
        MessageBeep(MISSING_SOUND_BEEP);
        return;
    }
    // A device that cannot play, or a system without the sound library, leaves the update
    // silent, with no beep.
    static PlaySoundFunction play;
    if (play == NULL)
        play = SystemFunction<PlaySoundFunction>("winmm.dll", "sndPlaySoundA");
    if (play != NULL)
        play(static_cast<LPCSTR>(bytes), UPDATE_SOUND_FLAGS);
    FreeResource(loaded);
}
