// The help pages: every topic the program promises is there, every page is reachable from the
// index, and no link or style sheet points at a missing file.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <gtest/gtest.h>

namespace {

// The help pages are read straight from the source tree through the compile-time
// TONWICK_SOURCE_ROOT literal, so the check covers the files as kept there, not an installed copy.
const QString kHelp = QStringLiteral(TONWICK_SOURCE_ROOT "/docs/help");

QString readPage(const QString& name)
{
    QFile f(QDir(kHelp).filePath(name));
    // A page that cannot be opened gives an empty string, which the callers take to mean the page
    // is missing; the bytes are decoded as UTF-8.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The local targets of a page's href and src attributes, without fragments.
QStringList localLinks(const QString& html)
{
    // Group 1 takes the attribute value up to the closing quote or the first '#', and any fragment
    // is matched but dropped: href="rhythm.html#keys" yields "rhythm.html", while href="#top"
    // yields an empty target. Only double-quoted attributes are seen. The pattern is static, so it
    // is compiled once.
    static const QRegularExpression link(QStringLiteral("(?:href|src)=\"([^\"#]*)(?:#[^\"]*)?\""));
    QStringList out;
    for (auto it = link.globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        // Empty targets (links to a fragment of the same page) and anything with a colon, such as
        // an http: or mailto: scheme, are left out, so only relative file names remain.
        if (!target.isEmpty() && !target.contains(QLatin1Char(':')))
            out << target;
    }
    return out;
}

TEST(HelpPages, EveryTopicIsThere)
{
    struct Topic {
        const char* page;
        const char* mustMention;
    };
    // The word to look for is matched case-sensitively, so "play" and "Play" are separate
    // requirements.
    const Topic topics[] = {
        {"index.html", "Quintaro"},
        {"getting-started.html", "Practice"},
        {"microphone.html", "Calibrate"},
        {"shortcuts.html", "F1"},
        {"lessons.html", "play"},
        {"rhythm.html", "Space"},
        {"singing.html", "sing"},
        {"playing.html", "play"},
        {"recognition.html", "Play"},
        {"quizzes-and-exams.html", "exam"},
    };
    for (const Topic& t : topics) {
        const QString html = readPage(QLatin1String(t.page));
        // A page that is missing or empty ends the whole test here, so the remaining topics and
        // the key check are not run.
        ASSERT_FALSE(html.isEmpty()) << t.page;
        EXPECT_TRUE(html.startsWith(QLatin1String("<!DOCTYPE html>"))) << t.page;
        EXPECT_TRUE(html.contains(QLatin1String("<meta charset=\"utf-8\">"))) << t.page;
        // The title and the h1 must be non-empty and hold no nested tags.
        EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<title>[^<]+</title>")))) << t.page;
        EXPECT_TRUE(html.contains(QRegularExpression(QStringLiteral("<h1>[^<]+</h1>")))) << t.page;
        EXPECT_TRUE(html.contains(QLatin1String(t.mustMention))) << t.page << " does not mention " << t.mustMention;
    }
    // The keys the window itself handles, and those of the exercises.
    const QString keys = readPage(QStringLiteral("shortcuts.html"));
    // Each key is looked for as exact markup, so a combination must be written as separate kbd
    // elements joined by a plain plus sign.
    for (const char* key : {"<kbd>F1</kbd>", "<kbd>Ctrl</kbd>+<kbd>Q</kbd>", "<kbd>Ctrl</kbd>+<kbd>1</kbd>", "<kbd>Space</kbd>",
                            "<kbd>Enter</kbd>", "<kbd>Escape</kbd>", "<kbd>Tab</kbd>"})
        EXPECT_TRUE(keys.contains(QLatin1String(key))) << key;
}

TEST(HelpPages, LinksResolveAndEveryPageIsReachable)
{
    const QStringList pages = QDir(kHelp).entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name);
    ASSERT_GE(pages.size(), 10);
    // Breadth-first walk from the index: a page goes into reached when it is queued, so each page
    // is read once even when pages link to each other in a cycle.
    QSet<QString> reached{QStringLiteral("index.html")};
    QStringList queue{QStringLiteral("index.html")};
    while (!queue.isEmpty()) {
        const QString page = queue.takeFirst();
        for (const QString& target : localLinks(readPage(page))) {
            // Every target, style sheets and images included, must exist; it is resolved against
            // the help folder itself, not against the folder of the page that links to it.
            EXPECT_TRUE(QFile::exists(QDir(kHelp).filePath(target))) << page.toStdString() << " links to missing "
                                                                     << target.toStdString();
            // Only .html targets are followed; other files are checked for existence but not read.
            if (target.endsWith(QLatin1String(".html")) && !reached.contains(target)) {
                reached.insert(target);
                queue << target;
            }
        }
    }
    for (const QString& page : pages) {
        EXPECT_TRUE(reached.contains(page)) << page.toStdString() << " is not reachable from index.html";
        // The style sheet must be linked by exactly the name "help.css", so a spelling such as
        // "./help.css" does not count.
        EXPECT_TRUE(localLinks(readPage(page)).contains(QStringLiteral("help.css"))) << page.toStdString();
    }
}

} // namespace
