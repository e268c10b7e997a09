// course_check: validates a course content tree with the program's own loader, question types and
// score engine. Run by tools/check-course (ctest lms.CourseContent).
//
//   course_check --content DIR --qml DIR [--rcc PATH]
//
// Prints one "FAIL: ..." line per fault and a summary; the exit status is 1 when anything failed.
#include "app/UiBridge.h"
#include "debug/Debugging.h"
#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"
#include "lms/LmsQuestion.h"
#include "score/Score.h"

#include <QCommandLineParser>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QResource>
#include <QSet>
#include <QTemporaryDir>
#include <QUrl>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Number of fail calls made so far; main turns it into the exit status.
int failures = 0;
// Warnings and errors caught by collectMessages. A check clears this list just before the step
// whose messages it then reports.
QStringList qtMessages;
QStringList engineLines; // warnings and errors of the program's own logger

// A logger destination that appends each line it receives to engineLines. main makes it the
// logger's only destination.
class CollectLines : public QsLogging::Destination {
public:
    void write(const QString& line) override { engineLines << line; }
};

// Every fault passes through here. It is counted and printed at once, so one run lists all faults
// instead of stopping at the first.
void fail(const QString& where, const QString& what)
{
    ++failures;
    std::printf("FAIL: %s: %s\n", qPrintable(where), qPrintable(what));
}

// Debug and info messages are dropped; every other type is kept for the check that is running.
void collectMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        qtMessages << message;
}

// The fixed practice items of each subject.
const QMap<QString, QStringList>& practiceItems()
{
    // Built on the first call. The keys are subject module names, and the values are the item
    // names allowed after "Exercise:" in an exercise of that subject.
    static const QMap<QString, QStringList> items = {
        {QStringLiteral("Rhythm"), {"Beat Tapping", "Note Tapping", "Rhythm Tapping", "Rhythm Imitation", "Meter Recognition"}},
        {QStringLiteral("Melody"), {"Pitch Comparison", "Pitch Singing", "Motion Recognition", "Scale Recognition", "Scale Singing", "Interval Recognition", "Interval Singing", "Harmonic Intervals", "Sight Singing", "Melody Imitation"}},
        {QStringLiteral("Harmony"), {"Arpeggio Singing", "Chord Recognition", "Inversion Recognition", "Cadence Recognition", "Chord Progressions"}},
    };
    return items;
}

// Sung answers: written between G3 and E5, at most an octave and a fourth wide.
constexpr int sungLow = 55, sungHigh = 76, sungSpan = 17;

// Computes 12 * (octave + 4) + note. For example, note value 0 in octave 1 gives 0 + 48 + 12 = 60.
int midiOf(const NoteInfo& n)
{
    return int(n.note) + 12 * (n.octave + 3) + 12;
}

// Result of analyse. When ok is false the score was blank, rejected, or had no measures or no
// notes, and the other fields keep their defaults.
struct Analysed {
    bool ok = false;
    double seconds = 0;
    int tempo = 0;
    int notes = 0;
    QList<int> midi; // sounding notes
    QString firstMeter;
    // Counting syllables of the score. checkImitation compares their count with notes to see
    // whether rhythm analysis covered every note.
    QStringList syllables;
    int measures = 0;
};

// Parses and analyses a score the way the exercise pages will.
Analysed analyse(const QString& where, const QString& gmn)
{
    Analysed a;
    // A blank score is a fault and never reaches the parser.
    if (gmn.trimmed().isEmpty()) {
        fail(where, QStringLiteral("empty score"));
        return a;
    }
    Score score;
    // Both collectors are cleared, so only what this setGMNCode call logs is reported against this
    // score.
    qtMessages.clear();
    engineLines.clear();
    const bool accepted = score.setGMNCode(gmn);
    // Every engine log line is a fault, even when the code is accepted.
    for (const QString& line : engineLines)
        fail(where, QStringLiteral("score engine: %1").arg(line.trimmed()));
    if (!accepted) {
        fail(where, QStringLiteral("GMN rejected (%1): %2").arg(score.lastErrorMessage(), gmn));
        return a;
    }
    // An accepted score must still have at least one measure and one note; the first measure is
    // read below.
    if (score.measureInfoList().isEmpty()) {
        fail(where, QStringLiteral("no measures: %1").arg(gmn));
        return a;
    }
    if (score.noteInfoList().isEmpty()) {
        fail(where, QStringLiteral("no notes: %1").arg(gmn));
        return a;
    }
    a.ok = true;
    a.seconds = score.durationSeconds();
    a.tempo = score.tempo();
    a.notes = score.noteInfoList().size();
    a.measures = score.measureInfoList().size();
    const MeasureInfo& m = score.measureInfoList().first();
    // The meter is kept as text, e.g. "3/4", so two scores can be compared as strings.
    a.firstMeter = QStringLiteral("%1/%2").arg(m.numerator).arg(m.denominator);
    a.syllables = score.countingSyllables();
    // Rests (Pitch::NONE) are skipped, so midi can be shorter than notes.
    for (const NoteInfo& n : score.noteInfoList())
        if (n.note != Pitch::NONE)
            a.midi << midiOf(n);
    return a;
}

// Sets ok to whether the variant holds something convertible to bool. The result is false whenever
// ok is false.
bool toBool(const QVariant& v, bool* ok)
{
    *ok = v.isValid() && !v.isNull() && v.canConvert<bool>();
    return *ok && v.toBool();
}

void checkImitation(const QString& where, const QVariantMap& map)
{
    // Each flag must be present and convert to a boolean; its value is not checked.
    static const char* flags[] = {"playbackMetronomeCountIn", "playbackMetronome", "captureMetronomeCountIn",
                                  "captureMetronome", "capturePlayback"};
    for (const char* f : flags) {
        bool ok = false;
        toBool(map.value(QLatin1String(f)), &ok);
        if (!map.contains(QLatin1String(f)) || !ok)
            fail(where, QStringLiteral("engine attribute %1 missing or not a boolean").arg(QLatin1String(f)));
    }
    bool ok = false;
    // captureType must parse as an int from 1 to 3. Otherwise the check stops here, because every
    // rule below depends on it.
    const int captureType = map.value(QStringLiteral("captureType")).toInt(&ok);
    if (!ok || captureType < 1 || captureType > 3) {
        fail(where, QStringLiteral("captureType must be 1, 2 or 3"));
        return;
    }
    const Analysed q = analyse(where + QStringLiteral(" questionGmn"), map.value(QStringLiteral("questionGmn")).toString());
    const Analysed a = analyse(where + QStringLiteral(" answerGmn"), map.value(QStringLiteral("answerGmn")).toString());
    // A score that failed has already been reported by analyse.
    if (!q.ok || !a.ok)
        return;
    // The count-in before the answer follows the question's first bar and tempo.
    if (q.firstMeter != a.firstMeter || q.tempo != a.tempo)
        fail(where, QStringLiteral("question (%1 at %2) and answer (%3 at %4) differ in meter or tempo")
                        .arg(q.firstMeter)
                        .arg(q.tempo)
                        .arg(a.firstMeter)
                        .arg(a.tempo));
    // Type 1 may have an answer with no pitched note; types 2 and 3 need at least one.
    if (a.midi.isEmpty() && captureType != 1)
        fail(where, QStringLiteral("the answer has no pitched note"));
    if (captureType == 1) {
        // The expected answer lasts as long as the question.
        if (a.seconds > q.seconds + 1e-6)
            fail(where, QStringLiteral("answer (%1 s) longer than the question (%2 s)").arg(a.seconds).arg(q.seconds));
    } else {
        // For types 2 and 3 the window is twice the question's length but never under ten seconds:
        // a 3 s question gives 10 s, and a 7 s question gives 14 s.
        const double window = std::max(10.0, 2.0 * q.seconds);
        if (a.seconds > window + 1e-6)
            fail(where, QStringLiteral("answer (%1 s) longer than the capture window (%2 s)").arg(a.seconds).arg(window));
    }
    // Types 1 and 3 grade rhythm, so their syllable count and beat grid are checked; type 2 skips
    // this.
    if (captureType != 2) {
        // Rhythm is graded: every note must map to a beat of its measure.
        if (a.syllables.size() != a.notes)
            fail(where, QStringLiteral("rhythm analysis stopped (%1 of %2 notes): %3").arg(a.syllables.size()).arg(a.notes).arg(map.value(QStringLiteral("answerGmn")).toString()));
        for (const QString& s : a.syllables)
            if (s.endsWith(QLatin1Char('?')))
                fail(where, QStringLiteral("a note off the beat grid (%1)").arg(s));
    }
    // For types 2 and 3, both ends and the width are checked. Notes 60 to 72 pass. Notes 56 to 75
    // fail even though both ends are in range, because the span of 19 is over 17.
    if (captureType != 1 && !a.midi.isEmpty()) {
        int lo = a.midi.first(), hi = a.midi.first();
        for (int m : a.midi) {
            lo = std::min(lo, m);
            hi = std::max(hi, m);
        }
        if (lo < sungLow || hi > sungHigh || hi - lo > sungSpan)
            fail(where, QStringLiteral("sung answer out of range (MIDI %1-%2): %3").arg(lo).arg(hi).arg(map.value(QStringLiteral("answerGmn")).toString()));
    }
}

// A recognition question needs a gmn that analyses, at least two distinct non-empty choices, and
// an answer that is one of them.
void checkRecognition(const QString& where, const QVariantMap& map)
{
    analyse(where + QStringLiteral(" gmn"), map.value(QStringLiteral("gmn")).toString());
    const QVariantList choices = map.value(QStringLiteral("choices")).toList();
    QSet<QString> seen;
    for (const QVariant& c : choices) {
        const QString text = c.toString();
        // A repeated choice is reported again each time it appears after its first occurrence.
        if (text.isEmpty() || seen.contains(text))
            fail(where, QStringLiteral("empty or repeated choice \"%1\"").arg(text));
        seen.insert(text);
    }
    if (choices.size() < 2)
        fail(where, QStringLiteral("fewer than two choices"));
    const QString answer = map.value(QStringLiteral("answer")).toString();
    if (!seen.contains(answer))
        fail(where, QStringLiteral("answer \"%1\" is not one of the choices").arg(answer));
}

// Totals collected during the walk in main. The questions total is also the count that the archive
// check must reproduce.
struct Stats {
    int grades = 0;
    int exercises = 0;
    int questions = 0;
    QMap<QString, QSet<int>> itemGrades; // practice item -> grade numbers
    QMap<QString, int> perGradeSubject;  // "g/subject" -> questions
};

// Every question activity has its associations checked. The checks after the activity type test
// run only for exercises.
void checkQuestionActivity(LmsQuestionActivity* a, Stats& stats)
{
    const QString where = getCleanPath(a);
    for (LmsQuestionAssociation* as : a->associations()) {
        // An association without a source is reported, and the remaining checks are skipped for
        // it.
        if (!as->source()) {
            fail(where, QStringLiteral("an association does not resolve to a question activity"));
            continue;
        }
        if (as->filter()->count() <= 0)
            fail(where, QStringLiteral("an association asks for no questions"));
        // Fewer matches than the filter asks for is a fault too: a filter asking for 5 when 3
        // questions match is reported.
        const int matches = as->source()->questions().countMatching(as->filter());
        if (matches < 1)
            fail(where, QStringLiteral("association to %1 matches no question").arg(getCleanPath(as->source())));
        else if (matches < as->filter()->count())
            fail(where, QStringLiteral("association to %1 asks for %2 questions, %3 match")
                            .arg(getCleanPath(as->source()))
                            .arg(as->filter()->count())
                            .arg(matches));
    }
    if (a->associations().size() == 0)
        fail(where, QStringLiteral("no associations: the activity has no questions to run"));
    if (a->getActivityType() != LmsActivityElement::ActivityTypeExercise)
        return;

    ++stats.exercises;
    const int n = a->questions().size();
    stats.questions += n;
    if (n < 20)
        fail(where, QStringLiteral("%1 questions, at least 20 wanted").arg(n));
    QSet<QString> tags;
    for (LmsQuestion* q : a->questions().all()) {
        const QString qwhere = QStringLiteral("%1 #%2").arg(where).arg(q->uid());
        if (!LmsPlugins::isQuestionType(q->type()))
            fail(qwhere, QStringLiteral("unknown question type %1").arg(q->type()));
        // Difficulty must be exactly 5, the value the practice filter asks for.
        if (q->difficulty() != 5)
            fail(qwhere, QStringLiteral("difficulty %1: the practice filter asks for 5").arg(q->difficulty()));
        // A question must have tags of its own: hasOwnTags must be true and tags(false) must be
        // non-empty.
        if (!q->hasOwnTags() || q->tags(false).isEmpty())
            fail(qwhere, QStringLiteral("no tags"));
        for (const QString& t : q->tags(false)) {
            if (t.trimmed().isEmpty())
                fail(qwhere, QStringLiteral("an empty tag"));
            // Tags from all questions of the exercise are collected, trimmed, for the per-tag
            // practice check below.
            tags.insert(t.trimmed());
        }
        // The _type entry of the attribute map chooses between the imitation and recognition
        // checks.
        const QVariantMap map = q->attributeMap();
        const QString kind = map.value(QStringLiteral("_type")).toString();
        if (kind == QLatin1String("imitation"))
            checkImitation(qwhere, map);
        else if (kind == QLatin1String("recognition"))
            checkRecognition(qwhere, map);
        else
            fail(qwhere, QStringLiteral("type %1 is neither imitation nor recognition").arg(q->type()));
    }
    // Practice draws one question per variant with a filter of that tag alone.
    for (const QString& tag : tags) {
        // One filter per collected tag, asking for a single question, just as practice would.
        LmsQuestionFilter filter;
        filter.setTags(tag);
        filter.setCount(1);
        if (a->questions().countMatching(&filter) < 1)
            fail(where, QStringLiteral("the practice filter for \"%1\" matches nothing").arg(tag));
    }
    // "Exercise: <item> <grade>" with an item of the subject's fixed list.
    static const QRegularExpression name(QStringLiteral("^Exercise:\\s+(.+)\\s+(\\d)$"));
    // The item may contain spaces and the grade is a single final digit. For example, "Exercise:
    // Beat Tapping 3" gives the item "Beat Tapping" and the number 3.
    const QRegularExpressionMatch m = name.match(a->getName());
    LmsModuleElement* subject = a->getParent();
    // The grade is the subject's parent. If it is missing, the name check fails and the remaining
    // checks are skipped.
    LmsModuleElement* grade = subject ? subject->getParent() : nullptr;
    if (!m.hasMatch() || !grade) {
        fail(where, QStringLiteral("exercise name \"%1\" is not \"Exercise: <item> <n>\"").arg(a->getName()));
        return;
    }
    const QString item = m.captured(1);
    if (!practiceItems().value(subject->getName()).contains(item))
        fail(where, QStringLiteral("\"%1\" is not a practice item of %2").arg(item, subject->getName()));
    // The grade number is the second space-separated word of the grade's name, so "Grade 3" gives
    // 3 and a name without a second word gives 0.
    const int gradeNumber = grade->getName().section(QLatin1Char(' '), 1).toInt();
    if (m.captured(2).toInt() != gradeNumber)
        fail(where, QStringLiteral("exercise number %1 in %2").arg(m.captured(2), grade->getName()));
    // Records this grade for the item's edition check in main, and adds this exercise's questions
    // to its grade/subject total.
    stats.itemGrades[item].insert(gradeNumber);
    stats.perGradeSubject[QStringLiteral("%1/%2").arg(gradeNumber).arg(subject->getName())] += n;
}

// The page component each kind of activity must instantiate.
QString expectedPage(LmsActivityElement* a)
{
    // The end-of-course name takes precedence over the activity type.
    if (a->getName() == QLatin1String("#endofcourse#"))
        return QStringLiteral("EndOfCoursePage");
    switch (a->getActivityType()) {
    case LmsActivityElement::ActivityTypeLearning:
        return QStringLiteral("LearningPage");
    case LmsActivityElement::ActivityTypeExercise:
        return QStringLiteral("ExercisePage");
    case LmsActivityElement::ActivityTypeTest: {
        // Quizzes sit in a subject, exams directly in a grade.
        LmsModuleElement* p = a->getParent();
        // A test whose parent has a grandparent sits in a subject (subject, grade, course) and is
        // a quiz; a test directly under a grade is an exam.
        return p && p->getParent() && p->getParent()->getParent() ? QStringLiteral("QuizPage") : QStringLiteral("ExamPage");
    }
    default:
        // An empty name matches no root component, so checkPage reports a page for any other
        // activity type.
        return QString();
    }
}

// Each page gets two checks. Its first root component must be the expected one, and the file must
// build in the shared engine without QML warnings.
void checkPage(QQmlEngine& engine, const QString& where, const QString& file, const QString& component)
{
    if (!QFileInfo::exists(file)) {
        fail(where, QStringLiteral("no page.qml"));
        return;
    }
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(f.readAll());
    // MultilineOption lets ^ match at any line, so import lines are passed over and the first line
    // that opens a capitalised type with { gives the root component.
    static const QRegularExpression first(QStringLiteral("^\\s*([A-Z][A-Za-z]*)\\s*\\{"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = first.match(text);
    if (!m.hasMatch() || m.captured(1) != component)
        fail(where, QStringLiteral("page.qml should instantiate %1").arg(component));
    // Cleared just before the component is created, so only this page's warnings are reported.
    qtMessages.clear();
    QQmlComponent c(&engine, QUrl::fromLocalFile(file));
    // The created object is owned here and deleted when the check returns.
    std::unique_ptr<QObject> object(c.create());
    if (!object) {
        fail(where, QStringLiteral("page.qml does not load: %1").arg(c.errorString().trimmed()));
        return;
    }
    for (const QString& message : qtMessages)
        fail(where, QStringLiteral("QML warning: %1").arg(message));
    // A lesson must also expose a title, a text and a non-empty examples list. Each example needs
    // a caption and a GMN score that analyse accepts.
    if (component == QLatin1String("LearningPage")) {
        if (object->property("title").toString().isEmpty() || object->property("text").toString().isEmpty())
            fail(where, QStringLiteral("the lesson has no title or text"));
        const QVariantList examples = object->property("examples").toList();
        if (examples.isEmpty())
            fail(where, QStringLiteral("the lesson has no examples"));
        for (int i = 0; i < examples.size(); ++i) {
            const QVariantMap e = examples.at(i).toMap();
            if (e.value(QStringLiteral("caption")).toString().isEmpty())
                fail(where, QStringLiteral("example %1 has no caption").arg(i));
            analyse(QStringLiteral("%1 example %2").arg(where).arg(i), e.value(QStringLiteral("gmn")).toString());
        }
    }
}

// Pre-order walk: each module is listed before its children, at every depth.
void walk(LmsElement* e, QList<LmsElement*>& out)
{
    out << e;
    if (auto* m = qobject_cast<LmsModuleElement*>(e))
        for (LmsElement* c : m->getElementList())
            walk(c, out);
}

// Sums the question counts of every question activity at or below e.
int countQuestions(LmsElement* e)
{
    QList<LmsElement*> all;
    walk(e, all);
    int n = 0;
    for (LmsElement* x : all)
        if (auto* qa = qobject_cast<LmsQuestionActivity*>(x))
            n += qa->questions().size();
    return n;
}

// Packs the qml tree like the build does and loads the course from the archive.
void checkArchive(const QString& rcc, const QString& qmlDir, int expectedQuestions)
{
    // The temporary directory and the files written into it are removed when the check returns.
    QTemporaryDir tmp;
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    // Aliases are relative to the parent of the qml directory, so each alias begins with that
    // directory's own name.
    const QDir base(QFileInfo(qmlDir).absolutePath());
    QDirIterator it(qmlDir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        // Both the alias and the path go into XML text, so both are HTML-escaped.
        QString rel = base.relativeFilePath(file).toHtmlEscaped();
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(rel, QString(file).toHtmlEscaped());
    }
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    QFile out(tmp.filePath(QStringLiteral("course.qrc")));
    out.open(QIODevice::WriteOnly);
    out.write(qrc.toUtf8());
    out.close();
    const QString dat = tmp.filePath(QStringLiteral("course.dat"));
    QProcess p;
    p.start(rcc, {QStringLiteral("-binary"), out.fileName(), QStringLiteral("-o"), dat});
    // Waits up to two minutes. A timeout or a nonzero exit code is one fault and ends the archive
    // check.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        fail(QStringLiteral("course.dat"), QStringLiteral("rcc failed: %1").arg(QString::fromLocal8Bit(p.readAllStandardError())));
        return;
    }
    if (!QResource::registerResource(dat)) {
        fail(QStringLiteral("course.dat"), QStringLiteral("the archive does not register"));
        return;
    }
    LmsCourse course;
    // The question count of the course loaded from the archive must equal stats.questions from the
    // directory walk.
    if (course.load(QStringLiteral(":/qml/content"), true) != 0) {
        fail(QStringLiteral("course.dat"), QStringLiteral("the course does not load from the archive"));
    } else if (countQuestions(&course) != expectedQuestions) {
        fail(QStringLiteral("course.dat"), QStringLiteral("the archive holds %1 questions, the directory %2")
                                               .arg(countQuestions(&course))
                                               .arg(expectedQuestions));
    }
    // The practice page must also be present in the archive.
    if (!QFile::exists(QStringLiteral(":/qml/content/#practice#/page.qml")))
        fail(QStringLiteral("course.dat"), QStringLiteral("the practice page is missing from the archive"));
    // The archive is unregistered before its size is printed.
    QResource::unregisterResource(dat);
    std::printf("course.dat: %lld bytes\n", static_cast<long long>(QFileInfo(dat).size()));
}

} // namespace

int main(int argc, char** argv)
{
    // A platform set by the caller is kept; otherwise offscreen is used, so the check runs without
    // a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Installed before the application is constructed, so messages from start-up are collected
    // too.
    qInstallMessageHandler(collectMessages);
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption({QStringLiteral("content"), QStringLiteral("course content directory"), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("qml"), QStringLiteral("UI page root (import path)"), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("rcc"), QStringLiteral("resource compiler for the archive check"), QStringLiteral("path")});
    parser.process(app);
    const QString content = QFileInfo(parser.value(QStringLiteral("content"))).absoluteFilePath();
    const QString qmlDir = QFileInfo(parser.value(QStringLiteral("qml"))).absoluteFilePath();
    // Engine output goes only to CollectLines, and with the warn level set, analyse can report
    // each logged line as a fault.
    QsLogging::Logger::instance().clearDestinations();
    QsLogging::Logger::instance().addDestination(new CollectLines);
    debugSetLevel(LOG_WARN_LEVEL);
    // Assertions become faults rather than ending the run.
    debugSetAssertHandler([](const char* expression, const char*, int, const char*, const QString& message) {
        fail(QStringLiteral("assertion"), QStringLiteral("%1 %2").arg(QString::fromUtf8(expression), message));
    });

    QElapsedTimer timer;
    timer.start();
    // Question types are loaded from content/lms before the course, and the timer covers both
    // steps.
    LmsPlugins::load(content + QStringLiteral("/lms"));
    LmsCourse course;
    const int rc = course.load(content, false);
    const double loadMs = timer.nsecsElapsed() / 1e6;
    // A course that fails to load ends the run at once, with the Qt messages gathered so far.
    if (rc != 0) {
        fail(content, QStringLiteral("the course does not load (%1): %2").arg(rc).arg(qtMessages.join(QStringLiteral("; "))));
        std::printf("%d failures\n", failures);
        return 1;
    }
    // Each of these question types must be defined by the loaded plugins.
    for (const char* t : {"Clapping", "Singing", "Playing", "PitchComparison", "Motion", "Meter", "Interval", "Scale",
                          "ChordQuality", "Inversion", "Cadence", "Progression"})
        if (!LmsPlugins::isQuestionType(QLatin1String(t)))
            fail(QStringLiteral("lms"), QStringLiteral("question type %1 is not defined").arg(QLatin1String(t)));

    QList<LmsElement*> all;
    walk(&course, all);
    Stats stats;
    QHash<QString, QString> cleanPaths;
    QQmlEngine engine;
    // The qml root is added as an import path so that pages can resolve the program's components.
    engine.addImportPath(qmlDir);
    // The pages see what they see in the program: its item types and "runtime" (no learner is
    // logged in, so the facades have no current activity).
    registerUiBridge(&engine);
    const QList<LmsElement*>& top = course.getElementList();
    // Only top-level modules named "Grade ..." get the structure checks: Rhythm, Melody and
    // Harmony as the first three children, and the exam as the last.
    for (int i = 0; i < top.size(); ++i) {
        auto* grade = qobject_cast<LmsModuleElement*>(top.at(i));
        if (!grade) {
            fail(getCleanPath(top.at(i)), QStringLiteral("a top-level element that is not a module"));
            continue;
        }
        if (grade->getName().startsWith(QLatin1String("Grade "))) {
            ++stats.grades;
            QStringList subjects;
            for (LmsElement* c : grade->getElementList())
                subjects << c->getName();
            // Comparing only the first three names lets further children follow them.
            if (subjects.mid(0, 3) != QStringList{"Rhythm", "Melody", "Harmony"})
                fail(getCleanPath(grade), QStringLiteral("subjects %1, expected Rhythm, Melody, Harmony").arg(subjects.join(", ")));
            LmsElement* last = grade->getElementList().isEmpty() ? nullptr : grade->getElementList().last();
            auto* exam = qobject_cast<LmsTestActivity*>(last);
            if (!exam || !getCleanPath(exam).endsWith(QLatin1String("/exam")))
                fail(getCleanPath(grade), QStringLiteral("the grade does not end with its exam"));
            for (LmsElement* c : grade->getElementList()) {
                auto* subject = qobject_cast<LmsModuleElement*>(c);
                if (!subject)
                    continue;
                const QList<LmsElement*>& acts = subject->getElementList();
                // A subject needs at least three children: a lesson first, a test whose path ends
                // in /quiz last, and an exercise at every position in between.
                if (acts.size() < 3 || !qobject_cast<LmsLearningActivity*>(acts.first()) || !qobject_cast<LmsTestActivity*>(acts.last()) || !getCleanPath(acts.last()).endsWith(QLatin1String("/quiz")))
                    fail(getCleanPath(subject), QStringLiteral("a subject is a lesson, exercises, then its quiz"));
                for (int k = 1; k + 1 < acts.size(); ++k)
                    if (!qobject_cast<LmsExerciseActivity*>(acts.at(k)))
                        fail(getCleanPath(acts.at(k)), QStringLiteral("expected an exercise between lesson and quiz"));
            }
        }
    }
    // Nine grades are expected, and ten top-level elements with Finale last.
    if (stats.grades != 9)
        fail(content, QStringLiteral("%1 grades, expected 9").arg(stats.grades));
    if (top.size() != 10 || top.last()->getName() != QLatin1String("Finale"))
        fail(content, QStringLiteral("the course should end with the Finale module after the nine grades"));

    bool endOfCourse = false;
    // For every element except the course itself, the clean path must be unique, each activity's
    // page.qml is checked against its expected component, and question activities get the question
    // checks.
    for (LmsElement* e : all) {
        if (e == &course)
            continue;
        const QString clean = getCleanPath(e);
        if (cleanPaths.contains(clean))
            fail(clean, QStringLiteral("clean path used twice"));
        cleanPaths.insert(clean, e->getName());
        if (auto* a = qobject_cast<LmsActivityElement*>(e)) {
            endOfCourse |= a->getName() == QLatin1String("#endofcourse#");
            // The page is expected in the activity's own directory under the content root.
            const QString file = QDir(content).filePath(a->getPath(true) + QStringLiteral("/page.qml"));
            checkPage(engine, clean, file, expectedPage(a));
            if (auto* qa = qobject_cast<LmsQuestionActivity*>(a))
                checkQuestionActivity(qa, stats);
        }
    }
    if (!endOfCourse)
        fail(content, QStringLiteral("no \"#endofcourse#\" activity"));
    // The practice page is checked by its path under the content root and must instantiate
    // PracticePage.
    checkPage(engine, QStringLiteral("#practice#"), content + QStringLiteral("/#practice#/page.qml"),
              QStringLiteral("PracticePage"));

    // Every practice item in at least two grades of each edition (grades 1-5 and 6-9).
    for (auto it = practiceItems().begin(); it != practiceItems().end(); ++it) {
        for (const QString& item : it.value()) {
            const QSet<int> g = stats.itemGrades.value(item);
            int first = 0, second = 0;
            // Grades 1 to 5 count for the first edition and all others for the second. For
            // example, grades {2, 4, 7} give 2 and 1, which fails.
            for (int x : g)
                (x <= 5 ? first : second) += 1;
            if (first < 2 || second < 2)
                fail(item, QStringLiteral("in %1 grades of the first edition and %2 of the second; two each wanted").arg(first).arg(second));
        }
    }

    // The archive check runs only when --rcc is given, and it compares its question count with the
    // directory's.
    if (parser.isSet(QStringLiteral("rcc")))
        checkArchive(parser.value(QStringLiteral("rcc")), qmlDir, stats.questions);

    std::printf("course: %d grades, %d exercises, %d questions; loaded in %.1f ms\n", stats.grades, stats.exercises,
                stats.questions, loadMs);
    // Per grade/subject totals are printed in the map's key order.
    for (auto it = stats.perGradeSubject.begin(); it != stats.perGradeSubject.end(); ++it)
        std::printf("  grade %s: %d questions\n", qPrintable(it.key()), it.value());
    std::printf("%d failures\n", failures);
    return failures ? 1 : 0;
}
