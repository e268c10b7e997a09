// The arithmetic of practice selection, apart from the facade so that it can be checked
// directly: practice item names, progress, the activities worth practising, the variant weights
// and the weighted draw of question variants.
#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

class LmsExerciseActivity;
class LmsQuestionActivity;

namespace practice {

// The fixed practice groups and their items in display order.
const QStringList& groupNames();
const QStringList& fixedItemNames(const QString& group);

// "Exercise: Beat Tapping 2" → "Beat Tapping"; "Rhythm Sight Tapping" → "Rhythm Tapping".
QString itemName(const QString& activityName);

// The own tags of each question of `activity` (one empty tag for a question without own tags),
// each distinct tag once, in first-met order.
QStringList distinctTags(const LmsQuestionActivity* activity);

// Mean of the averages of the activities' distinct variants (absent ones count 0); false when
// the activities have no variant at all.
bool itemProgress(const QList<LmsExerciseActivity*>& activities, const QMap<QString, double>& averages,
                  double& progress);

struct EligibleActivity {
    LmsExerciseActivity* activity = nullptr;
    QMap<QString, double> tagOutcomes; // tag → average outcome of the variant, ordered by tag
};

// The activities of one item worth practising: every unlocked one up to and including the first
// whose mean variant outcome is below 0.85. `isLocked` tells whether an activity's subject is
// locked.
QList<EligibleActivity> eligibleActivities(const QList<LmsExerciseActivity*>& activities,
                                           const QMap<QString, double>& averages,
                                           const std::function<bool(const LmsExerciseActivity*)>& isLocked);

// The draw weight of a variant with average outcome `outcome`; false when the variant is
// skipped. `last`: the variant's activity is the final eligible one.
bool variantWeight(double outcome, bool last, double& weight);

struct VariantEntry {
    LmsExerciseActivity* activity = nullptr;
    QString tag;
    double weight = 0.0;
    int chosen = 0;
};
// Variant text → entry, ordered by variant text.
using VariantWeightMap = QMap<QString, VariantEntry>;

VariantWeightMap variantWeights(const QList<EligibleActivity>& eligible);

// How many questions the `index`-th of `selectedCount` items gets out of `count` (at least one
// each; the last takes the remainder).
int questionShare(int count, int selectedCount, int index);

struct DrawServices {
    // Questions of the entry's activity that a practice filter for the entry's tag matches.
    std::function<int(const VariantEntry&)> matches;
    // The next value 0 … 32767 of the question selection's generator.
    std::function<int()> random;
};

// Draws `questionsToSelect` variants by weight, in passes: within a pass a variant is not drawn
// twice in a row and leaves the pass once drawn as often as it has questions or 30 % of
// `questionsToSelect`. Returns the chosen entries in draw order (fewer after 999 passes).
QList<VariantEntry> drawVariants(const VariantWeightMap& weights, int questionsToSelect, const DrawServices& services);

// A variant's name for the learner, from its tag: intervals by name ("m3" → "minor thirds"),
// meters as time ("3/4" → "3/4 time"), other tags as words ("natural_minor" → "natural
// minor"). An untagged question's variant takes `untagged` (the exercise's name).
QString variantLabel(const QString& tag, const QString& untagged);

// A variant behind a recommended item, with the learner's average outcome on it.
struct WeakVariant {
    QString variant;      // the variant text
    QString label;        // its name for the learner (variantLabel)
    QString context;      // where it lives (the grade), to tell equal labels apart
    double average = 0.0; // 0 … 1
    int percent() const;  // the average in whole percent, rounded, 0 … 100
    QString text() const; // "minor thirds: 40 %"
};

// The `limit` weakest of `candidates`: lowest average first, equal averages by label and then
// by variant text. Labels that would show twice get their context: "major (Grade 2)".
QList<WeakVariant> weakestVariants(QList<WeakVariant> candidates, int limit);

} // namespace practice
