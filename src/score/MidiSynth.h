// Renders standard MIDI files to 16-bit stereo samples at 44100 Hz with FluidSynth and a General
// MIDI SoundFont. The process renders with instance(); every public operation holds its mutex, so
// renderings from different threads are serialised.
#pragma once

#include <QString>
#include <QStringList>
#include <fluidsynth/types.h>
#include <memory>
#include <mutex>
#include <vector>

class AudioBuffer;

// Owners of FluidSynth's objects, one deleter each. A synth must go before the settings it was
// made with, and a player before its synth.
struct FluidSettingsDeleter {
    void operator()(fluid_settings_t* settings) const;
};
struct FluidSynthDeleter {
    void operator()(fluid_synth_t* synth) const;
};
struct FluidPlayerDeleter { // stops the player, then deletes it
    void operator()(fluid_player_t* player) const;
};
using FluidSettingsHandle = std::unique_ptr<fluid_settings_t, FluidSettingsDeleter>;
using FluidSynthHandle = std::unique_ptr<fluid_synth_t, FluidSynthDeleter>;
using FluidPlayerHandle = std::unique_ptr<fluid_player_t, FluidPlayerDeleter>;

class MidiSynth {
public:
    enum { RC_OK = 0,
           RC_NOT_INITIALIZED = 1,
           RC_NOT_A_SOUNDFONT = 3,
           RC_FAILED = 4 };

    // How the SoundFont's samples are read. OnDemand reads the file's presets and only the samples
    // of the presets the channels select (at loading: the piano and the standard drum kit),
    // the others when a program change selects them, before their first note is rendered; it
    // renders the same as reading all samples at once, in a fraction of the start-up time.
    enum class SampleLoading { OnDemand,
                               All };

    static MidiSynth* instance();

    // Instances apart from the process's own one, e.g. to compare ways of loading.
    MidiSynth() = default;
    ~MidiSynth() = default; // the synth goes before its settings (member order)

    // Loads the SoundFont; call once at start-up. Returns one of the codes above.
    [[nodiscard]] int initialize(const QString& soundFontPath, SampleLoading loading = SampleLoading::OnDemand);
    bool isInitialized() const { return m_initialized; }

    // Appends the rendering of the MIDI file to `buffer` (2 channels, 16-bit, 44100 Hz, owned by
    // the caller). On a non-zero code the buffer holds what was rendered so far.
    [[nodiscard]] int renderToAudioBuffer(const QString& midiFilePath, AudioBuffer* buffer);

    // Where the General MIDI SoundFont "FluidR3_GM.sf2" is found: the resource directory first,
    // then the copy the build placed in its tree, then the system's SoundFont directory. Empty
    // when none exists.
    static QString findSoundFont(const QString& resourceDir = QString());

    // The SoundFonts start-up tries, in this order: the configured file, the resource folder's
    // link (the build tree's, in the development layout), then the system's General MIDI
    // SoundFonts. No path twice; empty entries are left out.
    static QStringList soundFontCandidates(const QString& configured, const QString& resourceDir = QString());
    // Tries `initialize` on each candidate in order until one loads: a missing or damaged file is
    // logged with its path and passed over. RC_OK with the loaded path in *loaded, or the code of
    // the last failure (RC_NOT_A_SOUNDFONT when the list is empty).
    [[nodiscard]] int initializeFirstUsable(const QStringList& candidates, QString* loaded = nullptr);
    // What the learner is told when no candidate loads: playback is unavailable, and where the
    // program looked.
    static QString unavailableText(const QStringList& candidates);

    MidiSynth(const MidiSynth&) = delete;
    MidiSynth& operator=(const MidiSynth&) = delete;

private:
    // A player of the MIDI file, playing; null on failure. Mutex held.
    FluidPlayerHandle startPlayer(const QString& midiFilePath, int* rc);
    // Renders the player to its end into `buffer`. Mutex held.
    int renderPlayer(fluid_player_t* player, AudioBuffer* buffer, std::vector<int16_t>& block);
    // Silences whatever still sounds so that the next rendering starts clean. Mutex held.
    void resetSynth(std::vector<int16_t>& block);

    bool m_initialized = false;
    // The synth is declared after its settings so that it goes first.
    FluidSettingsHandle m_settings;
    FluidSynthHandle m_synth;
    std::mutex m_mutex;
};
