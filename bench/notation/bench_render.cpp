// Parse, layout and draw: a four-measure exercise (target under 2 ms in all)
// and the longest file of the shared corpus (target under 50 ms).
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"
#include "notation/render/MusicFont.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>

namespace {

const char* const kExercise =
    "[ \\clef<\"treble\"> \\key<\"G\"> \\meter<\"4/4\"> g1/4 a b c2 | d2/8 e d c b1/4 g | "
    "f#1/8 g a b c2/4 \\slur(d2/8 b1) | g1/2 _/4 \\bar \\tie(g1/4 g1/2) ]";

// Keeps the first file of the greatest size and returns its path, or an empty string when the
// corpus has no .gmn file.
QString longestCorpusFile()
{
    QString best;
    qint64 size = -1;
    QDirIterator it(QStringLiteral(TONWICK_SHARED_ROOT "/gmn-corpus"), {QStringLiteral("*.gmn")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        const qint64 s = QFileInfo(f).size();
        if (s > size) {
            size = s;
            best = f;
        }
    }
    return best;
}

// The work of the score item for one text: parse, lay out, draw the first page
// at two pixels per millimetre.
void parseLayoutDraw(benchmark::State& state, const QString& text, bool allPages)
{
    // Without a usable music font, the case is skipped before any timing.
    if (!gmn::MusicFont::instance().isValid()) {
        state.SkipWithError("music font unavailable");
        return;
    }
    QImage img;
    for (auto _ : state) {
        const gmn::ParseResult r = gmn::parseGmn(text);
        if (!r.ok()) {
            state.SkipWithError("parse failed");
            return;
        }
        const gmn::GrScorePtr gr = gmn::layoutScore(r.score, gmn::defaultPageFormat());
        // Pages are numbered from 1; with allPages false, only page 1 is drawn.
        const int pages = allPages ? gmn::pageCount(*gr) : 1;
        for (int p = 1; p <= pages; ++p) {
            // At two pixels per millimetre, a 210 × 297 mm page gives a 420 × 594 image.
            const QSizeF mm = gmn::pageSizeMm(*gr, p) * 2;
            // The image is reallocated only when the page size changes, so repeated sizes reuse
            // the buffer and only the fill and the drawing are timed.
            if (img.size() != mm.toSize()) {
                img = QImage(mm.toSize(), QImage::Format_ARGB32_Premultiplied);
            }
            img.fill(Qt::white);
            // The painter is scoped to one page, so it ends before the next page can reassign img.
            QPainter painter(&img);
            gmn::drawPage(*gr, p, painter, QRectF(QPointF(0, 0), mm));
        }
        benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_Exercise4Measures(benchmark::State& state)
{
    parseLayoutDraw(state, QString::fromLatin1(kExercise), false);
}
BENCHMARK(BM_Exercise4Measures)->Unit(benchmark::kMillisecond);

void BM_Exercise4MeasuresLayoutOnly(benchmark::State& state)
{
    // Parsed once outside the loop, so only layout is timed.
    const gmn::ParseResult r = gmn::parseGmn(QString::fromLatin1(kExercise));
    for (auto _ : state)
        benchmark::DoNotOptimize(gmn::layoutScore(r.score, gmn::defaultPageFormat()));
}
BENCHMARK(BM_Exercise4MeasuresLayoutOnly)->Unit(benchmark::kMillisecond);

QString readLongest()
{
    QFile f(longestCorpusFile());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

void BM_LongestCorpusFileFirstPage(benchmark::State& state)
{
    // Read once per process. The label repeats the corpus scan to show which file was used.
    static const QString text = readLongest();
    state.SetLabel(QFileInfo(longestCorpusFile()).fileName().toStdString());
    parseLayoutDraw(state, text, false);
}
BENCHMARK(BM_LongestCorpusFileFirstPage)->Unit(benchmark::kMillisecond);

void BM_LongestCorpusFileAllPages(benchmark::State& state)
{
    static const QString text = readLongest();
    parseLayoutDraw(state, text, true);
}
BENCHMARK(BM_LongestCorpusFileAllPages)->Unit(benchmark::kMillisecond);

} // namespace
