#pragma once
// MIDI file export of the abstract representation.
#include "notation/ArModel.h"

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace gmn {

// Parameter record of the MIDI export, in the usual order.
struct MidiParams {
    int tempo = 120;        // quarter notes per minute
    int ticks = 960;        // ticks per quarter note
    int channel = 0;        // 0-based MIDI channel of every voice not in voiceChannels
    float intensity = 0.8f; // default velocity factor
    float accentFactor = 1.1f;
    float marcatoFactor = 1.2f;
    float durationFactor = 0.8f; // sounding part of a plain note
    float staccatoFactor = 0.5f;
    float slurFactor = 1.0f;
    float tenutoFactor = 0.9f;
    float fermataFactor = 2.0f;
    std::vector<std::pair<int, int>> voiceChannels; // (1-based voice, 0-based channel)
    // General MIDI program (0-127) each melodic track selects at its start; none when outside
    // that range. The percussion channel (index 9) never gets one: its sounds are the keys.
    int program = -1;
};

struct MidiNote {
    int64_t tick = 0;
    int64_t duration = 0;
    int channel = 0;
    int key = 0;
    int velocity = 0;
};

// The note events the export writes, in time order.
std::vector<MidiNote> midiNotes(const ArScore& score, const MidiParams& params);
// A standard MIDI file (format 1: a tempo track and one track per voice).
QByteArray midiFileBytes(const ArScore& score, const MidiParams& params);
// Writes the file; false with a message in *error when it cannot be written.
bool writeMidiFile(const ArScore& score, const QString& path, const MidiParams& params, QString* error = nullptr);

} // namespace gmn
