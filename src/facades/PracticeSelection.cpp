/*
 * Selects practice questions for an exercise group and describes the learner's weakest parts. A
 * variant is an activity's clean path joined by '@' to one question tag, and per-variant averages
 * are looked up by that key. eligibleActivities() walks the activities in order, skipping locked
 * ones, and stops after the first whose average is below 0.85. variantWeights() turns the outcomes
 * into draw weights, and drawVariants() draws variants at random by weight until enough questions
 * are chosen. The remaining functions map activity names, tags and averages to the names, labels
 * and percentages shown.
 */
#include "facades/PracticeSelection.h"

#include "debug/Debugging.h"
#include "lms/LmsElement.h"
#include "lms/LmsQuestion.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

TW_LOG_CHANNEL("qml-practice");

namespace practice {

namespace {

// A question without tags yields a key that ends with the '@'.
QString variantText(const LmsElement* activity, const QString& tag)
{
    return getCleanPath(activity) + QLatin1Char('@') + tag;
}

} // namespace

const QStringList& groupNames()
{
    static const QStringList names{QStringLiteral("Rhythm"), QStringLiteral("Melody"), QStringLiteral("Harmony")};
    return names;
}

const QStringList& fixedItemNames(const QString& group)
{
    static const QMap<QString, QStringList> items{
        {QStringLiteral("Rhythm"),
         {QStringLiteral("Beat Tapping"), QStringLiteral("Note Tapping"), QStringLiteral("Rhythm Tapping"),
          QStringLiteral("Rhythm Imitation"), QStringLiteral("Meter Recognition")}},
        {QStringLiteral("Melody"),
         {QStringLiteral("Pitch Comparison"), QStringLiteral("Pitch Singing"), QStringLiteral("Motion Recognition"),
          QStringLiteral("Scale Recognition"), QStringLiteral("Scale Singing"), QStringLiteral("Interval Recognition"),
          QStringLiteral("Interval Singing"), QStringLiteral("Harmonic Intervals"), QStringLiteral("Sight Singing"),
          QStringLiteral("Melody Imitation")}},
        {QStringLiteral("Harmony"),
         {QStringLiteral("Arpeggio Singing"), QStringLiteral("Chord Recognition"),
          QStringLiteral("Inversion Recognition"), QStringLiteral("Cadence Recognition"),
          QStringLiteral("Chord Progressions")}},
    };
    static const QStringList none;
    const auto it = items.constFind(group);
    // An unknown group gets a static empty list, so the returned reference stays valid.
    return it == items.constEnd() ? none : it.value();
}

QString itemName(const QString& activityName)
{
    // "Exercise: Pitch Singing 2" becomes "Pitch Singing". Only a single trailing digit after
    // whitespace is stripped, so "Foo 12" keeps its number.
    static const QRegularExpression exercisePrefix(QStringLiteral("^Exercise:\\s+"));
    static const QRegularExpression numberSuffix(QStringLiteral("\\s+\\d$"));
    static const QMap<QString, QString> aliases{
        {QStringLiteral("Rhythm Sight Tapping"), QStringLiteral("Rhythm Tapping")},
        {QStringLiteral("Harmonic Interval Recognition"), QStringLiteral("Harmonic Intervals")},
    };
    QString name = activityName;
    name.remove(exercisePrefix);
    name.remove(numberSuffix);
    // Aliases apply after stripping; any other name is returned as it is.
    return aliases.value(name, name);
}

QStringList distinctTags(const LmsQuestionActivity* activity)
{
    QStringList tags;
    QSet<QString> seen;
    if (!activity)
        return tags;
    for (const LmsQuestion* question : activity->questions().all()) {
        QStringList own = question->tags(false);
        // An untagged question contributes the empty tag, so untagged questions form a variant of
        // their own.
        if (own.isEmpty())
            own.append(QString());
        for (const QString& tag : qAsConst(own)) {
            // Keeps first-seen order and skips duplicates.
            if (!seen.contains(tag)) {
                seen.insert(tag);
                tags.append(tag);
            }
        }
    }
    return tags;
}

bool itemProgress(const QList<LmsExerciseActivity*>& activities, const QMap<QString, double>& averages,
                  double& progress)
{
    // Checked once so the per-activity title lookups are skipped when debug logging is off.
    const bool verbose = debugWouldLog(LOG_DEBUG_LEVEL, tw_log_channel_);
    double sum = 0.0;
    int n = 0;
    for (const LmsExerciseActivity* activity : activities) {
        if (verbose)
            logDebug("    %s", qPrintable(getTitle(activity)));
        const QString prefix = getCleanPath(activity) + QLatin1Char('@');
        for (const QString& tag : distinctTags(activity)) {
            const QString variant = prefix + tag;
            if (verbose)
                logDebug("      %s", qPrintable(variant));
            // A variant with no recorded average counts as 0: averages 0.9 and none give a
            // progress of 0.45.
            sum += averages.value(variant, 0.0);
            ++n;
        }
    }
    // With no activities or no tags, progress is left untouched and false is returned.
    if (n == 0)
        return false;
    progress = sum / n;
    return true;
}

QList<EligibleActivity> eligibleActivities(const QList<LmsExerciseActivity*>& activities,
                                           const QMap<QString, double>& averages,
                                           const std::function<bool(const LmsExerciseActivity*)>& isLocked)
{
    QList<EligibleActivity> result;
    for (LmsExerciseActivity* activity : activities) {
        const QByteArray path = getCleanPath(activity).toUtf8();
        // A locked activity is skipped, but the walk goes on past it.
        if (isLocked(activity)) {
            logDebug("skipping locked %s", path.constData());
            continue;
        }
        EligibleActivity entry;
        entry.activity = activity;
        for (const QString& tag : distinctTags(activity))
            entry.tagOutcomes.insert(tag, averages.value(variantText(activity, tag), 0.0));
        logDebug("adding eligible %s", path.constData());
        result.append(entry);

        TW_ASSERT(entry.tagOutcomes.count());
        // An activity without questions stays in the result but gives no average, so the walk
        // continues.
        if (entry.tagOutcomes.isEmpty())
            continue;
        double sum = 0.0;
        for (double outcome : qAsConst(entry.tagOutcomes))
            sum += outcome;
        const double average = sum / entry.tagOutcomes.size();
        logDebug("%s average outcome = %.2lf", path.constData(), average);
        // With averages of 0.9, 0.95 and 0.7, all three are eligible and later activities are not:
        // the mastered ones plus the first one not yet mastered.
        if (average < 0.85) {
            logDebug("reached final eligible activity");
            break;
        }
    }
    return result;
}

bool variantWeight(double outcome, bool last, double& weight)
{
    // An outcome of 0.4 weighs 0.6. An outcome of 0.97 is dropped unless the activity is the last
    // eligible one, where it weighs 0.03. Above 0.99 the last activity's variants keep 0.01, so
    // that activity always stays drawable.
    if (outcome <= 0.95) {
        weight = 1.0 - outcome;
        return true;
    }
    if (!last) {
        weight = 0.0;
        return false;
    }
    weight = outcome <= 0.99 ? 1.0 - outcome : 0.01;
    return true;
}

VariantWeightMap variantWeights(const QList<EligibleActivity>& eligible)
{
    VariantWeightMap map;
    for (int i = 0; i < eligible.size(); ++i) {
        const EligibleActivity& entry = eligible.at(i);
        const bool last = i == eligible.size() - 1;
        for (auto it = entry.tagOutcomes.cbegin(); it != entry.tagOutcomes.cend(); ++it) {
            const QString variant = variantText(entry.activity, it.key());
            double weight = 0.0;
            const bool used = variantWeight(it.value(), last, weight);
            logDebug("%s outcome=%.2lf weight=%.2lf %s", qPrintable(variant), it.value(), weight,
                     used ? "" : "(skipping)");
            if (used)
                map.insert(variant, VariantEntry{entry.activity, it.key(), weight, 0});
        }
    }
    return map;
}

int questionShare(int count, int selectedCount, int index)
{
    // Count 10 over 3 selections gives shares of 3, 3 and 4. A count below selectedCount is
    // raised, so count 2 over 3 gives 1 each.
    if (selectedCount <= 0)
        return 0;
    count = qMax(count, selectedCount);
    int share = count / selectedCount;
    if (index == selectedCount - 1)
        share += count % selectedCount;
    return share;
}

QList<VariantEntry> drawVariants(const VariantWeightMap& weights, int questionsToSelect, const DrawServices& services)
{
    QList<VariantEntry> picks;
    if (questionsToSelect <= 0 || weights.isEmpty())
        return picks;
    double total = 0.0;
    // Each pass starts from this total of all weights.
    for (const VariantEntry& entry : weights)
        total += entry.weight;

    // A draw that chooses nothing or repeats the last variant just draws again; this bounds the
    // draws of one pass should the weights ever make progress impossible.
    const int maxDrawsPerPass = 100000;
    int remaining = questionsToSelect;
    // Decremented before the test, so at most 999 passes run.
    int budget = 1000;
    while (remaining > 0) {
        if (--budget == 0) {
            logWarn(" exceeded max iterations.  breaking out...");
            break;
        }
        // Every pass restarts with all variants and zero counts, so variants removed in an earlier
        // pass can be chosen again.
        VariantWeightMap working = weights;
        for (VariantEntry& entry : working)
            entry.chosen = 0;
        QString lastChosen;
        double pool = total;
        for (int draw = 0; draw < maxDrawsPerPass; ++draw) {
            // A random value of 16384 with a pool of 2.0 gives a target of about 1.0. A target
            // equal to the pool chooses nothing, and the loop draws again.
            double target = double(services.random()) / 32767.0 * pool;
            auto chosen = working.end();
            // Subtracts weights in key order: with weights 0.6 and 0.3, a target of 0.7 falls to
            // 0.1, then to -0.2, choosing the second.
            for (auto it = working.begin(); it != working.end(); ++it) {
                target -= it->weight;
                if (target < 0.0) {
                    chosen = it;
                    break;
                }
            }
            if (chosen != working.end()) {
                const QString variant = chosen.key();
                // The same variant twice in a row is refused, and the refused draw takes no
                // question.
                if (variant == lastChosen) {
                    logDebug(" ignoring duplicate (%s)", qPrintable(variant));
                } else {
                    lastChosen = variant;
                    const int matches = services.matches(chosen.value());
                    TW_ASSERT(matches);
                    if (matches <= 0) {
                        // Nothing to draw for this variant: it leaves the pass without a question.
                        pool -= chosen->weight;
                        working.erase(chosen);
                    } else {
                        logDebug(" adding %s (%d)", qPrintable(variant), 1);
                        picks.append(chosen.value());
                        chosen->chosen += 1;
                        // With 10 questions to select, a variant leaves the pass after 3 picks, or
                        // sooner if its matches run out.
                        if (chosen->chosen >= matches || chosen->chosen >= 0.3 * questionsToSelect) {
                            logDebug("reached threshold for %s (chosen=%d; matches=%d; questionsToSelect=%d)",
                                     qPrintable(variant), chosen->chosen, matches, questionsToSelect);
                            pool -= chosen->weight;
                            working.erase(chosen);
                        }
                        --remaining;
                    }
                }
            }
            // With one variant left, every further draw would repeat it, so the pass ends and the
            // next one starts from the full weights.
            if (pool < 0.0001 || working.size() < 2) {
                logDebug(" ran out of entropy; recycling questions.");
                break;
            }
            if (remaining == 0)
                break;
        }
    }
    return picks;
}

QString variantLabel(const QString& tag, const QString& untagged)
{
    const QString t = tag.trimmed();
    // A blank or whitespace-only tag gets the caller's untagged label.
    if (t.isEmpty())
        return untagged;
    static const QMap<QString, QString> intervals{
        {QStringLiteral("P1"), QStringLiteral("unisons")},
        {QStringLiteral("m2"), QStringLiteral("minor seconds")},
        {QStringLiteral("M2"), QStringLiteral("major seconds")},
        {QStringLiteral("m3"), QStringLiteral("minor thirds")},
        {QStringLiteral("M3"), QStringLiteral("major thirds")},
        {QStringLiteral("P4"), QStringLiteral("perfect fourths")},
        {QStringLiteral("A4"), QStringLiteral("augmented fourths")},
        {QStringLiteral("TT"), QStringLiteral("tritones")},
        {QStringLiteral("d5"), QStringLiteral("diminished fifths")},
        {QStringLiteral("P5"), QStringLiteral("perfect fifths")},
        {QStringLiteral("A5"), QStringLiteral("augmented fifths")},
        {QStringLiteral("m6"), QStringLiteral("minor sixths")},
        {QStringLiteral("M6"), QStringLiteral("major sixths")},
        {QStringLiteral("m7"), QStringLiteral("minor sevenths")},
        {QStringLiteral("M7"), QStringLiteral("major sevenths")},
        {QStringLiteral("P8"), QStringLiteral("octaves")},
    };
    const auto interval = intervals.constFind(t);
    if (interval != intervals.constEnd())
        return interval.value();
    static const QRegularExpression meter(QStringLiteral("^\\d+/\\d+$"));
    // "3/4" becomes "3/4 time".
    if (meter.match(t).hasMatch())
        return t + QStringLiteral(" time");
    QString words = t;
    // Underscores become spaces and runs of whitespace collapse: "major_triad" becomes "major
    // triad".
    words.replace(QLatin1Char('_'), QLatin1Char(' '));
    return words.simplified();
}

int WeakVariant::percent() const
{
    // Zero, negative and NaN averages show 0 %. Rounding 1.2 gives 120, which is capped at 100.
    if (!(average > 0.0)) // also NaN
        return 0;
    return std::min(100, int(std::lround(average * 100.0)));
}

QString WeakVariant::text() const
{
    // For example, "minor thirds: 42 %".
    return QStringLiteral("%1: %2 %").arg(label).arg(percent());
}

QList<WeakVariant> weakestVariants(QList<WeakVariant> candidates, int limit)
{
    // Lowest average first; ties fall back to label, then variant, so the order does not depend on
    // input order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const WeakVariant& a, const WeakVariant& b) {
        if (a.average != b.average)
            return a.average < b.average;
        if (a.label != b.label)
            return a.label < b.label;
        return a.variant < b.variant;
    });
    // A negative limit keeps every candidate.
    if (limit >= 0 && candidates.size() > limit)
        candidates.erase(candidates.begin() + limit, candidates.end());
    // Labels are counted only among the entries kept, so the context is added only when two shown
    // entries share a label.
    QMap<QString, int> shown;
    for (const WeakVariant& v : qAsConst(candidates))
        shown[v.label] += 1;
    for (WeakVariant& v : candidates)
        if (shown.value(v.label) > 1 && !v.context.isEmpty())
            v.label = QStringLiteral("%1 (%2)").arg(v.label, v.context);
    return candidates;
}

} // namespace practice
