// The abstract layer alone: parsing, the time map and walk of voice 1, and the
// MIDI export, for the four-measure exercise and the longest corpus file.
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/MidiExport.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <benchmark/benchmark.h>

namespace {

// Argument 0 of each case below uses this text, the same four-measure exercise that the render
// benchmark uses.
const char* const kArExercise =
    "[ \\clef<\"treble\"> \\key<\"G\"> \\meter<\"4/4\"> g1/4 a b c2 | d2/8 e d c b1/4 g | "
    "f#1/8 g a b c2/4 \\slur(d2/8 b1) | g1/2 _/4 \\bar \\tie(g1/4 g1/2) ]";

// Scans the corpus recursively and keeps the largest .gmn file; when sizes are equal, the first
// file found stays. With no file, best is empty, opening fails and an empty string is returned.
QString largestCorpusText()
{
    QString best;
    qint64 size = -1;
    QDirIterator it(QStringLiteral(TONWICK_SHARED_ROOT "/gmn-corpus"), {QStringLiteral("*.gmn")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (QFileInfo(f).size() > size) {
            size = QFileInfo(f).size();
            best = f;
        }
    }
    QFile file(best);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// 0 selects the exercise and any other value selects the largest corpus file. Both texts are built
// once, on the first call.
const QString& text(int which)
{
    static const QString exercise = QString::fromLatin1(kArExercise);
    static const QString largest = largestCorpusText();
    return which == 0 ? exercise : largest;
}

void BM_ArParse(benchmark::State& state)
{
    const QString& t = text(int(state.range(0)));
    // An empty text means the corpus could not be read, so the case is skipped rather than timing
    // an empty parse.
    if (t.isEmpty()) {
        state.SkipWithError("corpus unavailable");
        return;
    }
    for (auto _ : state) {
        gmn::ParseResult r = gmn::parseGmn(t);
        benchmark::DoNotOptimize(r.score);
    }
}
BENCHMARK(BM_ArParse)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ArTimeMapAndWalk(benchmark::State& state)
{
    // Parsing happens once outside the loop, so only the time map and the walk of voice index 0
    // are timed.
    gmn::ParseResult r = gmn::parseGmn(text(int(state.range(0))));
    if (!r.ok()) {
        state.SkipWithError("parse failed");
        return;
    }
    for (auto _ : state) {
        auto map = gmn::voiceTimeMap(*r.score, 0);
        auto walk = gmn::walkVoice(*r.score, 0);
        benchmark::DoNotOptimize(map.data());
        benchmark::DoNotOptimize(walk.data());
    }
}
BENCHMARK(BM_ArTimeMapAndWalk)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_ArMidiExport(benchmark::State& state)
{
    gmn::ParseResult r = gmn::parseGmn(text(int(state.range(0))));
    if (!r.ok()) {
        state.SkipWithError("parse failed");
        return;
    }
    gmn::MidiParams p;
    p.tempo = 100;
    for (auto _ : state) {
        QByteArray bytes = gmn::midiFileBytes(*r.score, p);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ArMidiExport)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace
