#include "notation/MidiExport.h"

#include "debug/Debugging.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

TW_LOG_CHANNEL("gmn-midi");

namespace gmn {

namespace {

int64_t ticksOf(const Rational& wholeNotes, int ticksPerQuarter)
{
    Rational t = wholeNotes * Rational(4 * int64_t(ticksPerQuarter));
    return int64_t(std::floor(t.toDouble() + 1e-9));
}

int channelOfVoice(const MidiParams& p, int voice)
{
    for (const auto& vc : p.voiceChannels)
        if (vc.first == voice + 1)
            return std::clamp(vc.second, 0, 15);
    return std::clamp(p.channel, 0, 15);
}

} // namespace

std::vector<MidiNote> midiNotes(const ArScore& score, const MidiParams& params)
{
    std::vector<MidiNote> out;
    const int tpq = params.ticks > 0 ? params.ticks : 960;
    for (size_t vi = 0; vi < score.voices.size(); ++vi) {
        const ArVoice& v = score.voices[vi];
        const int channel = channelOfVoice(params, int(vi));
        for (const ArEvent& e : v.events) {
            if (!e.isNote() || e.grace)
                continue;
            MidiNote n;
            n.tick = ticksOf(e.start, tpq);
            n.duration = int64_t(std::floor(double(ticksOf(e.duration, tpq)) * params.durationFactor + 1e-6));
            n.channel = channel;
            n.key = std::clamp(e.midiKey(), 0, 127);
            n.velocity = std::clamp(int(std::lround(params.intensity * 90)), 0, 127);
            out.push_back(n);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const MidiNote& a, const MidiNote& b) { return a.tick < b.tick; });
    return out;
}

namespace {

void putVarLen(QByteArray& out, uint32_t v)
{
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = uint8_t(v & 0x7f);
    while ((v >>= 7) != 0)
        bytes[n++] = uint8_t((v & 0x7f) | 0x80);
    while (n > 0)
        out.append(char(bytes[--n]));
}

void putBE(QByteArray& out, uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char((v >> (8 * i)) & 0xff));
}

QByteArray chunk(const char* id, const QByteArray& body)
{
    QByteArray out(id, 4);
    putBE(out, uint32_t(body.size()), 4);
    out.append(body);
    return out;
}

} // namespace

QByteArray midiFileBytes(const ArScore& score, const MidiParams& params)
{
    const int tpq = std::clamp(params.ticks > 0 ? params.ticks : 960, 1, 0x7fff);
    const int tempo = params.tempo > 0 ? params.tempo : 120;
    std::vector<MidiNote> notes = midiNotes(score, params);

    QByteArray file;
    QByteArray header;
    putBE(header, 1, 2); // format 1
    putBE(header, uint32_t(1 + score.voices.size()), 2);
    putBE(header, uint32_t(tpq), 2);
    file.append(chunk("MThd", header));

    QByteArray tempoTrack;
    putVarLen(tempoTrack, 0);
    tempoTrack.append(char(0xff)).append(char(0x51)).append(char(3));
    putBE(tempoTrack, uint32_t(60000000 / tempo), 3);
    putVarLen(tempoTrack, 0);
    tempoTrack.append(char(0xff)).append(char(0x2f)).append(char(0));
    file.append(chunk("MTrk", tempoTrack));

    // One track per voice; notes are re-derived per voice so that channels can differ.
    for (size_t vi = 0; vi < score.voices.size(); ++vi) {
        ArScore one;
        one.voices.push_back(score.voices[vi]);
        MidiParams p = params;
        p.voiceChannels.clear();
        p.channel = channelOfVoice(params, int(vi));
        std::vector<MidiNote> vn = midiNotes(one, p);
        struct Ev
        {
            int64_t tick;
            bool on;
            int channel, key, velocity;
        };
        std::vector<Ev> evs;
        for (const MidiNote& n : vn) {
            evs.push_back({ n.tick, true, n.channel, n.key, n.velocity });
            evs.push_back({ n.tick + std::max<int64_t>(n.duration, 0), false, n.channel, n.key, 0 });
        }
        std::stable_sort(evs.begin(), evs.end(), [](const Ev& a, const Ev& b) {
            if (a.tick != b.tick)
                return a.tick < b.tick;
            return !a.on && b.on; // note-offs before note-ons at the same tick
        });
        QByteArray track;
        int64_t last = 0;
        for (const Ev& e : evs) {
            putVarLen(track, uint32_t(std::min<int64_t>(e.tick - last, 0x0fffffff)));
            last = e.tick;
            track.append(char((e.on ? 0x90 : 0x80) | e.channel));
            track.append(char(e.key & 0x7f));
            track.append(char(e.on ? (e.velocity & 0x7f) : 0));
        }
        putVarLen(track, 0);
        track.append(char(0xff)).append(char(0x2f)).append(char(0));
        file.append(chunk("MTrk", track));
    }
    Q_UNUSED(notes);
    return file;
}

bool writeMidiFile(const ArScore& score, const QString& path, const MidiParams& params, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        logWarn("cannot write MIDI file %s: %s", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    QByteArray bytes = midiFileBytes(score, params);
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace gmn
