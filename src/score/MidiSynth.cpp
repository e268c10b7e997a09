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
void silentFluidLog(int, const char*, void*) {}

constexpr const char* kSoundFontName = "FluidR3_GM.sf2";
constexpr int kWorkBlockBytes = 65536;

fluid_settings_t* settingsOf(void* p) { return static_cast<fluid_settings_t*>(p); }
fluid_synth_t* synthOf(void* p) { return static_cast<fluid_synth_t*>(p); }
fluid_player_t* playerOf(void* p) { return static_cast<fluid_player_t*>(p); }
// The last 10 ms fade out, so that a note still sounding at the end does not stop with a click.
void fadeOutTail(AudioBuffer* buffer)
{
    const int64_t frames = std::min<int64_t>(441, buffer->getSampleCount() / 2);
    int16_t* s = buffer->getSampleData() + buffer->getSampleCount() - 2 * frames;
    for (int64_t i = 0; i < frames; ++i) {
        const double gain = double(frames - 1 - i) / double(frames);
        s[2 * i] = static_cast<int16_t>(s[2 * i] * gain);
        s[2 * i + 1] = static_cast<int16_t>(s[2 * i + 1] * gain);
    }
}
} // namespace

MidiSynth* MidiSynth::instance()
{
    static MidiSynth* s_instance = new MidiSynth;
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
    for (const QString& c : candidates) {
        if (QFileInfo(c).isFile())
            return c;
    }
    return QString();
}

int MidiSynth::initialize(const QString& soundFontPath)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (int level = FLUID_PANIC; level <= FLUID_DBG; ++level)
        fluid_set_log_function(level, silentFluidLog, nullptr);

    const QByteArray path = QFile::encodeName(soundFontPath);
    logInfo("loading soundfont %s", path.constData());
    if (m_initialized) {
        logWarn("soundfont already loaded; ignoring %s", path.constData());
        return RC_OK;
    }
    if (!fluid_is_soundfont(path.constData())) {
        logWarn("%s is not a soundfont", path.constData());
        return RC_NOT_A_SOUNDFONT;
    }
    if (!mp_settings) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setnum(settings, "synth.sample-rate", 44100.0);
        fluid_settings_setstr(settings, "player.timing-source", "sample");
        fluid_settings_setnum(settings, "synth.gain", 1.0);
        mp_settings = settings;
    }
    if (!mp_synth) {
        mp_synth = new_fluid_synth(settingsOf(mp_settings));
        if (!mp_synth) {
            logWarn("could not create synth");
            return RC_FAILED;
        }
    }
    if (fluid_synth_sfload(synthOf(mp_synth), path.constData(), 1) == FLUID_FAILED) {
        logWarn("failed to load soundfont %s", path.constData());
        return RC_FAILED;
    }
    m_initialized = true;
    return RC_OK;
}

int MidiSynth::prepare(const QString& midiFilePath)
{
    if (!m_initialized)
        return RC_NOT_INITIALIZED;
    const QByteArray path = QFile::encodeName(midiFilePath);
    fluid_player_t* player = new_fluid_player(synthOf(mp_synth));
    if (!player) {
        logWarn("unable to create player");
        return RC_FAILED;
    }
    mp_player = player;
    // The player reads the file only once playing; a missing file would render as silence.
    if (!QFileInfo(midiFilePath).isReadable() || fluid_player_add(player, path.constData()) != FLUID_OK) {
        logWarn("could not add %s to player", path.constData());
        return RC_FAILED;
    }
    if (fluid_player_play(player) != FLUID_OK) {
        logWarn("could not play %s", path.constData());
        return RC_FAILED;
    }
    return RC_OK;
}

int MidiSynth::renderToAudioBuffer(const QString& midiFilePath, AudioBuffer* buffer)
{
    logEntry();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<int16_t> block(kWorkBlockBytes / 2, 0);
    int rc = prepare(midiFilePath);
    if (rc == RC_OK && !buffer)
        rc = RC_FAILED;
    if (rc == RC_OK) {
        int period = 0;
        fluid_settings_getint(settingsOf(mp_settings), "audio.period-size", &period);
        // The work block bounds one synthesis call.
        if (period <= 0 || period * 4 > kWorkBlockBytes)
            period = 64;
        logDebug("beginning rendering (period=%d ; buf_size=%d)", period, period * 4);
        int64_t total = 0;
        fluid_player_t* player = playerOf(mp_player);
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
            const int err = fluid_synth_write_s16(synthOf(mp_synth), period, block.data(), 0, 2, block.data(), 1, 2);
            buffer->appendSamples(block.data(), period * 2);
            if (err != FLUID_OK) {
                logWarn("fluid_synth_write_s16 failed");
                rc = RC_FAILED;
                break;
            }
        }
        fadeOutTail(buffer);
        logDebug("finished rendering (total=%lld)", static_cast<long long>(total));
    }
    if (mp_player) {
        fluid_player_stop(playerOf(mp_player));
        delete_fluid_player(playerOf(mp_player));
        mp_player = nullptr;
    }
    // Silence whatever still sounds so that the next rendering starts clean: notes cut at the
    // end stop at once, and the reverberation they left is rendered away (at most a second).
    if (mp_synth) {
        fluid_synth_t* synth = synthOf(mp_synth);
        fluid_synth_all_sounds_off(synth, -1);
        fluid_synth_system_reset(synth);
        constexpr int kFlushFrames = 1024;
        for (int done = 0; done < 44100; done += kFlushFrames) {
            fluid_synth_write_s16(synth, kFlushFrames, block.data(), 0, 2, block.data(), 1, 2);
            int peak = 0;
            for (int i = 0; i < 2 * kFlushFrames; ++i)
                peak = std::max(peak, std::abs(static_cast<int>(block[static_cast<size_t>(i)])));
            if (peak < 2)
                break;
        }
    }
    return rc;
}
