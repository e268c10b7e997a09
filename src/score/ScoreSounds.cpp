#include "score/ScoreSounds.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "debug/Debugging.h"

#include <QFile>
#include <map>
#include <memory>

TW_LOG_CHANNEL("score");

namespace {

using SoundBank = std::map<QString, std::unique_ptr<AudioBuffer>>;

SoundBank s_countingBank;
SoundBank s_solfegeBank;

const char* const kCountingSyllables[] = {"1", "2", "3", "4", "5", "6", "7",
                                          "8", "e", "&", "a", "trip", "let"};
const char* const kSolfegeSyllables[] = {"Do", "Re", "Mi", "Fa", "Sol", "La", "Ti", "Do2"};

bool loadBank(SoundBank& bank, const QString& dir, const char* prefix, const char* const* syllables, size_t count,
              const char* what)
{
    bool ok = true;
    for (size_t i = 0; i < count; ++i) {
        const QString syllable = QString::fromUtf8(syllables[i]);
        const QString filePath = dir + QLatin1Char('/') + QLatin1String(prefix) + syllable + QStringLiteral(".ogg");
        debugLog(LOG_DEBUG_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "loading %s syllable: %s", what,
                 qPrintable(filePath));
        if (!QFile(filePath).exists()) {
            TW_ASSERT(QFile(filePath).exists());
            ok = false;
            continue;
        }
        AudioBuffer* buffer = nullptr;
        const int rc = AudioFormats::read(&buffer, filePath, AudioFormats::FormatOgg);
        if (rc != AudioFormats::StatusSuccess || !buffer) {
            TW_ASSERT(rc == AudioFormats::StatusSuccess);
            delete buffer;
            ok = false;
            continue;
        }
        bank[syllable].reset(buffer);
    }
    return ok;
}

const AudioBuffer* bankSound(const SoundBank& bank, const QString& syllable)
{
    auto it = bank.find(syllable);
    return it == bank.end() ? nullptr : it->second.get();
}

} // namespace

bool loadScoreSounds(const QString& soundsDir)
{
    bool ok = loadBank(s_countingBank, soundsDir, "counting-", kCountingSyllables,
                       sizeof kCountingSyllables / sizeof *kCountingSyllables, "counting");
    ok = loadBank(s_solfegeBank, soundsDir, "solfege-", kSolfegeSyllables,
                  sizeof kSolfegeSyllables / sizeof *kSolfegeSyllables, "solfege") && ok;
    return ok;
}

const AudioBuffer* countingSyllableSound(const QString& syllable) { return bankSound(s_countingBank, syllable); }
const AudioBuffer* solfegeSyllableSound(const QString& syllable) { return bankSound(s_solfegeBank, syllable); }
