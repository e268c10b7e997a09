#include "notation/GmnParser.h"
#include "notation/MidiExport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QFile>

#include <tuple>

using namespace gmn;

namespace {

// The score export parameters of the program.
MidiParams scoreParams()
{
    MidiParams p;
    p.tempo = 100;
    p.ticks = 960;
    p.channel = 0;
    p.intensity = 0.8f;
    p.accentFactor = 1.1f;
    p.marcatoFactor = 1.2f;
    p.durationFactor = 0.8f;
    p.staccatoFactor = 0.5f;
    p.slurFactor = 1.0f;
    p.tenutoFactor = 0.9f;
    p.fermataFactor = 2.0f;
    return p;
}

using Note = std::tuple<int64_t, int64_t, int, int, int>; // tick, duration, channel, key, velocity

std::vector<Note> notesOf(const char* gmn, const MidiParams& p = scoreParams())
{
    ParseResult r = parseGmn(gmn);
    EXPECT_TRUE(r.ok()) << gmn;
    std::vector<Note> out;
    if (!r.ok())
        return out;
    for (const MidiNote& n : midiNotes(*r.score, p))
        out.emplace_back(n.tick, n.duration, n.channel, n.key, n.velocity);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(MidiExport, PlainNotesRestsAndChords)
{
    EXPECT_EQ(notesOf("[ c1/4 _/8 {e/8, g} a/2 ]"),
              (std::vector<Note>{{0, 768, 0, 60, 72}, {1440, 384, 0, 64, 72}, {1440, 384, 0, 67, 72}, {1920, 1536, 0, 69, 72}}));
}

TEST(MidiExport, DynamicsArticulationsAndTies)
{
    struct Case {
        const char* gmn;
        std::vector<Note> want;
    } cases[] = {
        // dynamic markings set the level from their place on
        {"[ \\i<\"p\"> c1/4 \\i<\"ff\"> d ]", {{0, 768, 0, 60, 40}, {960, 768, 0, 62, 88}}},
        // articulated notes sound full length and louder; slurred ones full length
        {"[ \\accent(c1/4) \\stacc(d) \\slur(e f) ]",
         {{0, 960, 0, 60, 99}, {960, 960, 0, 62, 99}, {1920, 960, 0, 64, 90}, {2880, 960, 0, 65, 90}}},
        // tied notes of one pitch are one MIDI note; the begin/end form too
        {"[ \\tie(c1/4 c/8) \\tieBegin d/4 \\tieEnd d ]", {{0, 1440, 0, 60, 90}, {1440, 1920, 0, 62, 90}}},
        // only notes that a tie really joins are one note; the chord that starts the pair is legato
        {"[ \\tie( {g1/4, e} {g, a} ) \\tie(b c2) ]",
         {{0, 960, 0, 64, 90}, {0, 1920, 0, 67, 90}, {960, 768, 0, 69, 72}, {1920, 768, 0, 71, 72}, {2880, 768, 0, 72, 72}}},
        // a tie that is never closed joins its note to the next one only
        {"[ c1/4 \\tieBegin c c c ]", {{0, 768, 0, 60, 72}, {960, 1920, 0, 60, 90}, {2880, 768, 0, 60, 72}}},
        // written ties that follow each other on one pitch hold a single note
        {"[ \\tie(g1/4 g) \\tie(g g) ]", {{0, 3840, 0, 67, 90}}},
        // a slur that never ends (its end may be in another voice) changes nothing
        {"[ \\slurBegin:1 c1/4 d ]", {{0, 768, 0, 60, 72}, {960, 768, 0, 62, 72}}},
        // ties do not reach beyond their own range
        {"[ \\meter<\"2/4\"> a&1/1 \\tie(a&/2 a&) ]", {{0, 3840, 0, 68, 90}, {3840, 3840, 0, 68, 90}}},
        // an articulation without a range marks the next note
        {"[ \\fermata c1/8 d ]", {{0, 480, 0, 60, 99}, {480, 384, 0, 62, 72}}},
        // a note split at a bar line still sounds once
        {"[ \\meter<\"2/4\"> c1/4 d/2 ]", {{0, 768, 0, 60, 72}, {960, 1920, 0, 62, 90}}},
        // grace notes sound as zero-length notes
        {"[ \\grace(d1/16) c/4 ]", {{0, 0, 0, 62, 72}, {0, 768, 0, 60, 72}}},
        // triplets land where the reference engines put them
        {"[ c1*1/4 d/12 e f ]", {{0, 768, 0, 60, 72}, {960, 256, 0, 62, 72}, {1280, 256, 0, 64, 72}, {1600, 256, 0, 65, 72}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(notesOf(c.gmn), c.want) << c.gmn;
}

TEST(MidiExport, RepeatsArePlayedTwice)
{
    std::vector<Note> got = notesOf("[ c1/4 \\repeatBegin d e \\repeatEnd f ]");
    std::vector<int> keys;
    std::vector<int64_t> ticks;
    for (const Note& n : got) {
        ticks.push_back(std::get<0>(n));
        keys.push_back(std::get<3>(n));
    }
    EXPECT_EQ(keys, (std::vector<int>{60, 62, 64, 62, 64, 65}));
    EXPECT_EQ(ticks, (std::vector<int64_t>{0, 960, 1920, 2880, 3840, 4800}));
}

TEST(MidiExport, VoiceChannelsAndParameters)
{
    MidiParams p = scoreParams();
    p.channel = 9;
    p.voiceChannels = {{2, 3}};
    p.ticks = 480;
    std::vector<Note> got = notesOf("{ [ a1/4 ], [ d#-1/4 ] }", p);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<2>(got[0]), 3); // voice 2 (key 39) on channel 3
    EXPECT_EQ(std::get<3>(got[0]), 39);
    EXPECT_EQ(std::get<2>(got[1]), 9);
    EXPECT_EQ(std::get<1>(got[1]), 384);
}

TEST(MidiExport, FileHasHeaderTempoAndNoteEvents)
{
    ParseResult r = parseGmn("{ [ c1/4 d ], [ e0/2 ] }");
    ASSERT_TRUE(r.ok());
    QByteArray f = midiFileBytes(*r.score, scoreParams());
    ASSERT_GE(f.size(), 22);
    EXPECT_EQ(f.left(4), QByteArray("MThd"));
    auto u16 = [&](int at) { return (uchar(f[at]) << 8) | uchar(f[at + 1]); };
    EXPECT_EQ(u16(8), 1);  // format 1
    EXPECT_EQ(u16(10), 3); // tempo track + two voices
    EXPECT_EQ(u16(12), 960);
    // tempo 100 = 600000 microseconds per quarter
    int tempoAt = f.indexOf(QByteArray("\xff\x51\x03", 3));
    ASSERT_GT(tempoAt, 0);
    EXPECT_EQ((uchar(f[tempoAt + 3]) << 16) | (uchar(f[tempoAt + 4]) << 8) | uchar(f[tempoAt + 5]), 600000);
    // every track chunk length matches its content
    int pos = 14, tracks = 0, noteOns = 0;
    while (pos + 8 <= f.size()) {
        ASSERT_EQ(f.mid(pos, 4), QByteArray("MTrk"));
        int len = (uchar(f[pos + 4]) << 24) | (uchar(f[pos + 5]) << 16) | (uchar(f[pos + 6]) << 8) | uchar(f[pos + 7]);
        QByteArray body = f.mid(pos + 8, len);
        ASSERT_EQ(body.size(), len);
        EXPECT_TRUE(body.endsWith(QByteArray("\xff\x2f\x00", 3)));
        for (int i = 0; i + 2 < body.size(); ++i)
            if ((uchar(body[i]) & 0xf0) == 0x90 && uchar(body[i + 2]) > 0)
                ++noteOns;
        pos += 8 + len;
        ++tracks;
    }
    EXPECT_EQ(pos, f.size());
    EXPECT_EQ(tracks, 3);
    EXPECT_EQ(noteOns, 3);
}

// Each track's channel events, in file order, as (status, first data byte).
std::vector<std::vector<std::pair<int, int>>> programChanges(const QByteArray& f)
{
    std::vector<std::vector<std::pair<int, int>>> tracks;
    int pos = 14;
    while (pos + 8 <= f.size()) {
        const int len = (uchar(f[pos + 4]) << 24) | (uchar(f[pos + 5]) << 16) | (uchar(f[pos + 6]) << 8) | uchar(f[pos + 7]);
        const QByteArray body = f.mid(pos + 8, len);
        std::vector<std::pair<int, int>> changes;
        // A program change, when there is one, is the track's first event (delta 0).
        if (body.size() >= 3 && body[0] == 0 && (uchar(body[1]) & 0xf0) == 0xc0)
            changes.emplace_back(uchar(body[1]), uchar(body[2]));
        tracks.push_back(changes);
        pos += 8 + len;
    }
    return tracks;
}

TEST(MidiExport, ProgramChangeStartsEveryMelodicTrack)
{
    ParseResult r = parseGmn("{ [ c1/4 d ], [ e0/2 ] }");
    ASSERT_TRUE(r.ok());
    struct Case {
        int program;
        int channel;
        std::vector<std::pair<int, int>> expected; // per voice track
    };
    const Case cases[] = {
        {-1, 0, {}},           // none asked: the synth's own (piano after a reset)
        {73, 0, {{0xc0, 73}}}, // flute
        {0, 2, {{0xc2, 0}}},   // piano asked for explicitly, on the voices' channel
        {128, 0, {}},          // outside General MIDI: none
        {52, 9, {}},           // percussion keeps its key sounds
    };
    for (const Case& c : cases) {
        MidiParams p = scoreParams();
        p.program = c.program;
        p.channel = c.channel;
        const QByteArray f = midiFileBytes(*r.score, p);
        const auto tracks = programChanges(f);
        ASSERT_EQ(tracks.size(), 3u) << c.program;
        EXPECT_TRUE(tracks[0].empty()) << "the tempo track has no channel events";
        EXPECT_EQ(tracks[1], c.expected) << c.program << " on " << c.channel;
        EXPECT_EQ(tracks[2], c.expected) << c.program << " on " << c.channel;
        // The notes are the same whichever program sounds them.
        MidiParams plain = p;
        plain.program = -1;
        EXPECT_EQ(midiNotes(*r.score, p).size(), midiNotes(*r.score, plain).size());
    }
}

TEST(MidiExport, WriteReportsFailure)
{
    ParseResult r = parseGmn("[ c ]");
    ASSERT_TRUE(r.ok());
    QTemporaryDir dir;
    QString path = dir.filePath("out.mid");
    QString error;
    EXPECT_TRUE(writeMidiFile(*r.score, path, scoreParams(), &error));
    EXPECT_EQ(QFile(path).size(), midiFileBytes(*r.score, scoreParams()).size());
    EXPECT_FALSE(writeMidiFile(*r.score, dir.filePath("no/such/dir/out.mid"), scoreParams(), &error));
    EXPECT_FALSE(error.isEmpty());
}
