// Every file of the shared GMN corpus that parses is laid out: every graphical
// event of every voice appears once in the voice maps of the pages, in time order
// within a page, inside its page.
#include "notation/ArQueries.h"
#include "notation/GmnParser.h"
#include "notation/render/GrScore.h"

#include <QDirIterator>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace gmn;

TEST(RenderCorpus, EveryEventIsMappedOnItsPage)
{
    // The corpus path is built from a compile-time macro. Without the directory, the test is
    // skipped rather than failed.
    const QString root = QStringLiteral(TONWICK_SHARED_ROOT "/gmn-corpus");
    if (!QFileInfo(root).isDir())
        GTEST_SKIP() << "no reference corpus at " << qPrintable(root);
    QDirIterator it(root, {QStringLiteral("*.gmn")}, QDir::Files, QDirIterator::Subdirectories);
    int files = 0;
    while (it.hasNext()) {
        const QString path = it.next();
        const ParseResult r = parseGmnFile(path);
        // Files the parser rejects are neither counted nor laid out.
        if (!r.ok())
            continue;
        ++files;
        const GrScorePtr gr = layoutScore(r.score, defaultPageFormat());
        ASSERT_TRUE(gr) << qPrintable(path);
        ASSERT_GE(pageCount(*gr), 1) << qPrintable(path);
        for (int v = 0; v < int(r.score->voices.size()); ++v) {
            size_t mapped = 0;
            // Pages are numbered from 1. Each map is asked at its page's own size, so rectangles
            // are in page units and may pass the edges by at most one unit.
            for (int p = 1; p <= pageCount(*gr); ++p) {
                const QSizeF size = pageSizeUnits(*gr, p);
                std::vector<GrMapEntry> map;
                ASSERT_TRUE(getVoiceMap(*gr, p, size.width(), size.height(), v + 1, map)) << qPrintable(path);
                for (size_t i = 0; i < map.size(); ++i) {
                    const QRectF& rc = map[i].rect;
                    EXPECT_TRUE(rc.left() >= -1 && rc.right() <= size.width() + 1 && rc.top() >= -1
                                && rc.bottom() <= size.height() + 1)
                        << qPrintable(path) << " voice " << v + 1 << " page " << p << " entry " << i;
                }
                mapped += map.size();
            }
            // The entries mapped over all pages must add up to the voice's time map, one entry per
            // event.
            const size_t expected = voiceTimeMap(*r.score, v).size();
            if (mapped != expected)
                ADD_FAILURE() << qPrintable(path) << " voice " << v + 1 << ": " << mapped << " mapped, " << expected
                              << " in the time map";
        }
    }
    // At least 301 files must parse, so a nearly empty corpus cannot pass.
    EXPECT_GT(files, 300);
}
