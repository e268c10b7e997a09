/*
 * Loads the spoken counting and sung solfege syllable recordings into two file-scope maps keyed by
 * syllable text, and answers lookups from them. loadScoreSounds runs loadBank over each syllable
 * table, gathering the names of absent and undecodable files into shared lists, then turns them
 * into a single message through scoreSoundsProblem. The banks own every buffer; lookups hand out
 * pointers into them, or null when a syllable has no sound.
 */
#include "score/ScoreSounds.h"

#include "audio/AudioBuffer.h"
#include "audio/AudioFormats.h"
#include "debug/Debugging.h"

#include <QDir>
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

// Loads what it can; the names of missing and undecodable files are added to the lists.
void loadBank(SoundBank& bank, const QString& dir, const char* prefix, const char* const* syllables, size_t count,
              const char* what, QStringList& missing, QStringList& damaged)
{
    for (size_t i = 0; i < count; ++i) {
        const QString syllable = QString::fromUtf8(syllables[i]);
        // For example, the prefix "counting-" and the syllable "&" give "counting-&.ogg"; the
        // lists record this bare name, while the folder goes into the message once.
        const QString fileName = QLatin1String(prefix) + syllable + QStringLiteral(".ogg");
        const QString filePath = dir + QLatin1Char('/') + fileName;
        debugLog(LOG_DEBUG_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "loading %s syllable: %s", what,
                 qPrintable(filePath));
        if (!QFile(filePath).exists()) {
            missing << fileName;
            continue;
        }
        AudioBuffer* buffer = nullptr;
        const int rc = AudioFormats::read(&buffer, filePath, AudioFormats::FormatOgg);
        // The reader may have set `buffer` even when it fails, so it is deleted here before the
        // file is counted as damaged.
        if (rc != AudioFormats::StatusSuccess || !buffer) {
            debugLog(LOG_WARN_LEVEL, tw_log_channel_, "initialize", __FILE__, __LINE__, "cannot decode %s (%d)",
                     qPrintable(filePath), rc);
            delete buffer;
            damaged << fileName;
            continue;
        }
        // The bank takes ownership; loading again replaces, and frees, the buffer of any syllable
        // that decodes again.
        bank[syllable].reset(buffer);
    }
}

const AudioBuffer* bankSound(const SoundBank& bank, const QString& syllable)
{
    auto it = bank.find(syllable);
    // An unknown syllable, or one whose file was missing or damaged, finds no entry and gets null.
    return it == bank.end() ? nullptr : it->second.get();
}

} // namespace

bool loadScoreSounds(const QString& soundsDir)
{
    QStringList missing;
    QStringList damaged;
    // The counts come from the tables themselves: 13 counting syllables and 8 solfege ones.
    loadBank(s_countingBank, soundsDir, "counting-", kCountingSyllables,
             sizeof kCountingSyllables / sizeof *kCountingSyllables, "counting", missing, damaged);
    loadBank(s_solfegeBank, soundsDir, "solfege-", kSolfegeSyllables,
             sizeof kSolfegeSyllables / sizeof *kSolfegeSyllables, "solfege", missing, damaged);
    // One message for the whole bank, naming the folder and every file, rather than one per file.
    const QString problem = scoreSoundsProblem(soundsDir, missing, damaged);
    if (problem.isEmpty())
        return true;
    const QByteArray message = problem.toUtf8();
    // The failed check names the cause: decoding when no file was missing, otherwise existence.
    debugAssertFailed(missing.isEmpty() ? "rc == AudioFormats::StatusSuccess" : "QFile(filePath).exists()", __FILE__,
                      __LINE__, message.constData());
    return false;
}

QString scoreSoundsProblem(const QString& soundsDir, const QStringList& missing, const QStringList& damaged)
{
    QStringList parts;
    if (!missing.isEmpty())
        parts << QStringLiteral("missing: %1").arg(missing.join(QStringLiteral(", ")));
    if (!damaged.isEmpty())
        parts << QStringLiteral("cannot be decoded: %1").arg(damaged.join(QStringLiteral(", ")));
    if (parts.isEmpty())
        return QString();
    return QStringLiteral("score sounds in %1 are not usable (%2); spoken counting and solfege will be silent.")
        .arg(QDir::toNativeSeparators(soundsDir), parts.join(QStringLiteral("; ")));
}

const AudioBuffer* countingSyllableSound(const QString& syllable) { return bankSound(s_countingBank, syllable); }
const AudioBuffer* solfegeSyllableSound(const QString& syllable) { return bankSound(s_solfegeBank, syllable); }
