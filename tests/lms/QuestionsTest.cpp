/*
 * Tests the question model. LmsPlugins loads question and attribute type definitions from a plugin
 * directory into a registry reached through static calls. LmsQuestion holds a type, tags,
 * difficulty and attributes, and resolves missing values through its activity's template and the
 * type's declared defaults. LmsQuestionFilter decides which questions match, and LmsQuestionList
 * assigns uids, owns questions and selects them least recently used first. The Plugins fixture
 * loads a scratch directory before each test and clears the registry afterwards, so every test
 * starts from a known registry.
 */
#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"
#include "lms/LmsQuestion.h"

#include "LmsTestSupport.h"

#include <QSet>
#include <memory>

namespace {

// A plugin directory with one full question type, one broken one, an attribute type and noise.
class Plugins : public ::testing::Test {
protected:
    // The files follow the naming the tests expect. NameQuestion.json registers question type Name
    // and NameAttributeType.json registers attribute type Name. readme.json and notes.txt register
    // nothing.
    void SetUp() override
    {
        // note has no type and empty has an empty type, so neither counts as a declared attribute.
        // The defaults are deliberately mixed strings, booleans and missing values, to exercise
        // conversion.
        files.file("ImitationQuestion.json", R"({
            "_type": "Imitation",
            "tempo":   { "type": "Integer", "default": "90" },
            "countIn": { "type": "Boolean", "default": false },
            "score":   { "type": "Score", "default": "[ c d e ]" },
            "clef":    { "type": "Clef" },
            "note":    { "default": 3 },           // no type: not an attribute
            "empty":   { "type": "", "default": 1 }
        })");
        // Cut off mid-object, so this definition cannot be parsed.
        files.file("BrokenQuestion.json", "{ \"tempo\": { \"type\": \"Integer\" ");
        // Not valid data at all, yet the attribute type is still registered, so this file's
        // content plays no part in registration.
        files.file("IntervalAttributeType.json", "this is never read (");
        files.file("readme.json", "{}");
        files.file("notes.txt", "ImitationQuestion");
        LmsPlugins::load(files.root());
    }
    // The registry is static, so it must be emptied after each test for the next one to start
    // clean.
    void TearDown() override { LmsPlugins::clear(); }

    CourseBuilder files;
};

// Returns a new question owned by nobody. The caller must give it to a list, a template set or a
// smart pointer. Attributes are set in the order given.
LmsQuestion* makeQuestion(const QString& type, std::initializer_list<std::pair<QString, QVariant>> attrs = {})
{
    auto* q = new LmsQuestion;
    q->setType(type);
    for (const auto& a : attrs)
        q->setAttribute(a.first, a.second);
    return q;
}

} // namespace

TEST_F(Plugins, RegistryHoldsDeclaredAttributesOnly)
{
    EXPECT_EQ(LmsPlugins::questionTypes(), (QSet<QString>{"Imitation", "Broken"}));
    EXPECT_EQ(LmsPlugins::attributeTypes(), QSet<QString>{"Interval"});
    EXPECT_FALSE(LmsPlugins::definition("Interval").isValid());

    const QVariantMap defaults = LmsPlugins::defaults("Imitation");
    // Keys come back sorted because QVariantMap orders them. They include _type and leave out the
    // undeclared note and empty. Defaults stay as written here: tempo is still the string "90".
    EXPECT_EQ(defaults.keys(), (QStringList{"_type", "clef", "countIn", "score", "tempo"}));
    EXPECT_EQ(defaults.value("_type").toString(), "Imitation");
    EXPECT_EQ(defaults.value("tempo"), QVariant(QString("90")));
    // A key with no default is present but holds an invalid value.
    EXPECT_FALSE(defaults.value("clef").isValid()); // declared without a default
    EXPECT_TRUE(defaults.contains("clef"));
    EXPECT_EQ(LmsPlugins::attributeType("Imitation", "tempo"), "Integer");
    EXPECT_EQ(LmsPlugins::attributeType("Imitation", "note"), QString());
    EXPECT_FALSE(LmsPlugins::declares("Imitation", "note"));
    EXPECT_FALSE(LmsPlugins::declares("Imitation", "empty"));

    // An unreadable definition still registers its type, with nothing declared.
    EXPECT_TRUE(LmsPlugins::isQuestionType("Broken"));
    EXPECT_TRUE(LmsPlugins::defaults("Broken").isEmpty());
    EXPECT_TRUE(LmsPlugins::defaults("Unknown").isEmpty());

    // Loading again starts from an empty registry.
    LmsPlugins::load(files.path("missing"));
    EXPECT_TRUE(LmsPlugins::questionTypes().isEmpty());
}

// attributeMap takes the question's own value, then the template's, then the type default, and
// converts each to its declared type. For example, the template's "120" becomes int 120 and the
// own "true" becomes bool true.
TEST_F(Plugins, AttributeMapConvertsAndInheritsInOrder)
{
    LmsExerciseActivity activity("E", "00_e", nullptr);
    activity.templates().addTemplate(makeQuestion("Imitation", {{"tempo", "120"}, {"score", "[ g ]"}}));
    LmsQuestion* plain = activity.questions().addQuestion(makeQuestion("Imitation"));
    LmsQuestion* own = activity.questions().addQuestion(
        makeQuestion("Imitation", {{"tempo", 60.0}, {"countIn", "true"}, {"extra", 1}}));
    LmsQuestion* other = activity.questions().addQuestion(makeQuestion("Broken", {{"tempo", 5}}));

    const QVariantMap plainMap = plain->attributeMap();
    EXPECT_EQ(plainMap.keys(), (QStringList{"_type", "clef", "countIn", "score", "tempo"}));
    EXPECT_EQ(plainMap.value("tempo"), QVariant(120)); // template beats the type default
    EXPECT_EQ(plainMap.value("tempo").userType(), QMetaType::Int);
    EXPECT_EQ(plainMap.value("countIn"), QVariant(false));
    EXPECT_EQ(plainMap.value("score"), QVariant(QString("[ g ]")));

    const QVariantMap ownMap = own->attributeMap();
    EXPECT_EQ(ownMap.value("tempo"), QVariant(60)); // own value beats the template
    EXPECT_EQ(ownMap.value("countIn"), QVariant(true));
    // Undeclared attributes are left out of the map, though attribute() still returns them.
    EXPECT_FALSE(ownMap.contains("extra"));
    EXPECT_EQ(own->attribute("extra"), QVariant(1)); // still readable one by one

    // Without inheritance only own values count; a type without declarations maps to nothing.
    EXPECT_FALSE(plain->attribute("tempo", false).isValid());
    EXPECT_TRUE(other->attributeMap().isEmpty());

    // The template does not inherit from itself but does see the type defaults.
    const LmsQuestion* tmpl = activity.templates().get("Imitation");
    EXPECT_EQ(tmpl->uid(), -1);
    EXPECT_EQ(tmpl->attributeMap().value("tempo"), QVariant(120));
    EXPECT_EQ(tmpl->attributeMap().value("countIn"), QVariant(false));

    // A question nobody holds only knows its own values, not even the type defaults.
    std::unique_ptr<LmsQuestion> loose(makeQuestion("Imitation", {{"score", "x"}}));
    EXPECT_FALSE(loose->attribute("tempo").isValid());
    EXPECT_EQ(loose->attributeMap().value("score"), QVariant(QString("x")));
    EXPECT_EQ(loose->attributeMap().value("tempo"), QVariant(0));
}

// Tags are split on commas and trimmed, and empty parts are kept, so "c,,d" gives c, "" and d. Own
// tags replace the template's, and a type without a template inherits none.
TEST(LmsQuestion, TagsAreOwnOrInheritedFromTheTemplate)
{
    LmsExerciseActivity activity("E", "00_e", nullptr);
    auto* tmpl = makeQuestion("Imitation");
    tmpl->setTags(" a , b ");
    activity.templates().addTemplate(tmpl);
    LmsQuestion* inherits = activity.questions().addQuestion(makeQuestion("Imitation"));
    LmsQuestion* own = activity.questions().addQuestion(makeQuestion("Imitation"));
    own->setTags("c,,d");
    LmsQuestion* otherType = activity.questions().addQuestion(makeQuestion("Rhythm"));

    EXPECT_EQ(inherits->tags(), (QStringList{"a", "b"}));
    EXPECT_TRUE(inherits->tags(false).isEmpty());
    EXPECT_EQ(own->tags(), (QStringList{"c", "", "d"}));
    EXPECT_TRUE(otherType->tags().isEmpty());

    LmsQuestion empty;
    // Even a null string counts as own tags and yields a single empty tag.
    empty.setTags(QString());
    EXPECT_TRUE(empty.hasOwnTags());
    EXPECT_EQ(empty.tags(), QStringList{""});
}

// Repeating a setter with the same value must emit nothing. The expected list fixes exactly which
// setters emit which signal, and in what order.
TEST(LmsQuestion, SignalsFollowRealChanges)
{
    LmsQuestion q;
    QStringList events;
    QObject::connect(&q, &LmsQuestion::changed, [&] { events << "changed"; });
    QObject::connect(&q, &LmsQuestion::typeChanged, [&] { events << "type"; });
    q.setType("Imitation");
    q.setType("Imitation");
    q.setUid(-1);
    q.setDifficulty(5);
    q.setAttribute("a", 1);
    q.setAttribute("a", 1);
    q.setTags(QStringList{"x"});
    q.setTags(QStringList{"x"});
    EXPECT_EQ(events, (QStringList{"type", "changed", "changed", "changed", "changed"}));
}

TEST(LmsQuestionFilter, Matching)
{
    // Uids are handed out 0 to 4 in the order questions are added, which the uid cases below rely
    // on.
    LmsExerciseActivity activity("E", "00_e", nullptr);
    auto add = [&](const QString& type, const QString& tags, int difficulty) {
        LmsQuestion* q = activity.questions().addQuestion(makeQuestion(type));
        // A null tags text leaves the question without own tags, so q4 inherits the template's
        // a,b.
        if (!tags.isNull())
            q->setTags(tags);
        q->setDifficulty(difficulty);
        return q;
    };
    auto* tmpl = makeQuestion("Imitation");
    tmpl->setTags("a,b");
    activity.templates().addTemplate(tmpl);
    LmsQuestion* q0 = add("Imitation", "b,a,c", 5);
    LmsQuestion* q1 = add("Imitation", " a ", 5);
    LmsQuestion* q2 = add("Rhythm", "a,b", 2);
    LmsQuestion* q3 = add("Melody", QString(), 0);
    LmsQuestion* q4 = add("Imitation", QString(), 5); // inherits a,b from the template

    struct Case {
        const char* name;
        int uid;
        QString type;
        QString tags;
        int difficulty;
        QList<LmsQuestion*> expected;
    };
    // The cases pin down the matching rules. A uid of 0 or more decides alone, and difficulty must
    // match exactly unless it is 0. Every filter tag is required, filter tags are trimmed, and
    // they are compared case-sensitively against own tags only, which is why q4 fails "a , b".
    const Case cases[] = {
        {"uid wins over every other field", 3, "Imitation", "zzz", 9, {q3}},
        {"default difficulty is 5", -1, "", "", 5, {q0, q1, q4}},
        {"difficulty 0 accepts all", -1, "", "", 0, {q0, q1, q2, q3, q4}},
        {"type", -1, "Rhythm", "", 0, {q2}},
        {"tags trimmed, all required, own only", -1, "", "a , b", 0, {q0, q2}},
        {"single tag", -1, "", " a", 0, {q0, q1, q2}},
        {"blank tags text means no tags", -1, "", "  ", 0, {q0, q1, q2, q3, q4}},
        {"tags are case-sensitive", -1, "", "A", 0, {}},
        {"no such uid", 9, "", "", 0, {}},
    };
    for (const Case& c : cases) {
        LmsQuestionFilter f;
        f.setUid(c.uid);
        f.setType(c.type);
        f.setTags(c.tags);
        f.setDifficulty(c.difficulty);
        EXPECT_EQ(activity.questions().matching(&f), c.expected) << c.name;
        EXPECT_EQ(activity.questions().countMatching(&f), c.expected.size()) << c.name;
    }
    // A null filter matches nothing, and matches(nullptr) is false.
    EXPECT_TRUE(activity.questions().matching(nullptr).isEmpty());
    EXPECT_EQ(activity.questions().countMatching(nullptr), 0);
    LmsQuestionFilter f;
    EXPECT_FALSE(f.matches(nullptr));

    LmsQuestionFilter counted;
    counted.setCount(4);
    EXPECT_EQ(counted.count(), 4);
    // Any uid of 0 or more, including 0, forces the count to 1, since a uid names at most one
    // question.
    counted.setUid(3);
    EXPECT_EQ(counted.count(), 1);
    counted.setUid(0);
    EXPECT_EQ(counted.count(), 1);
}

TEST(LmsQuestionList, SelectionHandsOutLeastRecentlyUsedFirst)
{
    // Each round reseeds the random source, so ties are broken differently across the 20 rounds
    // while each round can be reproduced.
    for (int round = 0; round < 20; ++round) {
        LmsExerciseActivity activity("E", "00_e", nullptr);
        lmsReseedRandom(quint32(round));
        for (int i = 0; i < 5; ++i)
            activity.questions().addQuestion(makeQuestion("Imitation"));
        LmsQuestionFilter filter;
        filter.setDifficulty(0);
        filter.setCount(2);
        LmsQuestionList& list = activity.questions();

        // Each selection records a hand-out time for what it returns, and later selections prefer
        // questions handed out least recently.
        const QList<LmsQuestion*> first = list.select(&filter);
        ASSERT_EQ(first.size(), 2);
        EXPECT_NE(first[0], first[1]);
        for (LmsQuestion* q : first)
            EXPECT_TRUE(list.lastHandedOut(q).isValid());

        const QList<LmsQuestion*> second = list.select(&filter);
        ASSERT_EQ(second.size(), 2);
        EXPECT_NE(second[0], second[1]);
        for (LmsQuestion* q : second)
            EXPECT_FALSE(first.contains(q));

        QSet<LmsQuestion*> used;
        for (LmsQuestion* q : first + second)
            used.insert(q);
        // By the third selection, one of the five questions has never been used.
        const QList<LmsQuestion*> third = list.select(&filter);
        ASSERT_EQ(third.size(), 2);
        EXPECT_FALSE(used.contains(third[0])) << "the never-used question comes first";
        // Then the oldest hand-out: one of the first pair, even within the same millisecond.
        EXPECT_TRUE(first.contains(third[1]));
    }
}

TEST(LmsQuestionList, SelectionBreaksTiesAtRandomAndRespectsTheCount)
{
    QSet<int> firstPicks;
    // Forty seeds must give more than one first pick among four unused questions; otherwise ties
    // are not broken at random.
    for (int round = 0; round < 40; ++round) {
        LmsExerciseActivity activity("E", "00_e", nullptr);
        lmsReseedRandom(quint32(round * 7919));
        for (int i = 0; i < 4; ++i)
            activity.questions().addQuestion(makeQuestion("Imitation"));
        LmsQuestionFilter filter;
        filter.setCount(10); // more than there are
        const QList<LmsQuestion*> all = activity.questions().select(&filter);
        ASSERT_EQ(all.size(), 4);
        firstPicks.insert(all.first()->uid());
    }
    EXPECT_GT(firstPicks.size(), 1) << "ties among never-used questions are not broken at random";

    LmsExerciseActivity activity("E", "00_e", nullptr);
    activity.questions().addQuestion(makeQuestion("Imitation"));
    // The default count is 0, so nothing is selected and nothing is marked as handed out.
    LmsQuestionFilter none; // count 0
    EXPECT_TRUE(activity.questions().select(&none).isEmpty());
    EXPECT_TRUE(activity.questions().select(nullptr).isEmpty());
    EXPECT_FALSE(activity.questions().lastHandedOut(activity.questions().at(0)).isValid());
}

TEST(LmsQuestionList, UidsAndOwnership)
{
    LmsExerciseActivity a("A", "00_a", nullptr);
    LmsExerciseActivity b("B", "01_b", nullptr);
    // New questions get the next uid: 0, then 1.
    LmsQuestion* q0 = a.questions().addQuestion(makeQuestion("Imitation"));
    LmsQuestion* q1 = a.questions().addQuestion(makeQuestion("Imitation"));
    LmsQuestion* q7 = a.questions().addQuestion(makeQuestion("Imitation"));
    q7->setUid(7);
    EXPECT_EQ(q0->uid(), 0);
    EXPECT_EQ(q1->uid(), 1);
    EXPECT_EQ(a.questions().addQuestion(q1), q1); // already held: unchanged
    EXPECT_EQ(q1->uid(), 1);
    LmsQuestion* next = makeQuestion("Imitation");
    next->setUid(2);
    // The preset uid 2 is replaced by 8, one more than the highest held uid, 7, even though 2 is
    // free.
    a.questions().addQuestion(next);
    EXPECT_EQ(next->uid(), 8);
    EXPECT_EQ(next->owner(), &a);

    // Moving a question to another activity takes it out of the first one.
    b.questions().addQuestion(q7);
    EXPECT_EQ(q7->owner(), &b);
    EXPECT_EQ(q7->uid(), 0);
    EXPECT_EQ(a.questions().all(), (QList<LmsQuestion*>{q0, q1, next}));

    // A template replaces the earlier one of its type and leaves the question list.
    a.templates().addTemplate(q0);
    EXPECT_EQ(q0->uid(), -1);
    EXPECT_EQ(a.questions().size(), 2);
    bool replacedGone = false;
    QObject::connect(q0, &QObject::destroyed, [&] { replacedGone = true; });
    LmsQuestion* newer = makeQuestion("Imitation");
    // A second template of the same type deletes the earlier one, as the destroyed signal shows.
    a.templates().addTemplate(newer);
    EXPECT_TRUE(replacedGone);
    EXPECT_EQ(a.templates().get("Imitation"), newer);
    EXPECT_EQ(a.templates().size(), 1);

    // Deleting a held question leaves no dangling entry.
    delete q1;
    EXPECT_EQ(a.questions().all(), QList<LmsQuestion*>{next});
}

LMS_TEST_MAIN()
