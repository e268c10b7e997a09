/*
 * Times the course loader on two trees and the metadata reader on one text. A synthetic course of
 * 560 folders is written once to a temporary directory, each folder holding a _metadata.json built
 * from the JSON templates below, and is then loaded afresh each iteration. The shipped content is
 * loaded together with its question type definitions. One activity's metadata text is parsed from
 * memory. main drops Qt debug messages and sends every other kind to stderr.
 */
#include "lms/LmsElement.h"
#include "lms/LmsMetadata.h"
#include "lms/LmsPlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Creates missing parent folders and overwrites any existing file. A file that cannot be opened is
// silently left unwritten.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(content);
}

// The name is inserted without JSON escaping, so it must not contain quotes or backslashes.
QByteArray moduleMetadata(const QString& name)
{
    return QStringLiteral("{ \"properties\": { \"elementName\": \"%1\", \"elementType\": \"module\" } }").arg(name).toUtf8();
}

// Question q gets uid q, difficulty q%5+1, tags t(q%3) plus beat, and tempo 60+q. For example, q =
// 7 has difficulty 3, tags t1 and beat, and tempo 67. Every question except the last ends in a
// comma, which keeps the array valid JSON.
QByteArray activityMetadata(int index, int questions)
{
    QString text = QStringLiteral(
                       "{\n  \"properties\": { \"elementName\": \"Activity %1\", \"elementType\": \"exercise_activity\",\n"
                       "                   \"introText\": \"Listen and repeat.\", \"introGraphic\": \"common:pictures/intro.png\" },\n"
                       "  \"templates\": [ { \"_type\": \"Imitation\", \"tempo\": 90, \"countIn\": true, \"_tags\": \"rhythm\" } ],\n"
                       "  \"questions\": [\n")
                       .arg(index);
    for (int q = 0; q < questions; ++q) {
        // The doubled backslashes and escaped quotes leave \\meter<\"4/4\"> in the JSON text,
        // which decodes to \meter<"4/4"> in the score string.
        text += QStringLiteral("    { \"_type\": \"Imitation\", \"_uid\": %1, \"_difficulty\": %2, \"_tags\": \"t%3, beat\","
                               " \"score\": \"[ \\\\meter<\\\"4/4\\\"> c/4 d e f g/2 a/2 ]\", \"tempo\": %4 }%5\n")
                    .arg(q)
                    .arg(q % 5 + 1)
                    .arg(q % 3)
                    .arg(60 + q)
                    .arg(q + 1 < questions ? "," : "");
    }
    text += QStringLiteral("  ],\n  \"associations\": [ { \"path\": \".\", \"count\": 5, \"difficulty\": 0 },"
                           " { \"path\": \"Activity 0\", \"tags\": \"beat\", \"count\": 2 } ]\n}\n");
    return text.toUtf8();
}

// 10 grades × 5 subjects × 10 activities × 20 questions, built once per process.
class LargeCourse {
public:
    // Counts per level; elementCount gives 10 + 50 + 500 = 560.
    static constexpr int grades = 10, subjects = 5, activities = 10, questions = 20;

    LargeCourse()
    {
        // Gives the intro.png named by every activity's introGraphic a file under common/pictures.
        writeFile(m_dir.filePath("common/pictures/intro.png"), "png");
        for (int g = 0; g < grades; ++g) {
            // g = 0 gives 00_grade_1. The two-digit prefix keeps folder names in numeric order
            // when they are sorted as text.
            const QString grade = QStringLiteral("%1_grade_%2").arg(g, 2, 10, QChar('0')).arg(g + 1);
            writeFile(m_dir.filePath(grade + "/_metadata.json"), moduleMetadata(QStringLiteral("Grade %1").arg(g + 1)));
            for (int s = 0; s < subjects; ++s) {
                const QString subject = grade + QStringLiteral("/%1_subject_%2").arg(s, 2, 10, QChar('0')).arg(s);
                writeFile(m_dir.filePath(subject + "/_metadata.json"), moduleMetadata(QStringLiteral("Subject %1").arg(s)));
                for (int a = 0; a < activities; ++a) {
                    const QString activity = subject + QStringLiteral("/%1_activity_%2").arg(a, 2, 10, QChar('0')).arg(a);
                    writeFile(m_dir.filePath(activity + "/_metadata.json"), activityMetadata(a, questions));
                }
            }
        }
    }
    QString root() const { return m_dir.path(); }
    static int elementCount() { return grades + grades * subjects + grades * subjects * activities; }

private:
    // Removed with its contents when the object is destroyed, which for the static in largeCourse
    // happens at process exit.
    QTemporaryDir m_dir;
};

const LargeCourse& largeCourse()
{
    // The tree is written on the first call only, before any timed loop.
    static const LargeCourse course;
    return course;
}

void BM_LoadLargeCourse(benchmark::State& state)
{
    const LargeCourse& source = largeCourse();
    for (auto _ : state) {
        auto course = std::make_unique<LmsCourse>();
        // A fresh course each iteration, so every load starts from an empty tree. A non-zero
        // result, or a top level other than the 10 grades, ends the case with an error.
        const int result = course->load(source.root(), false);
        if (result != 0 || course->getElementList().size() != LargeCourse::grades) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(course.get());
    }
    // per_element divides 560 × iterations by the elapsed seconds and then inverts the result. For
    // example, loads of 28 ms report 50 µs per element.
    state.counters["elements"] = LargeCourse::elementCount();
    state.counters["questions"] = LargeCourse::grades * LargeCourse::subjects * LargeCourse::activities * LargeCourse::questions;
    // Time per element (seconds), shown as an inverse rate.
    state.counters["per_element"] = benchmark::Counter(double(LargeCourse::elementCount()) * double(state.iterations()),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LoadLargeCourse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Sums the question lists of question activities and recurses through module children. An element
// that matches neither cast counts 0.
int countQuestions(const LmsElement* e)
{
    int n = 0;
    if (auto* qa = qobject_cast<const LmsQuestionActivity*>(e))
        n += qa->questions().size();
    if (auto* m = qobject_cast<const LmsModuleElement*>(e))
        for (const LmsElement* c : m->getElementList())
            n += countQuestions(c);
    return n;
}

// The shipped course (every grade of both editions) as start-up loads it: the question type
// definitions, then the course tree. Target: under 300 ms per load.
void BM_LoadShippedCourse(benchmark::State& state)
{
    const QString content = QStringLiteral(TONWICK_SOURCE_ROOT "/qml/content");
    int questions = 0;
    for (auto _ : state) {
        // The question type definitions are reloaded inside the loop, so their cost is part of
        // each timed load.
        LmsPlugins::load(content + QStringLiteral("/lms"));
        auto course = std::make_unique<LmsCourse>();
        if (course->load(content, false) != 0) {
            state.SkipWithError("the course does not load");
            break;
        }
        // Only the count from the last iteration is reported.
        questions = countQuestions(course.get());
        benchmark::DoNotOptimize(course.get());
    }
    state.counters["questions"] = questions;
}
BENCHMARK(BM_LoadShippedCourse)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One activity's metadata text (20 questions) through the reader.
void BM_MetadataFromString(benchmark::State& state)
{
    const QString text = QString::fromUtf8(activityMetadata(0, LargeCourse::questions));
    for (auto _ : state)
        benchmark::DoNotOptimize(LmsMetadata::fromString(text));
    // text.size() counts UTF-16 units. The text is all ASCII, so this equals its UTF-8 byte count.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_MetadataFromString)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Debug messages are dropped; warnings and every other kind go to stderr, one per line.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg)
            fprintf(stderr, "%s\n", qPrintable(message));
    });
    benchmark::Initialize(&argc, argv);
    // Arguments the library did not recognise end the program with status 1 before any benchmark
    // runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
