// Renders standard MIDI files to 16-bit stereo samples at 44100 Hz with FluidSynth and a General
// MIDI SoundFont. One instance per process; every public operation holds its mutex, so
// renderings from different threads are serialised.
#pragma once

#include <QString>
#include <mutex>

class AudioBuffer;

class MidiSynth {
public:
    enum { RC_OK = 0, RC_NOT_INITIALIZED = 1, RC_NOT_A_SOUNDFONT = 3, RC_FAILED = 4 };

    static MidiSynth* instance();

    // Loads the SoundFont; call once at start-up. Returns one of the codes above.
    int initialize(const QString& soundFontPath);
    bool isInitialized() const { return m_initialized; }

    // Appends the rendering of the MIDI file to `buffer` (2 channels, 16-bit, 44100 Hz, owned by
    // the caller). On a non-zero code the buffer holds what was rendered so far.
    int renderToAudioBuffer(const QString& midiFilePath, AudioBuffer* buffer);

    // Where the General MIDI SoundFont "FluidR3_GM.sf2" is found: the resource directory first,
    // then the copy the build placed in its tree, then the system's SoundFont directory. Empty
    // when none exists.
    static QString findSoundFont(const QString& resourceDir = QString());

    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

private:
    MidiSynth() = default;
    ~MidiSynth() = default; // never destroyed: lives until the process ends
    int prepare(const QString& midiFilePath); // mutex held

    bool m_initialized = false;
    void* mp_settings = nullptr; // fluid_settings_t
    void* mp_synth = nullptr;    // fluid_synth_t
    void* mp_player = nullptr;   // fluid_player_t of the rendering in progress
    std::mutex m_mutex;
};
