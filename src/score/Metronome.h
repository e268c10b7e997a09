// Places click or spoken-count voices at beat positions of an audio sequence.
//
// The voices come from a process-wide bank built from 16-bit PCM compiled into the program the
// first time a Metronome is constructed; the bank lives until the process ends.
#pragma once

#include <QObject>

class AudioBuffer;
class AudioSequencer;

class Metronome : public QObject {
    Q_OBJECT
public:
    enum Mode { ModeNone = 0,
                ModeMonotone = 1,
                ModeAccented = 2,
                ModeTalking = 3 };
    Q_ENUM(Mode)

    // The voices of the bank, in bank order.
    enum Voice { VoiceClick = 0,
                 VoiceAccent,
                 VoiceBeat1,
                 VoiceBeat2,
                 VoiceBeat3,
                 VoiceBeat4,
                 VoiceBeat5,
                 VoiceBeat6,
                 VoiceCount };
    static constexpr int kTalkingBeats = 6;

    explicit Metronome(QObject* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode) { m_mode = mode; }

    // The voice for beat `beatNum` in `mode`, or -1 when nothing sounds (ModeNone, a mode outside
    // the enumeration). A talking beat of index 6 or more gets the normal click.
    static int voiceForBeat(Mode mode, int beatNum);

    // Adds the beat's voice to the sequencer at the absolute position (s); the sequencer does not
    // own the buffer.
    void sequenceBeat(AudioSequencer* sequencer, int beatNum, double position) const;

    // The bank's buffer of a voice (builds the bank when needed); nullptr for a bad index.
    static const AudioBuffer* voice(int voice);

private:
    static void buildVoiceBank();
    Mode m_mode = ModeMonotone;
};
