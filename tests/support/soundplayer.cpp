// Plays the update sound once, as an arriving text does: `soundplayer on` or `soundplayer off`.
#include <windows.h>

#include <string.h>

#include "browser/sound.h"
#include "core/app.h"
#include "settings/settings.h"

int main(int argc, char **argv)
{
    app.instance = GetModuleHandleA(NULL);
    settings.soundOn = argc > 1 && strcmp(argv[1], "on") == 0;
    PlayUpdateSound();
    return 0;
}
