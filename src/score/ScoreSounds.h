// The process-wide sound banks of the score overlays: spoken counting syllables ("1".."8", "e",
// "&", "a", "trip", "let") and sung solfege syllables ("Do".."Ti", "Do2"), one Ogg file each.
#pragma once

#include <QString>

class AudioBuffer;

// Loads both banks from `soundsDir` (counting-<syllable>.ogg, solfege-<syllable>.ogg). A missing
// or broken file is an internal error and makes the result false; the other sounds still load.
bool loadScoreSounds(const QString& soundsDir);

// The sound of a syllable; nullptr when it has none (or the banks are not loaded).
const AudioBuffer* countingSyllableSound(const QString& syllable);
const AudioBuffer* solfegeSyllableSound(const QString& syllable);
