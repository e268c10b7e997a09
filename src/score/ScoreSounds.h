// The process-wide sound banks of the score overlays: spoken counting syllables ("1".."8", "e",
// "&", "a", "trip", "let") and sung solfege syllables ("Do".."Ti", "Do2"), one Ogg file each.
#pragma once

#include <QString>
#include <QStringList>

class AudioBuffer;

// Loads both banks from `soundsDir` (counting-<syllable>.ogg, solfege-<syllable>.ogg). Missing or
// undecodable files make the result false and are reported as one internal error naming the
// folder and every file; the other sounds still load.
bool loadScoreSounds(const QString& soundsDir);

// The one message about unusable score sounds: the folder and every missing or undecodable file;
// empty when both lists are.
QString scoreSoundsProblem(const QString& soundsDir, const QStringList& missing, const QStringList& damaged);

// The sound of a syllable; nullptr when it has none (or the banks are not loaded).
const AudioBuffer* countingSyllableSound(const QString& syllable);
const AudioBuffer* solfegeSyllableSound(const QString& syllable);
