// Figures drawn from the logged-in learner's answer history: the rating, the practice
// recommendations, skill ratings per subject name and damped averages per variant. Every call
// reads the history afresh; nothing is cached.
#pragma once

#include "framework/Database.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace edufrmwk {

class FrameworkModel;

struct QuestionRecommendation {
    VariantKey variant;
    int count = 0; // practice questions to draw for the variant
};

class StatisticsEngine {
public:
    // Answers per variant that getAverageVariantOutcomes looks at.
    static const int maxSignificantAnswers = 5;

    // The course and the learner come from `model` (the process-wide model when null).
    explicit StatisticsEngine(FrameworkModel* model = nullptr);

    // The store to read; always 0.
    int set(Database* db);

    // Sum of the variant averages (20 newest answers each) per question activity, × 1000.
    int computeRating();
    // How many of `count` practice questions each variant gets, weakest variants first.
    void getQuestionRecommendations(QList<QuestionRecommendation>& out, int count);
    // The same over the variants of the given activity paths only (all when the list is empty).
    void getQuestionRecommendations(QList<QuestionRecommendation>& out, int count, const QStringList& activityPaths);
    // Subject display name → skill (0 … 1500 for one variant per question activity).
    void getSubjectSkillRatings(QMap<QString, int>& out);
    // Variant text → average of its newest answers, with fewer than minAnswers counted as 0.
    void getAverageVariantOutcomes(QMap<QString, double>& out, int minAnswers);

    // The pure figures, on an answer map that is already read (windowed as the callers need).
    static double variantAverage(const QList<AnswerRecord>& answers);
    static void allocateRecommendations(QList<QuestionRecommendation>& out, const AnswerMap& answers, int count,
                                        const QStringList& activityPaths = QStringList());

private:
    FrameworkModel* model() const;
    // The learner's id; false (after an assertion) without a store or a session.
    bool user(int& id) const;

    FrameworkModel* mp_model = nullptr;
    Database* mp_db = nullptr;
};

} // namespace edufrmwk
