// The playback instrument on the settings page and the explained recommendations on the practice
// page, in the real window with the full course: the learner picks an instrument by name, the
// choice is stored and plays at once; a learner with weak spots sees what each recommended skill
// stumbles on. Screenshots of both go to docs/images.
#include "UiHarness.h"
#include "framework/Database.h"
#include "framework/FrameworkManager.h"
#include "framework/FrameworkModel.h"
#include "framework/UserSession.h"
#include "lms/LmsElement.h"
#include "score/PlaybackInstrument.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

namespace {

// Large enough that the explanations of all three groups show in one picture.
const QSize kWindow(1180, 900);

class PlaybackAndPractice : public ui::WindowTest {
protected:
    static void SetUpTestSuite() { start(ui::Suite(kWindow)); }
};

edufrmwk::Database* store()
{
    return edufrmwk::FrameworkManager::instance()->getDatabase();
}

QString storedSetting(const QString& name)
{
    QString value;
    if (store()->getSetting(name, value) != edufrmwk::RC_OK)
        return QStringLiteral("<none>");
    return value;
}

TEST_F(PlaybackAndPractice, TheLearnerPicksTheInstrumentByName)
{
    ui::showPage(QStringLiteral("settings"));
    QQuickItem* box = ui::findItem(QStringLiteral("instrumentBox"));
    ASSERT_TRUE(ui::shown(box));
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Piano")) << "the default";
    EXPECT_EQ(storedSetting(QStringLiteral("playback_instrument")), QStringLiteral("0"));

    // Open the list, walk down to the flute with the keyboard and take it.
    ui::click(box);
    ui::settle(400);
    QObject* popup = box->property("popup").value<QObject*>();
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(ui::waitFor([popup] { return popup->property("opened").toBool(); }, 3000));
    const QVariantList choices = box->property("choices").toList();
    int flute = -1;
    QStringList names;
    for (int i = 0; i < choices.size(); ++i) {
        names << choices[i].toMap().value(QStringLiteral("text")).toString();
        if (names.last() == QLatin1String("Flute"))
            flute = i;
    }
    for (const char* offered : {"Piano", "Choir (aahs)", "Voice (oohs)", "Acoustic guitar", "Violin", "Clarinet", "Trumpet"})
        EXPECT_TRUE(names.contains(QLatin1String(offered))) << offered;
    ASSERT_GT(flute, 0);
    for (int i = 0; i < 40 && box->property("highlightedIndex").toInt() < flute; ++i) {
        ui::key(Qt::Key_Down);
        ui::settle(50);
    }
    ASSERT_EQ(box->property("highlightedIndex").toInt(), flute);
    ui::settle(200);
    ui::screenshot(QStringLiteral("settings-instrument"));
    ui::key(Qt::Key_Return);
    ASSERT_TRUE(ui::waitFor([popup] { return !popup->property("visible").toBool(); }, 3000));
    ui::settle(200);

    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Flute"));
    EXPECT_EQ(Settings::instance()->playback_instrument(), 73);
    EXPECT_EQ(storedSetting(QStringLiteral("playback_instrument")), QStringLiteral("73"));
    EXPECT_EQ(playbackinstrument::program(), 73) << "not handed to the score's rendering";

    // Listening renders the phrase at once, on the flute, without a restart.
    QObject* preview = ui::find(QStringLiteral("instrumentPreview"));
    ASSERT_NE(preview, nullptr);
    const int before = ui::logLines().lines().size();
    ui::click(ui::findItem(QStringLiteral("previewInstrumentButton")));
    ASSERT_TRUE(ui::waitFor([&] { return ui::logLines().lines().mid(before).join('\n').contains("finished rendering"); }, 10000))
        << ui::logLines().dump();
    ASSERT_TRUE(ui::waitFor([preview] { return !preview->property("playing").toBool(); }, 15000));
    ui::settle(200);
    const QString since = ui::logLines().lines().mid(before).join('\n');
    EXPECT_FALSE(since.contains("failed to render")) << since.toStdString();
    EXPECT_TRUE(box->isEnabled()) << "the page stays locked after the phrase";

    // A program the page does not offer by name (stored by an earlier version, say) is shown
    // by its number and kept.
    Settings::instance()->set_playback_instrument(41);
    ui::settle(200);
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("General MIDI program 41"));
    EXPECT_EQ(storedSetting(QStringLiteral("playback_instrument")), QStringLiteral("41"));

    // Back to the piano for the tests that follow.
    Settings::instance()->set_playback_instrument(playbackinstrument::kDefaultProgram);
    ui::settle(200);
    EXPECT_EQ(box->property("displayText").toString(), QStringLiteral("Piano"));
}

TEST_F(PlaybackAndPractice, RecommendedSkillsShowTheirWeakestVariants)
{
    edufrmwk::UserSession* session = edufrmwk::FrameworkManager::instance()->getUserSession();
    ASSERT_NE(session, nullptr);
    const int user = session->getUserInfo()->id;
    // A learner part way through the edition's first grade: every subject open, a few weak spots.
    edufrmwk::FrameworkModel* model = edufrmwk::FrameworkModel::instance();
    for (const char* subject : {"grade_6/rhythm", "grade_6/melody", "grade_6/harmony"}) {
        LmsElement* element = findElementByCleanPath(model->getCourse(), QString::fromLatin1(subject));
        ASSERT_NE(element, nullptr) << subject;
        model->setElementState(element, StateUnlocked);
    }
    struct Answers {
        const char* variant;
        QList<double> outcomes;
    };
    const Answers history[] = {
        {"grade_6/melody/interval_recognition@m3", {0.4, 0.2, 0.6}},
        {"grade_6/melody/interval_recognition@TT", {0.6, 0.4, 0.5}},
        {"grade_6/melody/interval_recognition@M6", {0.5, 0.7, 0.9, 0.7}},
        {"grade_6/melody/interval_recognition@P5", {1.0, 1.0, 0.9}},
        {"grade_6/melody/scale_recognition@dorian", {0.2, 0.4}},
        {"grade_6/melody/scale_recognition@mixolydian", {0.6}},
        {"grade_6/rhythm/beat_tapping@9/8", {0.3, 0.5}},
        {"grade_6/rhythm/beat_tapping@fast", {0.6, 0.7, 0.65}},
        {"grade_6/harmony/chord_recognition@diminished", {0.4, 0.3, 0.5}},
        {"grade_6/harmony/chord_recognition@augmented", {0.5, 0.6}},
    };
    for (const Answers& a : history) {
        edufrmwk::VariantKey key;
        ASSERT_TRUE(edufrmwk::VariantKey::fromVariant(QString::fromLatin1(a.variant), key));
        for (double outcome : a.outcomes)
            ASSERT_EQ(store()->saveAnswer(user, key, outcome), edufrmwk::RC_OK);
    }

    ui::showPage(QStringLiteral("practice"));
    QQuickItem* page = ui::findItem(QStringLiteral("practicePage"));
    ASSERT_TRUE(ui::shown(page));
    QMetaObject::invokeMethod(page, "reload");
    ui::settle(400);

    struct Shown {
        const char* item;
        const char* text;
    };
    const Shown expected[] = {
        // The strongest of four recommended intervals is left out.
        {"Interval Recognition", "Weakest: minor thirds: 40 %, tritones: 50 %, major sixths: 70 %"},
        {"Scale Recognition", "Weakest: dorian: 30 %, mixolydian: 60 %"},
        {"Beat Tapping", "Weakest: 9/8 time: 40 %, fast: 65 %"},
        {"Chord Recognition", "Weakest: diminished: 40 %, augmented: 55 %"},
    };
    for (const Shown& s : expected) {
        QQuickItem* line = ui::findItem(QStringLiteral("practiceExplanation_") + QLatin1String(s.item));
        ASSERT_NE(line, nullptr) << s.item;
        EXPECT_TRUE(ui::shown(line)) << s.item;
        // A figure and its sign stay on one line.
        EXPECT_EQ(line->property("text").toString(), QString::fromLatin1(s.text).replace(" %", QStringLiteral("\u00a0%")))
            << s.item;
        QQuickItem* box = ui::findItem(QStringLiteral("practiceItem_") + QLatin1String(s.item));
        ASSERT_NE(box, nullptr) << s.item;
        EXPECT_TRUE(box->property("checked").toBool()) << s.item << " is not preselected";
    }
    // A skill without answers is neither recommended nor explained.
    QQuickItem* quiet = ui::findItem(QStringLiteral("practiceExplanation_Note Tapping"));
    ASSERT_NE(quiet, nullptr);
    EXPECT_FALSE(quiet->isVisible());
    const QImage image = ui::screenshot(QStringLiteral("practice-explained"));
    EXPECT_GT(ui::colourCount(image), 8);
}

} // namespace

int main(int argc, char** argv) { return ui::runTests(argc, argv); }
