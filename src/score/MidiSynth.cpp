/*
 * Renders a MIDI file offline through one FluidSynth synth built from a SoundFont found among
 * candidate paths. The path is initialize (settings, synth, SoundFont), then for each rendering: a
 * player started on the file, blocks written until its last tick, a faded tail, and a synth reset
 * before the next call. The settings, synth and initialised flag persist across renderings, and
 * the mutex serialises initialize and renderToAudioBuffer.
 */
#include "score/MidiSynth.h"

#include "audio/AudioBuffer.h"
#include "debug/Debugging.h"

#include <QDir>
#include <QFileInfo>
#include <fluidsynth.h>
#include <algorithm>
#include <cstdlib>
#include <vector>

TW_LOG_CHANNEL("midi-synth");

namespace {
// Installed for every log level so that FluidSynth prints nothing of its own.
void silentFluidLog(int, const char*, void*) {}

constexpr const char* kSoundFontName = "FluidR3_GM.sf2";
// 65536 bytes is 32768 int16 values; one stereo frame takes 4 bytes, so the block bounds the
// frames per call.
constexpr int kWorkBlockBytes = 65536;

// The last 10 ms fade out, so that a note still sounding at the end does not stop with a click.
void fadeOutTail(AudioBuffer* buffer)
{
    // 441 frames is 10 ms at 44100 Hz. A buffer shorter than that fades over its whole length, and
    // the gain falls linearly to 0 on the last frame.
    const int64_t frames = std::min<int64_t>(441, buffer->getSampleCount() / 2);
    int16_t* s = buffer->getSampleData() + buffer->getSampleCount() - 2 * frames;
    for (int64_t i = 0; i < frames; ++i) {
        const double gain = double(frames - 1 - i) / double(frames);
        s[2 * i] = static_cast<int16_t>(s[2 * i] * gain);
        s[2 * i + 1] = static_cast<int16_t>(s[2 * i + 1] * gain);
    }
}
} // namespace

void FluidSettingsDeleter::operator()(fluid_settings_t* settings) const
{
    delete_fluid_settings(settings);
}

void FluidSynthDeleter::operator()(fluid_synth_t* synth) const
{
    delete_fluid_synth(synth);
}

void FluidPlayerDeleter::operator()(fluid_player_t* player) const
{
    fluid_player_stop(player);
    delete_fluid_player(player);
}

MidiSynth* MidiSynth::instance()
{
    static MidiSynth* s_instance = new MidiSynth; // never destroyed: lives until the process ends
    return s_instance;
}

QString MidiSynth::findSoundFont(const QString& resourceDir)
{
    QStringList candidates;
    if (!resourceDir.isEmpty())
        candidates << QDir(resourceDir).filePath(QLatin1String(kSoundFontName));
#ifdef TONWICK_BUILD_SOUNDFONT
    candidates << QStringLiteral(TONWICK_BUILD_SOUNDFONT);
#endif
    candidates << QStringLiteral("/usr/share/sounds/sf2/") + QLatin1String(kSoundFontName);
    // Only existence as a regular file is checked here; whether it is a SoundFont is left to
    // initialize.
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return QString();
}

QStringList MidiSynth::soundFontCandidates(const QString& configured, const QString& resourceDir)
{
    QStringList candidates;
    auto add = [&candidates](const QString& path) {
        // Keeps first-seen order, so the configured path stays ahead of the defaults.
        if (!path.isEmpty() && !candidates.contains(path))
            candidates << path;
    };
    add(configured);
    if (!resourceDir.isEmpty())
        add(QDir(resourceDir).filePath(QLatin1String(kSoundFontName)));
#ifdef TONWICK_BUILD_SOUNDFONT
    add(QStringLiteral(TONWICK_BUILD_SOUNDFONT));
#endif
    // The General MIDI SoundFonts of the system's packages (fluid-soundfont-gm, timgm6mb-soundfont,
    // the alternatives link "default-GM.sf2").
    for (const char* system : {"/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                               "/usr/share/soundfonts/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2",
                               "/usr/share/sounds/sf2/TimGM6mb.sf2"})
        add(QString::fromLatin1(system));
    return candidates;
}

int MidiSynth::initializeFirstUsable(const QStringList& candidates, QString* loaded)
{
    // Starts as RC_NOT_A_SOUNDFONT so that an empty list returns that code. Otherwise the code
    // returned is the last candidate's.
    int rc = RC_NOT_A_SOUNDFONT;
    for (const QString& path : candidates) {
        rc = initialize(path);
        if (rc == RC_OK) {
            if (loaded)
                *loaded = path;
            return RC_OK;
        }
    }
    logWarn("no usable soundfont among %d candidates", int(candidates.size()));
    return rc;
}

QString MidiSynth::unavailableText(const QStringList& candidates)
{
    QStringList shown;
    // Paths are shown with the platform's own separators.
    for (const QString& c : candidates)
        shown << QDir::toNativeSeparators(c);
    return QStringLiteral("Playback of scores is unavailable: no usable General MIDI SoundFont was found "
                          "(missing or damaged). Exercises still run, but their music is not heard.\n\n"
                          "Looked for: %1")
        .arg(shown.join(QStringLiteral(", ")));
}

int MidiSynth::initialize(const QString& soundFontPath, SampleLoading loading)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, silentFluidLog, nullptr);

    const QByteArray path = QFile::encodeName(soundFontPath);
    logInfo("loading soundfont %s", path.constData());
    // A second call never replaces the loaded SoundFont; it reports success.
    if (m_initialized) {
        logWarn("soundfont already loaded; ignoring %s", path.constData());
        return RC_OK;
    }
    // The file checks come before any FluidSynth object is made, so a missing or foreign file
    // costs nothing.
    if (!QFileInfo(soundFontPath).isFile()) {
        logWarn("%s does not exist", path.constData());
        return RC_NOT_A_SOUNDFONT;
    }
    if (!fluid_is_soundfont(path.constData())) {
        logWarn("%s is not a soundfont", path.constData());
        return RC_NOT_A_SOUNDFONT;
    }
    // Settings and synth are created once and kept even when a later step fails, so the next
    // candidate reuses them. The loading choice therefore takes effect only on the call that first
    // creates the synth.
    if (!m_settings) {
        FluidSettingsHandle settings(new_fluid_settings());
        if (!settings) {
            logWarn("could not create synth settings");
            return RC_FAILED;
        }
        fluid_settings_setnum(settings.get(), "synth.sample-rate", 44100.0);
        // The player is timed by the synth's rendered samples rather than the wall clock, so
        // rendering runs as fast as it can without changing timing.
        fluid_settings_setstr(settings.get(), "player.timing-source", "sample");
        fluid_settings_setnum(settings.get(), "synth.gain", 1.0);
        m_settings = std::move(settings);
    }
    if (!m_synth) {
        // Read by the SoundFont loader the synth makes: set before the synth.
        fluid_settings_setint(m_settings.get(), "synth.dynamic-sample-loading",
                              loading == SampleLoading::OnDemand ? 1 : 0);
        m_synth.reset(new_fluid_synth(m_settings.get()));
        if (!m_synth) {
            logWarn("could not create synth");
            return RC_FAILED;
        }
    }
    // The last argument asks FluidSynth to reassign presets to the channels from the newly loaded
    // font.
    if (fluid_synth_sfload(m_synth.get(), path.constData(), 1) == FLUID_FAILED) {
        logWarn("failed to load soundfont %s", path.constData());
        return RC_FAILED;
    }
    m_initialized = true;
    return RC_OK;
}

FluidPlayerHandle MidiSynth::startPlayer(const QString& midiFilePath, int* rc)
{
    *rc = RC_FAILED;
    // Without a synth there is nothing to create a player on.
    if (!m_initialized) {
        *rc = RC_NOT_INITIALIZED;
        return nullptr;
    }
    const QByteArray path = QFile::encodeName(midiFilePath);
    FluidPlayerHandle player(new_fluid_player(m_synth.get()));
    if (!player) {
        logWarn("unable to create player");
        return nullptr;
    }
    // The player reads the file only once playing; a missing file would render as silence.
    if (!QFileInfo(midiFilePath).isReadable() || fluid_player_add(player.get(), path.constData()) != FLUID_OK) {
        logWarn("could not add %s to player", path.constData());
        return nullptr;
    }
    if (fluid_player_play(player.get()) != FLUID_OK) {
        logWarn("could not play %s", path.constData());
        return nullptr;
    }
    *rc = RC_OK;
    return player;
}

int MidiSynth::renderPlayer(fluid_player_t* player, AudioBuffer* buffer, std::vector<int16_t>& block)
{
    int rc = RC_OK;
    int period = 0;
    // The period is read from the settings (not set in initialize) and bounded so that period × 4
    // bytes fit the work block. The default period of 64 frames is 256 bytes, or 128 interleaved
    // values.
    fluid_settings_getint(m_settings.get(), "audio.period-size", &period);
    // The work block bounds one synthesis call.
    if (period <= 0 || period * 4 > kWorkBlockBytes)
        period = 64;
    logDebug("beginning rendering (period=%d ; buf_size=%d)", period, period * 4);
    int64_t total = 0;
    // The player stays in its playing state while released notes ring on; the music ends
    // with its last event, so rendering stops there (the file is loaded on the first block,
    // so the total is known from then on).
    auto playing = [player] {
        if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING)
            return false;
        const int totalTicks = fluid_player_get_total_ticks(player);
        return totalTicks <= 0 || fluid_player_get_current_tick(player) < totalTicks;
    };
    while (playing()) {
        total += period * 4;
        // Left and right are written interleaved into the same block (offsets 0 and 1, stride 2),
        // so period frames fill period × 2 values.
        const int err = fluid_synth_write_s16(m_synth.get(), period, block.data(), 0, 2, block.data(), 1, 2);
        // Appended before the error check, so even a failed block reaches the buffer.
        buffer->appendSamples(block.data(), period * 2);
        if (err != FLUID_OK) {
            logWarn("fluid_synth_write_s16 failed");
            rc = RC_FAILED;
            break;
        }
    }
    fadeOutTail(buffer);
    logDebug("finished rendering (total=%lld)", static_cast<long long>(total));
    return rc;
}

// Notes cut at the end stop at once, and the reverberation they left is rendered away (at most
// a second).
void MidiSynth::resetSynth(std::vector<int16_t>& block)
{
    if (!m_synth)
        return;
    fluid_synth_t* synth = m_synth.get();
    // -1 addresses every channel; the system reset then clears controllers and programs.
    fluid_synth_all_sounds_off(synth, -1);
    fluid_synth_system_reset(synth);
    constexpr int kFlushFrames = 1024;
    // Renders and discards up to one second in 1024-frame chunks, stopping early once a chunk's
    // peak falls below 2, i.e. the reverb has died out.
    for (int done = 0; done < 44100; done += kFlushFrames) {
        fluid_synth_write_s16(synth, kFlushFrames, block.data(), 0, 2, block.data(), 1, 2);
        int peak = 0;
        for (int i = 0; i < 2 * kFlushFrames; ++i)
            peak = std::max(peak, std::abs(static_cast<int>(block[static_cast<size_t>(i)])));
        if (peak < 2)
            break;
    }
}

int MidiSynth::renderToAudioBuffer(const QString& midiFilePath, AudioBuffer* buffer)
{
    logEntry();
    std::lock_guard<std::mutex> lock(m_mutex);
    // Allocated once per rendering and shared by renderPlayer and resetSynth; 32768 values exceed
    // both needs.
    std::vector<int16_t> block(kWorkBlockBytes / 2, 0);
    int rc = RC_FAILED;
    {
        FluidPlayerHandle player = startPlayer(midiFilePath, &rc);
        // A null buffer still creates and destroys a player, so the synth is reset as on any other
        // path.
        if (rc == RC_OK && !buffer)
            rc = RC_FAILED;
        if (rc == RC_OK)
            rc = renderPlayer(player.get(), buffer, block);
    } // the player goes before the synth is reset
    // Runs whatever the outcome, so a failed rendering cannot leak sound into the next one.
    resetSynth(block);
    return rc;
}
