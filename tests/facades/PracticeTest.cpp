// Practice selection: the catalogue, the eligible activities and weights, the weighted draw,
// prepared runs and the practice statistics.
#include "FacadeTestSupport.h"

#include "facades/PracticeSelection.h"
#include "facades/QmlFacadePractice.h"
#include "facades/QmlFacadeQuestionContext.h"
#include "lms/LmsQuestion.h"

#include <QSignalSpy>

using namespace facadetest;

namespace {

// Yields null when the element is not an LmsExerciseActivity, since qobject_cast checks the type.
LmsExerciseActivity* exercise(const QString& path)
{
    return qobject_cast<LmsExerciseActivity*>(element(path));
}

QStringList itemNames(const PracticeGroup* group)
{
    QStringList names;
    for (const PracticeItem* item : group->items())
        names << item->name();
    return names;
}

QStringList groupNames(const QmlFacadePractice& practice)
{
    QStringList names;
    for (const PracticeGroup* group : practice.groups())
        names << group->name();
    return names;
}

PracticeItem* practiceItem(const QmlFacadePractice& practice, const QString& group, const QString& name)
{
    // Null when the group does not exist, so a lookup in a missing group fails at the check and
    // not here.
    PracticeGroup* g = practice.group(group);
    return g ? g->item(name) : nullptr;
}

// Practice facades live as long as the process in the program; the tests keep theirs too.
QmlFacadePractice& newPractice()
{
    return *new QmlFacadePractice;
}

class Practice : public FacadeTest {};

// The cases show that the "Exercise:" prefix is dropped however many spaces follow it, but only
// when it is capitalised. A trailing single digit is dropped, while "12" is kept. Aliases map
// "Rhythm Sight Tapping" to "Rhythm Tapping" and "Harmonic Interval Recognition" to "Harmonic
// Intervals".
TEST(PracticeSelection, ItemNames)
{
    const char* const cases[][2] = {
        {"Exercise: Beat Tapping 2", "Beat Tapping"},
        {"Exercise:   Beat Tapping", "Beat Tapping"},
        {"Beat Tapping 12", "Beat Tapping 12"},
        {"Exercise: Rhythm Sight Tapping 1", "Rhythm Tapping"},
        {"Rhythm Sight Tapping 2", "Rhythm Tapping"},
        {"Harmonic Interval Recognition", "Harmonic Intervals"},
        {"exercise: Beat Tapping 2", "exercise: Beat Tapping"},
        {"Pitch Comparison", "Pitch Comparison"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(practice::itemName(c[0]), QString(c[1])) << c[0];
}

// The weight is 1 minus the outcome, for example 0.4 gives 0.6. For a variant that is not the
// last, 0.97 and 1.0 are not used and give weight 0, while 0.95 is still used with 0.05. A last
// variant is always used, with a weight of at least 0.01, so 1.0 gives 0.01.
TEST(PracticeSelection, Weights)
{
    struct Case {
        double outcome;
        bool last;
        bool used;
        double weight;
    };
    const Case cases[] = {
        {0.0, false, true, 1.0},
        {0.4, false, true, 0.6},
        {0.4, true, true, 0.6},
        {0.95, false, true, 0.05},
        {0.97, false, false, 0.0},
        {0.97, true, true, 0.03},
        {0.99, true, true, 0.01},
        {1.0, false, false, 0.0},
        {1.0, true, true, 0.01},
    };
    for (const Case& c : cases) {
        // Starts at -1 so the check proves the function wrote the weight even in the cases where
        // it returns false.
        double weight = -1.0;
        EXPECT_EQ(practice::variantWeight(c.outcome, c.last, weight), c.used) << c.outcome << " " << c.last;
        EXPECT_NEAR(weight, c.weight, 1e-12) << c.outcome << " " << c.last;
    }
}

TEST(PracticeSelection, QuestionShares)
{
    // Ten questions over three items give 3, 3 and 4, the last item taking the remainder. Every
    // item gets at least one even when there are fewer questions than items, and no items get 0.
    EXPECT_EQ(practice::questionShare(10, 3, 0), 3);
    EXPECT_EQ(practice::questionShare(10, 3, 1), 3);
    EXPECT_EQ(practice::questionShare(10, 3, 2), 4);
    EXPECT_EQ(practice::questionShare(2, 3, 0), 1); // at least one each
    EXPECT_EQ(practice::questionShare(2, 3, 2), 1);
    EXPECT_EQ(practice::questionShare(5, 1, 0), 5);
    EXPECT_EQ(practice::questionShare(5, 0, 0), 0);
}

// Draws answer from a script of generator values, repeated.
practice::DrawServices scripted(QList<int> values, int matches)
{
    // The position is shared through a pointer because std::function copies the lambda; the modulo
    // makes the script start over at its end.
    auto at = std::make_shared<int>(0);
    practice::DrawServices services;
    services.random = [values, at] { return values.at((*at)++ % values.size()); };
    // Every entry reports the same number of matching questions, so only the script and the
    // weights decide the draw.
    services.matches = [matches](const practice::VariantEntry&) { return matches; };
    return services;
}

QString drawn(const QList<practice::VariantEntry>& picks)
{
    QString s;
    for (const auto& p : picks)
        s += p.tag;
    return s;
}

TEST(PracticeSelection, DrawPassesAndThresholds)
{
    practice::VariantWeightMap two;
    // The two entries differ only in their tag, so the script alone decides which one comes up.
    two.insert("x@A", practice::VariantEntry{nullptr, "A", 1.0, 0});
    two.insert("x@B", practice::VariantEntry{nullptr, "B", 1.0, 0});
    // 0 draws A, 32000 draws B: the script alternates them, across passes too.
    {
        // 10 questions: a variant leaves the pass after 3 choices (30 %), which ends the pass.
        LogCapture log;
        EXPECT_EQ(drawn(practice::drawVariants(two, 10, scripted({0, 32000}, 10))), "ABABABABAB");
        EXPECT_EQ(log.count("reached threshold for x@A (chosen=3; matches=10; questionsToSelect=10)"), 1) << log.dump();
        EXPECT_EQ(log.count("reached threshold for x@B (chosen=3; matches=10; questionsToSelect=10)"), 1);
        // The one-variant case below shows that this line is logged once per pass, so the ten
        // picks here take two passes.
        EXPECT_EQ(log.count("ran out of entropy"), 2);
    }
    {
        // 4 questions: the second choice reaches 1.2, the first does not.
        LogCapture log;
        EXPECT_EQ(drawn(practice::drawVariants(two, 4, scripted({0, 32000}, 10))), "ABAB");
        EXPECT_EQ(log.count("reached threshold for x@A (chosen=2; matches=10; questionsToSelect=4)"), 1) << log.dump();
        EXPECT_EQ(log.count("reached threshold"), 1);
    }
    {
        // A variant with a single question leaves after its first choice: one question a pass.
        LogCapture log;
        EXPECT_EQ(drawn(practice::drawVariants(two, 4, scripted({0, 32000}, 1))), "ABAB");
        EXPECT_EQ(log.count("ran out of entropy"), 4);
    }
    {
        // A repeat of the last choice is ignored, not added.
        LogCapture log;
        // The second 0 draws A again right after A; the draw ignores it, so the next pick is B and
        // the total still reaches 10.
        const QString picks = drawn(practice::drawVariants(two, 10, scripted({0, 0, 32000}, 10)));
        EXPECT_EQ(picks.left(2), "AB");
        EXPECT_EQ(picks.size(), 10);
        EXPECT_TRUE(log.has(" ignoring duplicate (x@A)")) << log.dump();
    }
    {
        // One variant: one question per pass, so five passes for five questions.
        practice::VariantWeightMap one;
        one.insert("x@A", practice::VariantEntry{nullptr, "A", 0.5, 0});
        LogCapture log;
        EXPECT_EQ(drawn(practice::drawVariants(one, 5, scripted({100, 20000}, 10))), "AAAAA");
        EXPECT_EQ(log.count("ran out of entropy"), 5);
    }
    {
        // Nothing drawable (the top of the range chooses nothing): the passes run out.
        practice::VariantWeightMap one;
        one.insert("x@A", practice::VariantEntry{nullptr, "A", 1.0, 0});
        LogCapture log;
        // The value 32767 picks no entry, so no pass adds anything. The draw stops after 999
        // passes, when its iteration limit is reached, and returns nothing.
        EXPECT_TRUE(practice::drawVariants(one, 3, scripted({32767}, 10)).isEmpty());
        EXPECT_TRUE(log.has(" exceeded max iterations.  breaking out...")) << log.dump();
        EXPECT_EQ(log.count("ran out of entropy"), 999);
    }
}

TEST_F(Practice, EligibleActivities)
{
    const QList<LmsExerciseActivity*> beat{exercise("grade_1/rhythm/beat_tapping"), exercise("grade_2/rhythm/beat_tapping"),
                                           exercise("grade_3/rhythm/beat_tapping"), exercise("grade_4/rhythm/beat_tapping")};
    // The predicate answers whether an activity is locked; this one reports none as locked.
    const auto unlocked = [](const LmsExerciseActivity*) { return false; };
    auto averages = [](double a, double b, double c, double d) {
        // Keys are "path@tag". grade_1 has two tags, steady and accent, and both get the same
        // average a.
        return QMap<QString, double>{{"grade_1/rhythm/beat_tapping@steady", a}, {"grade_1/rhythm/beat_tapping@accent", a}, {"grade_2/rhythm/beat_tapping@steady", b}, {"grade_3/rhythm/beat_tapping@steady", c}, {"grade_4/rhythm/beat_tapping@steady", d}};
    };
    struct Case {
        QMap<QString, double> averages;
        int expected;
    };
    // The list runs in grade order up to and including the first activity below 0.85. For example,
    // 0.9, 0.95 and 0.8 stop at grade_3, which gives 3; 0.1 stops at grade_1. An activity that was
    // never answered counts as below the limit, so it ends the list at once.
    const Case cases[] = {
        {averages(0.9, 0.95, 0.8, 0.6), 3},
        {averages(0.85, 0.85, 0.85, 0.85), 4}, // exactly 0.85 does not end the list
        {averages(1.0, 0.9, 0.86, 0.99), 4},
        {averages(0.1, 1.0, 1.0, 1.0), 1},
        {{}, 1}, // never answered
    };
    for (const Case& c : cases)
        EXPECT_EQ(practice::eligibleActivities(beat, c.averages, unlocked).size(), c.expected);

    // The per-tag outcomes, ordered by tag; a locked subject's activity is passed over.
    const auto lockedFirst = [&](const LmsExerciseActivity* a) { return a == beat[0]; };
    // grade_1 is locked and passed over; grade_2's 0.5 then ends the list, so the single eligible
    // activity is beat[1].
    const auto eligible = practice::eligibleActivities(beat, averages(0.9, 0.5, 0, 0), lockedFirst);
    ASSERT_EQ(eligible.size(), 1);
    EXPECT_EQ(eligible[0].activity, beat[1]);
    const auto first = practice::eligibleActivities(beat, averages(0.5, 0, 0, 0), unlocked);
    ASSERT_EQ(first.size(), 1);
    // Keys in a QMap come back sorted, so "accent" comes before "steady".
    EXPECT_EQ(first[0].tagOutcomes.keys(), (QStringList{"accent", "steady"}));

    // Variant weights: earlier activities' mastered variants are skipped, the last one keeps them.
    QMap<QString, double> mixed = averages(0.97, 0.97, 0.4, 0);
    mixed["grade_1/rhythm/beat_tapping@accent"] = 0.75;
    const auto weights = practice::variantWeights(practice::eligibleActivities(beat, mixed, unlocked));
    EXPECT_EQ(weights.keys(), (QStringList{"grade_1/rhythm/beat_tapping@accent", "grade_3/rhythm/beat_tapping@steady"}));
    EXPECT_NEAR(weights.value("grade_3/rhythm/beat_tapping@steady").weight, 0.6, 1e-12);
}

TEST_F(Practice, CatalogueArrangement)
{
    QmlFacadePractice& practice = newPractice();
    QSignalSpy model(&practice, &QmlFacadePractice::modelChanged);
    QSignalSpy stats(&practice, &QmlFacadePractice::statsChanged);
    // One load emits exactly one modelChanged and one statsChanged.
    practice.load();
    EXPECT_EQ(model.count(), 1);
    EXPECT_EQ(stats.count(), 1);
    // Subjects in course order, then the fixed groups the course lacks.
    EXPECT_EQ(groupNames(practice), (QStringList{"Rhythm", "Melody", "Ear Games", "Harmony"}));
    // Fixed lists order the items and drop the ones they do not name ("Syncopation"); aliases
    // gather "Rhythm Sight Tapping" into "Rhythm Tapping" from both grades.
    EXPECT_EQ(itemNames(practice.group("Rhythm")), (QStringList{"Beat Tapping", "Rhythm Tapping"}));
    EXPECT_EQ(itemNames(practice.group("Melody")), (QStringList{"Pitch Comparison"}));
    EXPECT_EQ(itemNames(practice.group("Ear Games")), (QStringList{"Echo Game"}));
    // Harmony is listed as a fixed group even though no item in the course belongs to it.
    EXPECT_TRUE(practice.group("Harmony")->items().isEmpty());
    // Beat Tapping gathers the exercises of all four grades under one item.
    EXPECT_EQ(practiceItem(practice, "Rhythm", "Beat Tapping")->activities().size(), 4);
    EXPECT_EQ(practiceItem(practice, "Rhythm", "Rhythm Tapping")->activities(),
              (QList<LmsExerciseActivity*>{exercise("grade_1/rhythm/sight_tapping"), exercise("grade_2/rhythm/sight_tapping")}));

    // The models: one row per group with its item model.
    PracticeGroupModel* groups = practice.model();
    ASSERT_EQ(groups->length(), 4);
    EXPECT_EQ(groups->get(0).value("groupName").toString(), "Rhythm");
    // The item model travels inside the QVariant as a pointer, which is taken out with
    // value<PracticeItemModel*>().
    auto* rhythm = groups->get(0).value("itemModel").value<PracticeItemModel*>();
    ASSERT_NE(rhythm, nullptr);
    EXPECT_EQ(rhythm->length(), 2);
    const QVariantMap row = rhythm->get(0);
    // Role names come back in sorted key order because get() returns a QMap.
    EXPECT_EQ(row.keys(), (QStringList{"itemExplanation", "itemLocked", "itemName", "itemProgress", "itemSelected",
                                       "itemWeakVariants"}));
    EXPECT_EQ(row.value("itemName").toString(), "Beat Tapping");
    EXPECT_EQ(row.value("itemProgress").toDouble(), 0.0);
    EXPECT_EQ(groups->get(3).value("itemModel").value<PracticeItemModel*>()->length(), 0);

    // Reloading builds a new catalogue; the previous models stay usable while the UI rebinds.
    practice.load();
    // The rhythm pointer comes from the first load and must still answer after the second,
    // including a write.
    EXPECT_EQ(rhythm->get(0).value("itemName").toString(), "Beat Tapping");
    EXPECT_TRUE(rhythm->setData(rhythm->index(0, 0), true, PracticeItemModel::ItemSelectedRole));
}

TEST_F(Practice, TargetGradeStopsTheCatalogue)
{
    QmlFacadePractice& practice = newPractice();
    LogCapture log;
    // The two exercises after Grade 2, Beat Tapping 3 and 4, each log the stop line.
    practice.load("Grade 2");
    // The later grades' exercises (Beat Tapping 3 and 4) are left out, each with a line.
    EXPECT_EQ(log.count("target grade reached, stopping."), 2) << log.dump();
    EXPECT_EQ(practiceItem(practice, "Rhythm", "Beat Tapping")->activities().size(), 2);
    EXPECT_EQ(practiceItem(practice, "Rhythm", "Beat Tapping")->grade(), "Grade 2");
    // A grade name that is never reached does not stop the catalogue, so all four activities come
    // back.
    practice.load("No Such Grade");
    EXPECT_EQ(practiceItem(practice, "Rhythm", "Beat Tapping")->activities().size(), 4);
}

TEST_F(Practice, LocksComeFromTheFirstSubject)
{
    QmlFacadePractice& practice = newPractice();
    // After the reset only the first grade is open.
    practice.load();
    EXPECT_FALSE(practiceItem(practice, "Rhythm", "Beat Tapping")->locked());
    EXPECT_TRUE(practiceItem(practice, "Ear Games", "Echo Game")->locked());

    // Locked first subject, open later one: locked. Open first subject, locked later ones: open.
    setState("grade_1/rhythm", StateLocked);
    setState("grade_2/rhythm", StateUnlocked);
    practice.load();
    EXPECT_TRUE(practiceItem(practice, "Rhythm", "Beat Tapping")->locked());
    EXPECT_FALSE(practiceItem(practice, "Melody", "Pitch Comparison")->locked());
    // The item models report the same locks as the item objects, here Melody in group row 1 and
    // Rhythm in row 0.
    PracticeItemModel* melody = practice.model()->get(1).value("itemModel").value<PracticeItemModel*>();
    EXPECT_EQ(melody->get(0).value("itemLocked").toBool(), false);
    PracticeItemModel* rhythm = practice.model()->get(0).value("itemModel").value<PracticeItemModel*>();
    EXPECT_EQ(rhythm->get(0).value("itemLocked").toBool(), true);
}

TEST_F(Practice, ProgressAndRecommendations)
{
    // Pitch Comparison has the variants "up" and "down": averages 1.0 and 0.5 give 0.75.
    addAnswers("grade_1/melody/pitch_comparison@up", {1.0, 1.0, 1.0});
    addAnswers("grade_1/melody/pitch_comparison@down", {0.5, 0.5, 0.5});
    addAnswers("grade_2/ear_games/echo@", {0.0, 0.0, 0.0}); // weak, but its subject is locked
    QmlFacadePractice& practice = newPractice();
    // With false as the third argument nothing is preset; the plain load() further down does
    // preset.
    practice.load(QString(), 10, false);
    PracticeItem* pitch = practiceItem(practice, "Melody", "Pitch Comparison");
    EXPECT_DOUBLE_EQ(pitch->progress(), 0.75);
    EXPECT_DOUBLE_EQ(practiceItem(practice, "Rhythm", "Beat Tapping")->progress(), 0.0);
    EXPECT_FALSE(pitch->selected()) << "no preset without selectRecommended";

    // With recommendations the weak variant's item is preset; only unlocked items are.
    practice.load();
    pitch = practiceItem(practice, "Melody", "Pitch Comparison");
    EXPECT_TRUE(pitch->selected());
    EXPECT_FALSE(practiceItem(practice, "Ear Games", "Echo Game")->selected());
}

TEST(PracticeSelection, VariantLabels)
{
    // Interval codes are case-sensitive (m3 and M3 differ) and become plural names, underscores
    // become spaces, and surrounding blanks are trimmed. An unknown code such as "mm3" stays as it
    // is.
    const char* const cases[][3] = {
        {"m3", "", "minor thirds"},
        {"M3", "", "major thirds"},
        {"P8", "", "octaves"},
        {"TT", "", "tritones"},
        {"3/4", "", "3/4 time"},
        {"natural_minor", "", "natural minor"},
        {"dominant_7th", "", "dominant 7th"},
        {"major", "", "major"},
        {" leaps ", "", "leaps"},
        {"", "Beat Tapping", "Beat Tapping"}, // an untagged question: the exercise's name
        {"mm3", "", "mm3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(practice::variantLabel(c[0], c[1]), QString(c[2])) << c[0];

    // Whole percent, rounded, within 0-100.
    const std::pair<double, int> percents[] = {{0.4, 40}, {0.555, 56}, {0.994, 99}, {0.996, 100}, {0.0, 0}, {1.2, 100}, {-0.1, 0}};
    for (const auto& [average, percent] : percents) {
        practice::WeakVariant v;
        v.label = "minor thirds";
        v.average = average;
        EXPECT_EQ(v.percent(), percent) << average;
        EXPECT_EQ(v.text(), QString("minor thirds: %1 %").arg(percent));
    }
}

TEST(PracticeSelection, WeakestVariantsComeFirst)
{
    // The context defaults to "Grade 1" and is shown only when two kept variants share a label.
    auto weak = [](const char* variant, const char* label, double average, const char* context = "Grade 1") {
        practice::WeakVariant v;
        v.variant = variant;
        v.label = label;
        v.context = context;
        v.average = average;
        return v;
    };
    auto texts = [](const QList<practice::WeakVariant>& list) {
        QStringList out;
        for (const auto& v : list)
            out << v.text();
        return out;
    };
    struct Case {
        const char* name;
        QList<practice::WeakVariant> candidates;
        QStringList expected;
    };
    // At most 3 variants are kept, weakest first, and equal averages are ordered by label. The
    // last case shows that the grade is added only when both equal labels survive the cut: g2's
    // "steady" at 90 % falls outside the top 3, so g1's keeps its plain name.
    const Case cases[] = {
        {"none", {}, {}},
        {"one", {weak("a@m3", "minor thirds", 0.4)}, {"minor thirds: 40 %"}},
        {"ordered, the strongest left out",
         {weak("a@M6", "major sixths", 0.9), weak("a@m3", "minor thirds", 0.4), weak("a@P5", "perfect fifths", 0.75),
          weak("a@M3", "major thirds", 0.55)},
         {"minor thirds: 40 %", "major thirds: 55 %", "perfect fifths: 75 %"}},
        {"ties by label", {weak("a@up", "up", 0.5), weak("a@down", "down", 0.5), weak("b@down", "level", 0.5)}, {"down: 50 %", "level: 50 %", "up: 50 %"}},
        {"equal labels get their grade",
         {weak("g1@steady", "steady", 0.6, "Grade 1"), weak("g2@steady", "steady", 0.3, "Grade 2"),
          weak("g1@accent", "accent", 0.5)},
         {"steady (Grade 2): 30 %", "accent: 50 %", "steady (Grade 1): 60 %"}},
        {"a label shown once keeps its name",
         {weak("g1@steady", "steady", 0.1), weak("a@1", "x", 0.2), weak("a@2", "y", 0.3), weak("g2@steady", "steady", 0.9, "Grade 2")},
         {"steady: 10 %", "x: 20 %", "y: 30 %"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(practice::weakestVariants(c.candidates, 3)), c.expected) << c.name;
}

// The explanation of each recommended item, as the page reads it from the item models.
QMap<QString, QStringList> explanations(const QmlFacadePractice& practice)
{
    QMap<QString, QStringList> out;
    PracticeGroupModel* groups = practice.model();
    for (int g = 0; g < groups->length(); ++g) {
        auto* items = groups->get(g).value("itemModel").value<PracticeItemModel*>();
        for (int i = 0; i < items->length(); ++i) {
            const QVariantMap row = items->get(i);
            QStringList texts;
            for (const QVariant& v : row.value("itemWeakVariants").toList())
                texts << v.toMap().value("text").toString();
            // The row's explanation has to be the joined texts of its weak variants; the map that
            // is returned keeps only the items that have one.
            EXPECT_EQ(row.value("itemExplanation").toString(), texts.join(", ")) << qPrintable(row.value("itemName").toString());
            if (!texts.isEmpty())
                out.insert(row.value("itemName").toString(), texts);
        }
    }
    return out;
}

TEST_F(Practice, RecommendedItemsAreExplainedByTheirWeakestVariants)
{
    struct Answers {
        const char* variant;
        QList<double> outcomes;
    };
    struct Case {
        const char* name;
        QList<Answers> answers;
        QMap<QString, QStringList> expected;
    };
    // In the third case the averages are: grade_1 steady 0.6, accent 0.2, grade_2 steady 0.45 and
    // grade_3 0.9. Ordered weakest first this gives accent 20, steady 45 and steady 60, and 0.9
    // falls outside the three. In the fourth, down averages 1.0 and 0.0 to 0.5 and ties with up,
    // so "down" comes first by name.
    const Case cases[] = {
        {"no data", {}, {}},
        {"one weak variant", {{"grade_1/melody/pitch_comparison@down", {0.4, 0.4, 0.4}}}, {{"Pitch Comparison", {"down: 40 %"}}}},
        {"several, weakest first, the strongest left out; equal names get their grade",
         {{"grade_1/rhythm/beat_tapping@steady", {0.5, 0.7}},
          {"grade_1/rhythm/beat_tapping@accent", {0.2}},
          {"grade_2/rhythm/beat_tapping@steady", {0.4, 0.5}},
          {"grade_3/rhythm/beat_tapping@steady", {0.9, 0.9, 0.9}}},
         {{"Beat Tapping", {"accent: 20 %", "steady (Grade 2): 45 %", "steady (Grade 1): 60 %"}}}},
        {"ties in name order; a mastered variant is not behind it",
         {{"grade_1/melody/pitch_comparison@up", {0.5, 0.5}},
          {"grade_1/melody/pitch_comparison@down", {1.0, 0.0}},
          {"grade_1/rhythm/beat_tapping@steady", {1.0, 1.0, 1.0}}},
         {{"Pitch Comparison", {"down: 50 %", "up: 50 %"}}}},
        {"a locked subject's item is not recommended", {{"grade_2/ear_games/echo@", {0.0}}}, {}},
    };
    for (const Case& c : cases) {
        // The learner is reset in each case because all cases run inside one test on the same
        // learner.
        resetLearner();
        // Every grade's rhythm is open; the ear games stay locked.
        for (const char* subject : {"grade_1/rhythm", "grade_2/rhythm", "grade_3/rhythm", "grade_4/rhythm"})
            setState(subject, StateUnlocked);
        for (const Answers& a : c.answers)
            addAnswers(a.variant, a.outcomes);
        QmlFacadePractice& practice = newPractice();
        practice.load();
        EXPECT_EQ(explanations(practice), c.expected) << c.name;
        // The item objects say the same; items that are not recommended explain nothing.
        for (const PracticeGroup* group : practice.groups())
            for (const PracticeItem* item : group->items()) {
                EXPECT_EQ(item->explanation(), c.expected.value(item->name()).join(", ")) << c.name;
                // Only selected items carry weak variants; items that are not recommended have an
                // empty list.
                if (!item->selected()) {
                    EXPECT_TRUE(item->weakVariants().isEmpty()) << c.name << " " << qPrintable(item->name());
                }
            }
    }
    // Without presetting the recommendations nothing is explained.
    resetLearner();
    addAnswers("grade_1/melody/pitch_comparison@down", {0.4, 0.4, 0.4});
    QmlFacadePractice& practice = newPractice();
    practice.load(QString(), 10, false);
    EXPECT_TRUE(explanations(practice).isEmpty());
    PracticeItem* pitch = practiceItem(practice, "Melody", "Pitch Comparison");
    // Group row 1 is Melody, and its row 0 is Pitch Comparison, so the test reads the same row the
    // page would show.
    const QVariantMap first = practice.model()->get(1).value("itemModel").value<PracticeItemModel*>()->get(0);
    EXPECT_EQ(first.value("itemName").toString(), "Pitch Comparison");
    EXPECT_TRUE(pitch->weakVariants().isEmpty());
    // With them each weak variant is a map the page can show piece by piece.
    practice.load();
    pitch = practiceItem(practice, "Melody", "Pitch Comparison");
    ASSERT_EQ(pitch->weakVariants().size(), 1);
    // Each weak variant is a map with the full variant key, its label, its whole percent and the
    // text built from them.
    const QVariantMap down = pitch->weakVariants().first().toMap();
    EXPECT_EQ(down.value("variant").toString(), "grade_1/melody/pitch_comparison@down");
    EXPECT_EQ(down.value("label").toString(), "down");
    EXPECT_EQ(down.value("percent").toInt(), 40);
    EXPECT_EQ(down.value("text").toString(), "down: 40 %");
}

TEST_F(Practice, ItemModelSelectsTheItem)
{
    QmlFacadePractice& practice = newPractice();
    practice.load(QString(), 10, false);
    auto* rhythm = practice.model()->get(0).value("itemModel").value<PracticeItemModel*>();
    PracticeItem* beat = practiceItem(practice, "Rhythm", "Beat Tapping");
    QSignalSpy selected(beat, &PracticeItem::selectedChanged);
    QSignalSpy rows(rhythm, &QAbstractItemModel::dataChanged);
    // A write through the model sets the item's selected flag and signals on the item. The row
    // keeps the value it was built with, and no dataChanged is emitted.
    EXPECT_TRUE(rhythm->setData(rhythm->index(0, 0), true, PracticeItemModel::ItemSelectedRole));
    EXPECT_TRUE(beat->selected());
    EXPECT_EQ(selected.count(), 1);
    EXPECT_EQ(rhythm->get(0).value("itemSelected").toBool(), false) << "the row keeps its built value";
    EXPECT_EQ(rows.count(), 0);
    // Only the selected role can be written; a write to the name is refused.
    EXPECT_FALSE(rhythm->setData(rhythm->index(0, 0), "x", PracticeItemModel::ItemNameRole));
    // Writing the same value still notifies.
    beat->setSelected(true);
    beat->setLocked(false);
    EXPECT_EQ(selected.count(), 2);
}

// The associations of a prepared run, as counts per source activity path.
QMap<QString, int> sources(const QmlFacadePractice& practice)
{
    QMap<QString, int> counts;
    for (const LmsQuestionAssociation* a : practice.pseudoActivity()->associations()) {
        // Each association must ask for exactly one question, so counting associations counts
        // questions.
        EXPECT_EQ(a->filter()->count(), 1);
        counts[getCleanPath(a->source())] += 1;
    }
    return counts;
}

TEST_F(Practice, PreparedRunsSplitTheQuestionsOverTheSelectedItems)
{
    QmlFacadePractice& practice = newPractice();
    practice.load(QString(), 10, false);
    // The practice run sits on a pseudo activity with the fixed path "#practice#", shown as a
    // Practice item.
    EXPECT_EQ(getCleanPath(practice.pseudoActivity()), "#practice#");
    EXPECT_EQ(practice.activity()->type(), QmlFacadeCourseItem::Practice);

    // No selection: no associations and an empty run.
    QSignalSpy activity(&practice, &QmlFacadePractice::activityChanged);
    // An empty selection still prepares, and returns true with an empty run, and announces the
    // activity.
    EXPECT_TRUE(practice.prepare(10, true));
    EXPECT_EQ(activity.count(), 1);
    EXPECT_TRUE(practice.pseudoActivity()->associations().all().isEmpty());
    EXPECT_EQ(practice.activity()->questionContext()->count(), 0);

    practiceItem(practice, "Rhythm", "Beat Tapping")->setSelected(true);
    practiceItem(practice, "Rhythm", "Rhythm Tapping")->setSelected(true);
    practiceItem(practice, "Melody", "Pitch Comparison")->setSelected(true);

    // 10 questions over three items: 3, 3 and 4. Only the first, unanswered activity of each
    // item is eligible (its average is below 0.85).
    ASSERT_TRUE(practice.prepare(10, false));
    const QMap<QString, int> ten = sources(practice);
    EXPECT_EQ(ten.value("grade_1/rhythm/beat_tapping"), 3);
    EXPECT_EQ(ten.value("grade_1/rhythm/sight_tapping"), 3);
    EXPECT_EQ(ten.value("grade_1/melody/pitch_comparison"), 4);
    EXPECT_EQ(practice.activity()->questionContext()->count(), 10);
    // Each association asks for one question carrying its variant's tag.
    for (const LmsQuestionAssociation* a : practice.pseudoActivity()->associations()) {
        if (a->source() == exercise("grade_1/melody/pitch_comparison")) {
            EXPECT_EQ(a->filter()->tags().size(), 1);
        }
    }

    // Fewer questions than items: one each.
    ASSERT_TRUE(practice.prepare(2, true));
    const QMap<QString, int> two = sources(practice);
    EXPECT_EQ(two.size(), 3);
    for (int n : two)
        EXPECT_EQ(n, 1);
    EXPECT_EQ(practice.activity()->questionContext()->count(), 3);
}

TEST_F(Practice, StaleSelectionIsSkipped)
{
    QmlFacadePractice& practice = newPractice();
    practice.load(QString(), 10, false);
    // The selection is set straight on the item, even though its subject is locked and the page
    // would not offer it.
    practiceItem(practice, "Ear Games", "Echo Game")->setSelected(true); // its subject is locked
    practiceItem(practice, "Melody", "Pitch Comparison")->setSelected(true);
    LogCapture log;
    ASSERT_TRUE(practice.prepare(4, true));
    EXPECT_TRUE(log.has("practice item Echo Game has no unlocked activity; skipping it")) << log.dump();
    const QMap<QString, int> run = sources(practice);
    EXPECT_EQ(run.keys(), QStringList{"grade_1/melody/pitch_comparison"});
    // 2 matches a share of 4 questions over both selected items. Echo's share is not passed on to
    // Pitch Comparison.
    EXPECT_EQ(run.value("grade_1/melody/pitch_comparison"), 2);
}

TEST_F(Practice, Statistics)
{
    QmlFacadePractice& practice = newPractice();
    practice.updateStats();
    // With nothing stored, the totals are 0, the date is null and the last points are -1.
    EXPECT_EQ(practice.totalSessions(), 0);
    EXPECT_EQ(practice.totalSkillPoints(), 0);
    EXPECT_TRUE(practice.lastPracticeDate().isNull());
    EXPECT_EQ(practice.lastPracticePoints(), -1);

    // Two of the three ratings are saved with the true flag, and that is the session count. The
    // expected 130 is the last rating saved, which is also the largest.
    ASSERT_EQ(db()->saveRating(userId(), 100, true), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveRating(userId(), 120, false), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveRating(userId(), 130, true), edufrmwk::RC_OK);
    ASSERT_EQ(db()->saveMark(userId(), "#practice#", 0.8, 7), edufrmwk::RC_OK);
    QSignalSpy stats(&practice, &QmlFacadePractice::statsChanged);
    practice.updateStats();
    EXPECT_EQ(stats.count(), 1);
    EXPECT_EQ(practice.totalSessions(), 2);
    EXPECT_EQ(practice.totalSkillPoints(), 130);
    // The mark was saved just now, so the last practice date is today and its points are the 7
    // stored with it.
    EXPECT_EQ(practice.lastPracticeDate(), QDate::currentDate());
    EXPECT_EQ(practice.lastPracticePoints(), 7);
}

} // namespace
