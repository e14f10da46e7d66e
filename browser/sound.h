// The sound that announces a newly arrived text.
#ifndef RANVISTA_SOUND_H
#define RANVISTA_SOUND_H

// Plays the embedded update sound to its end when sound is on; beeps once
// when the sound resource cannot be had.
void PlayUpdateSound();

#endif
