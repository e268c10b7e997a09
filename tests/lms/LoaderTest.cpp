/*
 * Tests for loading a course from a directory tree on disk. LmsCourse::load walks the ordered
 * subdirectories, reads each _metadata.json and builds modules and activities; the tests check its
 * result of 0 on success, 1 on failure and 4 for a repeated load of the same path. Each test lays
 * out a fresh temporary course with CourseBuilder, captures the message log with MessageCapture,
 * and then checks the resulting tree, the warnings and LmsFilesystem::firstProblem. Later tests
 * cover parsing of questions and templates, resolution of associations inside a module, and the
 * stored form of intro graphics.
 */
#include "lms/LmsElement.h"
#include "lms/LmsFilesystem.h"
#include "lms/LmsMetadata.h"

#include "LmsTestSupport.h"

#include <QFile>
#include <unistd.h>

namespace {

// Returns the child at the given index cast to T, or null when the module is null, the index is
// past the end, or the child is of another type. Callers pass only indexes from 0 upward.
template <typename T>
T* childAs(const LmsModuleElement* module, int index)
{
    if (!module || index >= module->getElementList().size())
        return nullptr;
    return qobject_cast<T*>(module->getElementList().at(index));
}

// Elements of the whole tree, depth first.
int countElements(const LmsModuleElement* module)
{
    // Counts every element below the module, recursing into child modules, but not the module
    // itself. For the first tree below: 2 grades, 1 subject and 3 activities make 6.
    int n = 0;
    for (const LmsElement* e : module->getElementList()) {
        ++n;
        if (auto* m = qobject_cast<const LmsModuleElement*>(e))
            n += countElements(m);
    }
    return n;
}

} // namespace

TEST(LmsLoader, LoadsACourseTree)
{
    CourseBuilder b;
    b.module("00_grade_1", "Grade 1");
    // Icons are taken from files with these names in the module's directory.
    b.file("00_grade_1/_enabled_icon.png", "png");
    b.module("00_grade_1/00_rhythm", "Rhythm");
    b.learning("00_grade_1/00_rhythm/00_intro", "Intro");
    b.exercise("00_grade_1/00_rhythm/01_beat_tapping", "Beat Tapping", R"("questions": [ { "_type": "Imitation", "_uid": 0 } ])");
    b.exercise("00_grade_1/00_rhythm/02_quiz", "Quiz", "", "test_activity");
    b.module("01_grade_2", "Grade 2");
    b.file("01_grade_2/_disabled_icon.png", "png");
    // Unordered directories and a plain file at the root are skipped, as the two-child check below
    // shows.
    b.dir("common/pictures");
    b.dir("01_grade_2/images");
    b.file("notes.txt", "ignored");

    LmsCourse course;
    int changed = 0;
    QObject::connect(&course, &LmsElement::changed, [&] { ++changed; });
    MessageCapture log;
    // On failure the whole captured log is printed to explain why.
    ASSERT_EQ(course.load(b.root(), false), 0) << log.all().toStdString();
    EXPECT_GE(changed, 1);
    EXPECT_TRUE(log.has(QtDebugMsg, QString("loading \"%1\"").arg(b.path("00_grade_1"))));

    ASSERT_EQ(course.getElementList().size(), 2);
    auto* grade = childAs<LmsModuleElement>(&course, 0);
    ASSERT_TRUE(grade);
    EXPECT_EQ(grade->getName(), "Grade 1");
    EXPECT_EQ(grade->getDirName(), "00_grade_1");
    EXPECT_EQ(grade->getEnabledIcon(), "_enabled_icon.png");
    // Each icon is set only where its file exists, so each grade has just one of the two.
    EXPECT_EQ(grade->getDisabledIcon(), QString());
    EXPECT_EQ(childAs<LmsModuleElement>(&course, 1)->getDisabledIcon(), "_disabled_icon.png");

    auto* subject = childAs<LmsModuleElement>(grade, 0);
    ASSERT_TRUE(subject);
    ASSERT_EQ(subject->getElementList().size(), 3);
    EXPECT_TRUE(childAs<LmsLearningActivity>(subject, 0));
    auto* exercise = childAs<LmsExerciseActivity>(subject, 1);
    ASSERT_TRUE(exercise);
    EXPECT_EQ(exercise->getActivityType(), LmsActivityElement::ActivityTypeExercise);
    EXPECT_EQ(exercise->questions().size(), 1);
    EXPECT_EQ(childAs<LmsTestActivity>(subject, 2)->getActivityType(), LmsActivityElement::ActivityTypeTest);

    EXPECT_EQ(getCleanPath(exercise), "grade_1/rhythm/beat_tapping");
    // getCoursePath gives the loaded root, and getPath(false) is the absolute path below it.
    EXPECT_EQ(getCoursePath(exercise), b.root());
    EXPECT_EQ(exercise->getPath(false), b.path("00_grade_1/00_rhythm/01_beat_tapping"));
    EXPECT_EQ(getTitle(exercise), "Grade 1 / Rhythm / Beat Tapping");

    // Nothing is left dirty after a load.
    EXPECT_FALSE(course.isModified());
    EXPECT_FALSE(grade->isModified());
    EXPECT_FALSE(exercise->isModified());

    // The same path again changes nothing.
    const QList<LmsElement*> before = course.getElementList();
    // Loading the same root again returns 4 and keeps the existing element objects.
    EXPECT_EQ(course.load(b.root(), false), 4);
    EXPECT_EQ(course.getElementList(), before);
    EXPECT_EQ(countElements(&course), 6);
}

TEST(LmsLoader, OrderPrefixesMustCountFromZero)
{
    struct Case {
        const char* name;
        QStringList dirs;
        int result;
        int children;
    };
    // In these cases a directory joins the order only when its name is two digits, an underscore
    // and then lower-case letters, digits or underscores; other names are ignored. The accepted
    // prefixes must run 0, 1, 2 and so on with no gap or repeat, or else load returns 1.
    const Case cases[] = {
        {"gap", {"00_a", "01_b", "03_c"}, 1, 0},
        {"others ignored", {"00_a", "01_b", "common", "images"}, 0, 2},
        {"upper case breaks the pattern", {"00_a", "01_Intro", "02_x"}, 1, 0},
        {"repeat", {"00_a", "00_b"}, 1, 0},
        {"not starting at zero", {"01_a"}, 1, 0},
        {"other names ignored", {"00_a", "1_b", "000_c", "01-d", "02_e f", "03_é", "01_c"}, 0, 2},
        {"empty course", {}, 0, 0},
    };
    for (const Case& c : cases) {
        CourseBuilder b;
        for (const QString& d : c.dirs)
            b.learning(d, d);
        // Every layout also gets this directory. Its upper-case letter keeps it out of the order,
        // so it neither fills index 1 nor fails for lack of metadata.
        b.dir("01_Intro_without_metadata");
        MessageCapture log;
        LmsCourse course;
        EXPECT_EQ(course.load(b.root(), false), c.result) << c.name;
        EXPECT_EQ(course.getElementList().size(), c.children) << c.name;
        // The warning about indexes appears exactly when the load fails.
        EXPECT_EQ(log.has(QtWarningMsg, QString("Invalid module elements indexes at: \"%1\"").arg(b.root())), c.result == 1)
            << c.name << "\n"
            << log.all().toStdString();
    }
}

TEST(LmsLoader, ModulesOnlyAtTheFirstTwoLevels)
{
    CourseBuilder b;
    b.simpleCourse();
    // A module at the third level is rejected, and the error is reported again at each enclosing
    // module up to the root.
    b.module("00_grade_1/00_rhythm/01_deeper", "Deeper");
    MessageCapture log;
    LmsCourse course;
    EXPECT_EQ(course.load(b.root(), false), 1);
    EXPECT_TRUE(log.has(QtWarningMsg, "unexpected module at level 3")) << log.all().toStdString();
    EXPECT_TRUE(log.has(QtWarningMsg, QString("Error while populating of module: \"%1\"").arg(b.path("00_grade_1/00_rhythm"))));
    EXPECT_TRUE(log.has(QtWarningMsg, QString("Error while populating of module: \"%1\"").arg(b.root())));
    // No half-built tree is left behind.
    EXPECT_TRUE(course.getElementList().isEmpty());
    EXPECT_FALSE(course.isModified());
}

TEST(LmsLoader, BadElementsFailTheWholeLoad)
{
    struct Case {
        const char* name;
        QByteArray metadata; // empty: no metadata file
        const char* warning;
    };
    // Type names must match exactly, and a document or properties value that is not an object
    // counts as an unknown type. Scripts that would loop forever, a getter, text that tries to
    // close the parentheses early, nesting 100000 levels deep and a leading NUL all end in a
    // parsing error rather than a hang.
    const Case cases[] = {
        {"no metadata", QByteArray(), "metadata not found in "},
        {"syntax error", "{ properties: { elementName: 'A', ", "metadata parsing error in "},
        {"unknown type", "{ properties: { elementName: 'A', elementType: 'quiz' } }", "unknown element type at "},
        {"type is case-sensitive", "{ properties: { elementName: 'A', elementType: 'Module' } }", "unknown element type at "},
        {"not an object", "42", "unknown element type at "},
        {"properties not an object", "{ properties: 'x' }", "unknown element type at "},
        {"endless script", "(function () { for (;;) {} })()", "metadata parsing error in "},
        {"getter", "{ get properties() { for (;;) {} } }", "metadata parsing error in "},
        {"escape from the parentheses", "1); for (;;) {} (1", "metadata parsing error in "},
        {"deep nesting", QByteArray(100000, '[') + QByteArray(100000, ']'), "metadata parsing error in "},
        {"leading NUL", LMS_BYTES("\0{ properties: {} }"), "metadata parsing error in "},
    };
    for (const Case& c : cases) {
        CourseBuilder b;
        b.learning("00_ok", "OK");
        b.dir("01_bad");
        // An empty byte array means no metadata file is written, so 01_bad stays a bare directory.
        if (!c.metadata.isEmpty())
            b.metadata("01_bad", c.metadata);
        MessageCapture log;
        LmsCourse course;
        // One bad sibling fails the whole load and leaves the course empty, even though 00_ok is
        // valid.
        EXPECT_EQ(course.load(b.root(), false), 1) << c.name;
        EXPECT_TRUE(course.getElementList().isEmpty()) << c.name;
        EXPECT_TRUE(log.has(QtWarningMsg, QString("%1\"%2\"").arg(c.warning, b.path("01_bad"))))
            << c.name << "\n"
            << log.all().toStdString();
    }
}

TEST(LmsLoader, AFailedLoadNamesTheFileAndWhereInIt)
{
    struct Case {
        const char* name;
        QByteArray metadata;
        QString (*expected)(const CourseBuilder& b);
    };
    const Case cases[] = {
        {"scanner", "{ properties: {\n    elementName: 'B',\n    elementType: learning_activity\n} }",
         [](const CourseBuilder& b) {
             return QString("metadata parsing error in \"%1\": \"%2\", line 3, column 18: not literal data: name 'learning_activity'")
                 .arg(b.path("01_bad"), b.path("01_bad/_metadata.json"));
         }},
        {"engine", "{ properties: {\n    elementName: 'B'\n    elementType: 'module' } }",
         [](const CourseBuilder& b) {
             return QString("metadata parsing error in \"%1\": \"%2\", line 3: SyntaxError")
                 .arg(b.path("01_bad"), b.path("01_bad/_metadata.json"));
         }},
        {"too large", QByteArray("{ properties: { elementName: '") + QByteArray(int(LmsMetadata::maxFileSize), 'x') + "' } }",
         [](const CourseBuilder& b) {
             return QString("metadata not readable in \"%1\": \"%2\" (").arg(b.path("01_bad"), b.path("01_bad/_metadata.json"));
         }},
    };
    for (const Case& c : cases) {
        CourseBuilder b;
        b.learning("00_ok", "OK");
        b.metadata("01_bad", c.metadata);
        MessageCapture log;
        LmsCourse course;
        EXPECT_EQ(course.load(b.root(), false), 1) << c.name;
        const QString expected = c.expected(b);
        EXPECT_TRUE(log.has(QtWarningMsg, expected)) << c.name << "\n"
                                                     << log.all().toStdString();
        // The first failure is the cause a failed start names.
        EXPECT_TRUE(LmsFilesystem::firstProblem().startsWith(expected)) << c.name << ": "
                                                                        << LmsFilesystem::firstProblem().toStdString();
    }
    // A load that succeeds leaves no problem behind.
    CourseBuilder ok;
    ok.learning("00_ok", "OK");
    LmsCourse course;
    EXPECT_EQ(course.load(ok.root(), false), 0);
    EXPECT_TRUE(LmsFilesystem::firstProblem().isEmpty());
}

TEST(LmsLoader, HostileFilesystemEndsInAFailedLoad)
{
    // A subject that links back to its own grade: the loop ends at the depth rule.
    {
        CourseBuilder b;
        b.module("00_grade_1", "Grade 1");
        // The link makes 00_loop point back at the grade, so loading goes from the grade into
        // 00_loop, then into its 00_loop at level 3, and stops with the depth error.
        ASSERT_TRUE(QFile::link(b.path("00_grade_1"), b.path("00_grade_1/00_loop")));
        MessageCapture log;
        LmsCourse course;
        EXPECT_EQ(course.load(b.root(), false), 1);
        EXPECT_TRUE(log.has(QtWarningMsg, "unexpected module at level 3")) << log.all().toStdString();
    }
    // Metadata that is a directory, a device, or a huge file.
    {
        CourseBuilder b;
        b.dir("00_a/_metadata.json");
        b.dir("01_b");
        // Metadata that is a directory, or a link to /dev/zero, cannot be read as a JSON object.
        ASSERT_TRUE(QFile::link("/dev/zero", b.path("01_b/_metadata.json")));
        for (const char* dir : {"00_a", "01_b"}) {
            LmsCourse course;
            MessageCapture log;
            LmsFilesystem::AssociationMap map;
            // loadElement is called directly on one directory with an empty association map; it
            // returns null and adds nothing to the parent.
            EXPECT_EQ(LmsFilesystem::loadElement(b.path(dir), &course, map), nullptr) << dir;
            EXPECT_TRUE(log.has(QtWarningMsg, "Can not load JSON object from file: ")) << dir;
            EXPECT_TRUE(course.getElementList().isEmpty());
        }
    }
    // The compiled-in resource tree is a directory like any other.
    {
        LmsCourse course;
        // Passing true loads from the resource tree; the course path then reads ":/" and
        // isFromResources is set.
        EXPECT_EQ(course.load(":/json", true), 0);
        EXPECT_EQ(course.getPath(false), ":/");
        EXPECT_TRUE(course.isFromResources());
    }
    // A missing course directory is a failure, not an empty course.
    {
        MessageCapture log;
        LmsCourse course;
        // A missing directory returns 1, the same as any failed load.
        EXPECT_EQ(course.load("/nonexistent/course", false), 1);
    }
    // An unreadable metadata file (only meaningful when not running as root).
    if (geteuid() != 0) {
        CourseBuilder b;
        b.learning("00_a", "A");
        QFile::setPermissions(b.path("00_a/_metadata.json"), QFileDevice::Permissions());
        MessageCapture log;
        LmsCourse course;
        EXPECT_EQ(course.load(b.root(), false), 1);
        EXPECT_TRUE(log.has(QtWarningMsg, "Can not load JSON object from file: "));
    }
}

TEST(LmsLoader, MetadataWithCommentsAndSingleQuotesLoads)
{
    CourseBuilder b;
    // The reader accepts comments, quoted and unquoted keys, single-quoted strings and trailing
    // commas.
    b.metadata("00_a", "// leading comment\n{ 'properties': { elementName: 'Single', \"elementType\": 'learning_activity', }, } // trailing");
    // Bytes after the NUL are ignored, and the name with a non-UTF-8 byte loads and equals the
    // expected string below.
    b.metadata("01_b", LMS_BYTES("{ properties: { elementName: 'Caf\xe9', elementType: 'learning_activity' } }\0junk"));
    LmsCourse course;
    MessageCapture log;
    ASSERT_EQ(course.load(b.root(), false), 0) << log.all().toStdString();
    EXPECT_EQ(course.getElementList().at(0)->getName(), "Single");
    EXPECT_EQ(course.getElementList().at(1)->getName(), QString::fromUtf8("Café"));
}

TEST(LmsLoader, QuestionContentOfAnActivity)
{
    CourseBuilder b;
    b.exercise("00_ex", "Exercise", R"(
        "templates": [
            { "_type": "Imitation", "tempo": 100, "_tags": "t1, t2", "_ignored": 1, "_difficulty": 2 },
            "not an object",
            { "tempo": 1 },
            { "_type": "Rhythm", "tempo": 70 },
            { "_type": "Imitation", "tempo": 110, "_tags": ["t1", "t3"] }
        ],
        "questions": [
            { "_type": "Imitation", "_uid": 0, "_difficulty": 3, "score": "[c]", "_tags": ["a", "b"] },
            { "_type": "Imitation", "_uid": -1, "score": "[d]" },
            7,
            { "_type": "Imitation", "score": "[e]" },
            { "_uid": 4, "score": "[f]" },
            { "_type": "Imitation", "_uid": 9, "score": "[g]", "nested": { "x": [1, 2] } }
        ])");
    LmsCourse course;
    MessageCapture log;
    ASSERT_EQ(course.load(b.root(), false), 0) << log.all().toStdString();
    auto* ex = childAs<LmsExerciseActivity>(&course, 0);
    ASSERT_TRUE(ex);

    const QString path = QString("\"%1\"").arg(b.path("00_ex"));
    // The indexes in the messages count from 1. Template 2 is a string and template 3 has no
    // _type. Question 2 has uid -1, question 3 is the number 7, question 4 has no _uid and
    // question 5 has no _type. Entries that are not objects are logged at debug level; invalid
    // objects are warnings.
    EXPECT_TRUE(log.has(QtDebugMsg, "template description is not an object (2) " + path)) << log.all().toStdString();
    EXPECT_TRUE(log.has(QtWarningMsg, "invalid template description (3) " + path));
    EXPECT_TRUE(log.has(QtWarningMsg, "invalid question description (2) " + path));
    EXPECT_TRUE(log.has(QtDebugMsg, "question description is not an object (3) " + path));
    EXPECT_TRUE(log.has(QtWarningMsg, "invalid question description (4) " + path));
    EXPECT_TRUE(log.has(QtWarningMsg, "invalid question description (5) " + path));

    // Templates: one per type, the later one wins; they keep the default difficulty.
    ASSERT_EQ(ex->templates().size(), 2);
    const LmsQuestion* tmpl = ex->templates().get("Imitation");
    // The later Imitation template replaces the first, so tempo is 110 (held as a double) and its
    // tag list replaces "t1, t2".
    EXPECT_EQ(tmpl->attribute("tempo"), QVariant(110.0));
    EXPECT_EQ(tmpl->tags(), (QStringList{"t1", "t3"}));
    EXPECT_EQ(tmpl->difficulty(), 5);
    EXPECT_EQ(tmpl->uid(), -1);
    EXPECT_EQ(tmpl->owner(), ex);

    // Questions: invalid ones skipped, uids renumbered in entry order, difficulty 0 when absent.
    ASSERT_EQ(ex->questions().size(), 2);
    const LmsQuestion* q0 = ex->questions().at(0);
    const LmsQuestion* q1 = ex->questions().at(1);
    // The surviving entries had uids 0 and 9, and they become 0 and 1.
    EXPECT_EQ(q0->uid(), 0);
    EXPECT_EQ(q1->uid(), 1);
    EXPECT_EQ(q0->difficulty(), 3);
    EXPECT_EQ(q1->difficulty(), 0);
    EXPECT_EQ(q0->tags(), (QStringList{"a", "b"}));
    EXPECT_EQ(q1->tags(), (QStringList{"t1", "t3"})); // from the template
    EXPECT_FALSE(q1->hasOwnTags());
    // attributes() holds only a question's own keys, so q0 keeps just score, with underscore keys
    // left out. attribute() also falls back to the template, which is how q1 gets tempo 110.
    EXPECT_EQ(q0->attributes().keys(), QStringList{"score"});
    EXPECT_EQ(q1->attribute("nested"), (QVariantMap{{"x", QVariantList{1, 2}}}));
    EXPECT_EQ(q1->attribute("tempo"), QVariant(110.0));
}

TEST(LmsLoader, AssociationsAreResolvedWithinTheModule)
{
    CourseBuilder b;
    b.module("00_grade", "Grade");
    b.module("00_grade/00_subject", "Subject");
    b.learning("00_grade/00_subject/00_intro", "Intro");
    b.exercise("00_grade/00_subject/01_source", "Source", R"("questions": [ { "_type": "Q", "_uid": 0 } ])");
    // A path names a sibling in the same module by display name, with spaces around it trimmed,
    // and "." names the quiz itself. A blank path is invalid and an array entry is skipped.
    b.exercise("00_grade/00_subject/02_quiz", "Quiz", R"("associations": [
            { "path": "." },
            { "path": " Source ", "uid": 3, "type": "Q", "tags": "a, b", "difficulty": 0, "count": 4 },
            { "path": "Intro" },
            { "path": "Nowhere" },
            { "path": "   " },
            [ "not", "an", "object" ],
            { "path": "Source", "tags": ["x", " y"] }
        ])",
               "test_activity");
    LmsCourse course;
    MessageCapture log;
    ASSERT_EQ(course.load(b.root(), false), 0) << log.all().toStdString();
    auto* quiz = qobject_cast<LmsQuestionActivity*>(course.findElement("Grade/Subject/Quiz"));
    auto* source = qobject_cast<LmsQuestionActivity*>(course.findElement("Grade/Subject/Source"));
    ASSERT_TRUE(quiz && source);

    const QString path = QString("\"%1\"").arg(b.path("00_grade/00_subject/02_quiz"));
    EXPECT_TRUE(log.has(QtWarningMsg, "invalid association description (5) " + path)) << log.all().toStdString();
    EXPECT_TRUE(log.has(QtDebugMsg, "association is not an object (6) " + path));

    const LmsAssociationList& list = quiz->associations();
    // Five of the seven entries remain once the blank path and the array are dropped.
    ASSERT_EQ(list.size(), 5);
    EXPECT_EQ(list.at(0)->source(), quiz);
    EXPECT_EQ(list.at(1)->source(), source);
    // Intro and Nowhere keep their entries, but with a null source.
    EXPECT_EQ(list.at(2)->source(), nullptr); // a learning page holds no questions
    EXPECT_EQ(list.at(3)->source(), nullptr);
    EXPECT_EQ(list.at(4)->source(), source);

    const LmsQuestionFilter* f = list.at(1)->filter();
    EXPECT_EQ(f->uid(), 3);
    EXPECT_EQ(f->type(), "Q");
    EXPECT_EQ(f->tags(), (QStringList{"a", "b"}));
    EXPECT_EQ(f->difficulty(), 0);
    // The requested count of 4 reads back as 1 here.
    EXPECT_EQ(f->count(), 1);
    const LmsQuestionFilter* defaults = list.at(0)->filter();
    EXPECT_EQ(defaults->uid(), -1);
    // Defaults are uid -1, difficulty 5, count 0 and no tags. Tags given as an array are trimmed
    // the same way as tags given as a string.
    EXPECT_EQ(defaults->difficulty(), 5);
    EXPECT_EQ(defaults->count(), 0);
    EXPECT_TRUE(defaults->tags().isEmpty());
    EXPECT_EQ(list.at(4)->filter()->tags(), (QStringList{"x", "y"}));
}

TEST(LmsLoader, IntroGraphicStoredForm)
{
    CourseBuilder b;
    b.file("common/pictures/b.png", "png");
    b.file("00_ex/img/c.png", "png");
    b.exercise("00_ex", "Ex", QString(), "exercise_activity");
    const QString activity = b.path("00_ex");
    struct Case {
        QString value;
        QString stored;
    };
    // Paths under the course's common directory become "common:" plus the rest, after ".." is
    // resolved. Paths under the activity become relative to it, and other absolute paths become
    // relative to the activity using "..". Relative values and the empty value are stored
    // unchanged.
    const Case cases[] = {
        {"common:pictures/a.png", "common:pictures/a.png"},
        {b.path("common/pictures/b.png"), "common:pictures/b.png"},
        {b.path("common/../common/pictures/b.png"), "common:pictures/b.png"},
        {b.path("00_ex/img/c.png"), "img/c.png"},
        {b.path("elsewhere.png"), "../elsewhere.png"},
        {"relative/d.png", "relative/d.png"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(introGraphicStoredForm(c.value, b.root(), activity), c.stored) << c.value.toStdString();

    // Without a common directory an absolute path is made relative to the activity.
    CourseBuilder plain;
    EXPECT_EQ(introGraphicStoredForm(plain.path("00_ex/x.png"), plain.root(), plain.path("00_ex")), "x.png");

    // Through the loader.
    b.exercise("00_ex", "Ex", QString(),
               QString("exercise_activity\", \"introText\": \"Listen\", \"introGraphic\": \"%1").arg(b.path("common/pictures/b.png")));
    LmsCourse course;
    MessageCapture log;
    ASSERT_EQ(course.load(b.root(), false), 0) << log.all().toStdString();
    auto* ex = childAs<LmsExerciseActivity>(&course, 0);
    ASSERT_TRUE(ex);
    EXPECT_EQ(ex->getIntroText(), "Listen");
    EXPECT_EQ(ex->getIntroGraphic(), "common:pictures/b.png");
}

// Expands to a main that creates a QCoreApplication before running the tests.
LMS_TEST_MAIN()
