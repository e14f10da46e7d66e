// The sound that announces a newly arrived text.
#include "browser/sound.h"

#include <windows.h>
#include <mmsystem.h>

#include "core/app.h"
#include "resource.h"
#include "settings/settings.h"

// Played from memory and to its end; no default sound stands in for it.
static const UINT UPDATE_SOUND_FLAGS = SND_MEMORY | SND_NODEFAULT;
static_assert(SND_MEMORY == 4 && SND_NODEFAULT == 2, "the update sound is played with flags 6");

// The beep that stands in for a sound resource that cannot be had.
static const UINT MISSING_SOUND_BEEP = 1;

static const char SOUND_RESOURCE_TYPE[] = "WAVE";

// The system's sound library is loaded at the first update sound, not with the program: it
// brings the audio and COM libraries along, which a run that plays no sound never needs. It is
// taken from the system folder only, and stays loaded once it is there.
typedef BOOL (WINAPI *PlaySoundFunction)(LPCSTR sound, UINT flags);

static struct {
    bool tried;                 // the library was looked for, found or not
    PlaySoundFunction play;     // its sndPlaySoundA, null where it could not be had
} soundLibrary;

static PlaySoundFunction SoundPlayer()
{
    if (soundLibrary.tried)
        return soundLibrary.play;
    soundLibrary.tried = true;
    static const char LIBRARY_NAME[] = "\\winmm.dll";
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + sizeof LIBRARY_NAME > MAX_PATH)
        return NULL;
    lstrcpyA(path + length, LIBRARY_NAME);
    HMODULE library = LoadLibraryA(path);
    if (library != NULL)
        soundLibrary.play = reinterpret_cast<PlaySoundFunction>(
            reinterpret_cast<void *>(GetProcAddress(library, "sndPlaySoundA")));
    return soundLibrary.play;
}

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
    PlaySoundFunction play = SoundPlayer();
    if (play != NULL)
        play(static_cast<LPCSTR>(bytes), UPDATE_SOUND_FLAGS);
    FreeResource(loaded);
}
