/*
 * Tests the Database store against real SQLite files in temporary directories: built-in and
 * created users, settings, element states and selection, answers, marks, ratings, the journal,
 * batches and the refusal of damaged files. The fixture opens a fresh store in SetUp, takes the
 * built-in "user" id for most calls and captures log lines, and TearDown fails on any recorded
 * assertion. Tables are read directly with column(), and failures are forced with SQLite triggers
 * created through rawExec() that make writes abort with a known message. main sets a local time
 * zone 5:45 hours east of UTC before Qt starts, so local and UTC stamps differ.
 */
#include "FrameworkTestSupport.h"
#include "framework/Database.h"
#include "framework/Query.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstdlib>
#include <ctime>
#include <functional>

using namespace edufrmwk;
using fwtest::column;
using fwtest::rawExec;

namespace {

class DatabaseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        twtest::recordedAssertions().clear();
        // The log is captured before initialize so that messages from opening the store are in
        // lines too.
        twtest::captureLog(&lines);
        path = dir.filePath("store.db");
        ASSERT_EQ(db.initialize(path), RC_OK);
        std::unique_ptr<UserInfo> user;
        // A fresh store always has the built-in "user", whose id is the learner for most tests.
        ASSERT_EQ(db.getUser("user", user), RC_OK);
        userId = user->id;
    }
    void TearDown() override
    {
        twtest::stopCapturingLog();
        EXPECT_TRUE(twtest::recordedAssertions().isEmpty()) << twtest::recordedAssertions().join(", ").toStdString();
    }

    QTemporaryDir dir;
    QStringList lines;
    QString path;
    Database db;
    int userId = 0;
};

TEST_F(DatabaseTest, FreshFileHoldsExactlyTheBuiltInUsers)
{
    // Run on the fixture's store and again on a second Database over the same file.
    auto checkUsers = [](Database& store) {
        QList<UserInfo> users;
        ASSERT_EQ(store.getUsers(users), RC_OK);
        QMap<QString, UserInfo> byName;
        for (const UserInfo& u : users)
            byName.insert(u.name, u);
        ASSERT_EQ(users.size(), 2);
        ASSERT_EQ(byName.keys(), QStringList({"admin", "user"}));
        EXPECT_EQ(byName["user"].password, "zebrafox");
        EXPECT_EQ(byName["user"].admin, 0);
        EXPECT_EQ(byName["admin"].password, "vexal");
        EXPECT_EQ(byName["admin"].admin, 1);
    };
    checkUsers(db);
    // In id order the learner row comes first; column() reads the flag back as the texts false and
    // true.
    EXPECT_EQ(column(db, "SELECT admin FROM users ORDER BY id"), QStringList({"false", "true"}));

    // A second start on the same file adds no user and keeps the data.
    ASSERT_EQ(db.saveSetting("volume", "7"), RC_OK);
    // The second Database opens the same file while the first is still open.
    Database again;
    ASSERT_EQ(again.initialize(path), RC_OK);
    checkUsers(again);
    QString value;
    EXPECT_EQ(again.getSetting("volume", value), RC_OK);
    EXPECT_EQ(value, "7");
}

TEST_F(DatabaseTest, UsersCreatedUpdatedAndFound)
{
    UserInfo info;
    info.name = "O'Brien";
    info.password = "pa'ss";
    info.admin = 1;
    EXPECT_EQ(db.createUser(info), RC_OK);
    // Creating a user whose name is taken fails with RC_EXISTS.
    EXPECT_EQ(db.createUser(info), RC_EXISTS);

    std::unique_ptr<UserInfo> found;
    ASSERT_EQ(db.getUser("O'Brien", found), RC_OK);
    EXPECT_EQ(found->name, "O'Brien");
    EXPECT_EQ(found->password, "pa'ss");
    EXPECT_EQ(found->admin, 1);
    EXPECT_TRUE(found->properties.isEmpty());

    found->admin = 0;
    found->password = "new'one";
    found->properties.insert("email", "o'brien@example.org");
    found->properties.insert("class", "4b");
    EXPECT_EQ(db.updateUser(*found), RC_OK);
    found->properties["class"] = "5a"; // an existing property is updated, not duplicated
    EXPECT_EQ(db.updateUser(*found), RC_OK);

    std::unique_ptr<UserInfo> again;
    ASSERT_EQ(db.getUser("O'Brien", again), RC_OK);
    EXPECT_EQ(again->admin, 0);
    EXPECT_EQ(again->password, "new'one");
    EXPECT_EQ(again->properties.value("email"), "o'brien@example.org");
    EXPECT_EQ(again->properties.value("class"), "5a");
    // Two updates of two properties leave exactly two rows, one per property.
    EXPECT_EQ(column(db, "SELECT count(*) FROM user_properties").value(0), "2");

    std::unique_ptr<UserInfo> none;
    EXPECT_EQ(db.getUser("nobody", none), RC_NO_SUCH_USER);
    // On RC_NO_SUCH_USER the out pointer stays null.
    EXPECT_EQ(none, nullptr);
    // A name built to break a pasted statement is just a name that does not exist.
    EXPECT_EQ(db.getUser("x' OR '1'='1", none), RC_NO_SUCH_USER);
}

TEST_F(DatabaseTest, QuotedValuesRoundTripUnchanged)
{
    // A path holding an apostrophe, double quotes and a space, used as a key in several tables
    // below.
    const QString path = "Grade 1/Bob's \"quiz\"";
    EXPECT_EQ(db.saveSetting("it's", "value with ' and ''"), RC_OK);
    QString value;
    EXPECT_EQ(db.getSetting("it's", value), RC_OK);
    // A doubled quote in a value comes back doubled, not collapsed to one.
    EXPECT_EQ(value, "value with ' and ''");

    EXPECT_EQ(db.saveElementState(userId, path, 4), RC_OK);
    int state = 0;
    EXPECT_EQ(db.getElementState(userId, path, state), RC_OK);
    EXPECT_EQ(state, 4);
    EXPECT_EQ(db.setSelectedElement(userId, path), RC_OK);
    EXPECT_EQ(db.getSelectedElement(userId), path);

    EXPECT_EQ(db.saveAnswer(userId, VariantKey{path, "it's"}, 0.5), RC_OK);
    AnswerMap answers;
    EXPECT_EQ(db.getAnswers(userId, answers, 20), RC_OK);
    ASSERT_EQ(answers.size(), 1);
    EXPECT_EQ(answers.firstKey().path, path);
    EXPECT_EQ(answers.firstKey().tag, "it's");

    EXPECT_EQ(db.saveMark(userId, path, 0.75, 3), RC_OK);
    QList<MarkRecord> marks;
    // The pattern, with %% on both sides, finds the mark by the part of its path that contains the
    // apostrophe.
    EXPECT_EQ(db.getMarks(userId, marks, "%%Bob's%%", false, -1), RC_OK);
    ASSERT_EQ(marks.size(), 1);
    EXPECT_EQ(marks[0].path, path);
}

TEST_F(DatabaseTest, SettingsAreStoredAndFailedWritesReported)
{
    QString value = "untouched";
    EXPECT_EQ(db.getSetting("missing", value), RC_FAILED);
    // A missing setting fails and leaves the out value untouched.
    EXPECT_EQ(value, "untouched");
    EXPECT_EQ(db.saveSetting("lang", "en"), RC_OK);
    EXPECT_EQ(db.saveSetting("lang", "de"), RC_OK);
    EXPECT_EQ(db.getSetting("lang", value), RC_OK);
    EXPECT_EQ(value, "de");
    // Saving a name twice updates its row rather than adding a second one.
    EXPECT_EQ(column(db, "SELECT count(*) FROM settings").value(0), "1");

    // A write the store refuses is a failure, with the operation's error line.
    rawExec(db, "CREATE TRIGGER no_insert BEFORE INSERT ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    // With both triggers, saveSetting fails whether the name is new or already stored.
    rawExec(db, "CREATE TRIGGER no_update BEFORE UPDATE ON settings BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    lines.clear();
    EXPECT_EQ(db.saveSetting("theme", "dark"), RC_FAILED);
    EXPECT_TRUE(fwtest::anyLineContains(lines, "saveSetting: db error - disk is full")) << lines.join("\n").toStdString();
    // The failing statement at WARN (with placeholders, never the values), then SQLite's message.
    EXPECT_TRUE(fwtest::anyLineContains(lines, "INSERT INTO settings (name, value) VALUES (?, ?)"));
    EXPECT_TRUE(fwtest::anyLineContains(lines, "db error: disk is full"));
    // The value being written never appears in the log, only the placeholders.
    EXPECT_FALSE(fwtest::anyLineContains(lines, "dark"));
    EXPECT_EQ(db.getSetting("theme", value), RC_FAILED);
    lines.clear();
    EXPECT_EQ(db.saveSetting("lang", "fr"), RC_FAILED);
    EXPECT_TRUE(fwtest::anyLineContains(lines, "saveSetting: db error - disk is full"));
    EXPECT_EQ(db.getSetting("lang", value), RC_OK);
    // The refused update leaves the earlier value "de" in place.
    EXPECT_EQ(value, "de");
}

TEST_F(DatabaseTest, NoPasswordReachesTheLog)
{
    // Includes the schema and the built-in users of a fresh file.
    lines.clear();
    // A fresh file, so the schema and the built-in users are created while the log is captured.
    Database fresh;
    ASSERT_EQ(fresh.initialize(dir.filePath("fresh.db")), RC_OK);
    UserInfo info;
    info.name = "learner";
    info.password = "Sekr1t'pw";
    ASSERT_EQ(fresh.createUser(info), RC_OK);
    std::unique_ptr<UserInfo> found;
    ASSERT_EQ(fresh.getUser("learner", found), RC_OK);
    found->password = "N3wSekr1t";
    ASSERT_EQ(fresh.updateUser(*found), RC_OK);

    // Without traced statements the checks below would pass for no reason, so this is asserted
    // first.
    ASSERT_TRUE(fwtest::anyLineContains(lines, "INSERT INTO users")) << "statements are traced";
    for (const char* secret : {"Sekr1t", "zebrafox", "vexal"})
        EXPECT_FALSE(fwtest::anyLineContains(lines, secret)) << secret;
}

TEST_F(DatabaseTest, OnlyOneElementIsSelected)
{
    ASSERT_EQ(db.saveElementState(userId, "g1/a", 2), RC_OK);
    ASSERT_EQ(db.saveElementState(userId, "g1/b", 2), RC_OK);
    EXPECT_EQ(db.setSelectedElement(userId, "g1/a"), RC_OK);
    EXPECT_EQ(db.setSelectedElement(userId, "g1/b"), RC_OK);
    // Selecting b clears a's flag, so exactly one row is marked.
    EXPECT_EQ(column(db, "SELECT path FROM element_state WHERE selected = 'true'"), QStringList({"g1/b"}));
    EXPECT_EQ(db.getSelectedElement(userId), "g1/b");

    // A path without a state row cannot be selected, and the old selection is gone.
    EXPECT_EQ(db.setSelectedElement(userId, "g1/none"), RC_FAILED);
    // The refused selection has still cleared the previous one.
    EXPECT_TRUE(column(db, "SELECT path FROM element_state WHERE selected = 'true'").isEmpty());
    EXPECT_TRUE(db.getSelectedElement(userId).isNull());

    EXPECT_EQ(db.setSelectedElement(userId, "g1/a"), RC_OK);
    // An empty path clears the selection and counts as success.
    EXPECT_EQ(db.setSelectedElement(userId, ""), RC_OK);
    EXPECT_TRUE(db.getSelectedElement(userId).isNull());
}

TEST_F(DatabaseTest, ElementStatesAndLocalCompletionTimes)
{
    // Stored texts, and reading them back case-insensitively.
    const struct {
        int state;
        const char* text;
    } cases[] = {
        {0, "NONE"}, {1, "LOCKED"}, {2, "UNLOCKED"}, {3, "ABORTED"}, {4, "COMPLETED"}, {5, "INVALID"}};
    for (const auto& c : cases) {
        const QString path = QStringLiteral("m/%1").arg(c.state);
        ASSERT_EQ(db.saveElementState(userId, path, c.state), RC_OK);
        int read = -1;
        ASSERT_EQ(db.getElementState(userId, path, read), RC_OK);
        EXPECT_EQ(read, c.state);
    }
    EXPECT_EQ(column(db, "SELECT state FROM element_state ORDER BY id"),
              QStringList({"NONE", "LOCKED", "UNLOCKED", "ABORTED", "COMPLETED", "INVALID"}));
    rawExec(db, "UPDATE element_state SET state = 'completed' WHERE path = 'm/0'");
    rawExec(db, "UPDATE element_state SET state = 'done' WHERE path = 'm/1'");
    int read = -1;
    ASSERT_EQ(db.getElementState(userId, "m/0", read), RC_OK);
    // Stored text is read case-insensitively: 'completed' reads as 4.
    EXPECT_EQ(read, 4);
    ASSERT_EQ(db.getElementState(userId, "m/1", read), RC_OK);
    // A text that names no state reads as 5, the INVALID code.
    EXPECT_EQ(read, 5);
    // A path with no row fails.
    EXPECT_EQ(db.getElementState(userId, "m/none", read), RC_FAILED);

    // Completion is stamped in local time on a new row and on an existing one (this test runs
    // 5:45 hours east of UTC, so a UTC stamp shows).
    auto completedAt = [&](const char* path) {
        const QString sql = QStringLiteral("SELECT completed_ts FROM element_state WHERE path = '%1'").arg(path);
        // The stamp is parsed as local time; a UTC stamp would be 5:45 hours off and fail the
        // 5-second check.
        return QDateTime::fromString(column(db, sql.toUtf8().constData()).value(0), "yyyy-MM-dd hh:mm:ss");
    };
    const QDateTime now = QDateTime::currentDateTime();
    ASSERT_EQ(db.saveElementState(userId, "n/new", 4), RC_OK);
    EXPECT_LE(std::abs(completedAt("n/new").secsTo(now)), 5);
    ASSERT_EQ(db.saveElementState(userId, "n/old", 2), RC_OK);
    // A state other than completed leaves completed_ts empty, which parses as invalid.
    EXPECT_FALSE(completedAt("n/old").isValid());
    ASSERT_EQ(db.saveElementState(userId, "n/old", 4), RC_OK);
    EXPECT_LE(std::abs(completedAt("n/old").secsTo(now)), 5) << completedAt("n/old").toString().toStdString();
    // Completing a stored row updates it, so the path still has one row.
    EXPECT_EQ(column(db, "SELECT count(*) FROM element_state WHERE path = 'n/old'").value(0), "1");
}

TEST_F(DatabaseTest, JournalEntriesCarryTheirObjects)
{
    db.setJournaling(true);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "beat"}, 0.456), RC_OK);
    ASSERT_EQ(db.saveMark(userId, "g1/rhythm", 0.8, -3), RC_OK);
    ASSERT_EQ(db.saveRating(userId, 1234, true), RC_OK);
    ASSERT_EQ(db.saveElementState(userId, "g1/rhythm", 4), RC_OK);
    ASSERT_EQ(db.setSelectedElement(userId, "g1/rhythm"), RC_OK);
    // The refused selection still writes a context entry.
    ASSERT_EQ(db.setSelectedElement(userId, "g1/melody"), RC_FAILED); // journaled all the same

    QList<JournalEntry> entries;
    ASSERT_EQ(db.getJournalEntries(userId, entries), RC_OK);
    // Six calls give five entries: the two selections each write a context entry, and only the
    // newest is kept.
    ASSERT_EQ(entries.size(), 5);
    const JournalEntryType types[] = {JOURNAL_ANSWER, JOURNAL_MARK, JOURNAL_RATING, JOURNAL_ELEMENT_STATE,
                                      JOURNAL_CONTEXT};
    QList<QJsonObject> objects;
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(entries[i].type, types[i]);
        EXPECT_LE(std::abs(entries[i].timestamp.secsTo(QDateTime::currentDateTime())), 5);
        // The JSON is written compactly, without spaces.
        EXPECT_FALSE(entries[i].json.contains(' ')) << "compact JSON";
        objects.append(QJsonDocument::fromJson(entries[i].json.toUtf8()).object());
        const QString stamp = objects[i].value("timestamp").toString();
        // The JSON timestamp is milliseconds since the epoch, held as a string.
        EXPECT_LE(std::llabs(stamp.toLongLong() - QDateTime::currentMSecsSinceEpoch()), 5000) << i;
    }
    EXPECT_EQ(objects[0].value("variant").toString(), "g1/rhythm@beat");
    EXPECT_DOUBLE_EQ(objects[0].value("percentage").toDouble(), 0.456);
    EXPECT_EQ(objects[1].value("path").toString(), "g1/rhythm");
    // The answer keeps its fraction (0.456), but the mark 0.8 is journaled as the percentage 80.0.
    EXPECT_DOUBLE_EQ(objects[1].value("percentage").toDouble(), 80.0);
    EXPECT_EQ(objects[1].value("ratingDelta").toInt(), -3);
    EXPECT_EQ(objects[2].value("rating").toInt(), 1234);
    EXPECT_TRUE(objects[2].value("isPractice").isBool());
    EXPECT_TRUE(objects[2].value("isPractice").toBool());
    EXPECT_EQ(objects[3].value("path").toString(), "g1/rhythm");
    EXPECT_EQ(objects[3].value("state").toString(), "COMPLETED");
    // Only the newest context entry survives.
    EXPECT_EQ(objects[4].value("currentPath").toString(), "g1/melody");
    // The type column holds these texts, in the order written.
    EXPECT_EQ(column(db, "SELECT type FROM journal ORDER BY id"),
              QStringList({"answer", "mark", "rating", "element_state", "context"}));

    // Uploaded entries are removed up to the last one sent.
    ASSERT_EQ(db.removeFromJournal(userId, entries[2].id), RC_OK);
    entries.clear();
    ASSERT_EQ(db.getJournalEntries(userId, entries), RC_OK);
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].type, JOURNAL_ELEMENT_STATE);
}

TEST_F(DatabaseTest, JournalingOffStoresTheChangeOnly)
{
    // Journaling is off unless switched on.
    ASSERT_FALSE(db.isJournaling());
    ASSERT_EQ(db.saveMark(userId, "g1/quiz", 0.5, 2), RC_OK);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/quiz", ""}, 1.0), RC_OK);
    ASSERT_EQ(db.setSelectedElement(userId, ""), RC_OK);
    // The mark reads back as the text "0.5".
    EXPECT_EQ(column(db, "SELECT mark FROM marks"), QStringList({"0.5"}));
    EXPECT_EQ(column(db, "SELECT count(*) FROM answers").value(0), "1");
    EXPECT_EQ(column(db, "SELECT count(*) FROM journal").value(0), "0");
}

// What the store holds for the learner, as one text per table, to compare before and after.
QStringList snapshot(Database& db)
{
    // Each query yields one row of group_concat, so join("") flattens it to one text per table.
    return {column(db, "SELECT group_concat(variant || '=' || correctness) FROM answers").join(""),
            column(db, "SELECT group_concat(path || '=' || mark) FROM marks").join(""),
            column(db, "SELECT group_concat(rating) FROM ratings").join(""),
            column(db, "SELECT group_concat(path || '=' || state || '=' || selected) FROM element_state").join(""),
            column(db, "SELECT group_concat(type || ':' || json) FROM journal").join("")};
}

// A change and its journal entry reach the store together or not at all, so that nothing is
// stored that the class service would never hear of.
TEST_F(DatabaseTest, AChangeAndItsJournalEntryCommitTogether)
{
    db.setJournaling(true);
    ASSERT_EQ(db.saveElementState(userId, "g1/rhythm", 2), RC_OK);
    ASSERT_EQ(db.setSelectedElement(userId, "g1/rhythm"), RC_OK);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "beat"}, 0.5), RC_OK);
    // Stored state with journaling on, taken as the baseline every refused change must leave
    // intact.
    const QStringList before = snapshot(db);

    // A journal that refuses its entry fails every journaled change, and nothing of it stays.
    rawExec(db, "CREATE TRIGGER refuse_journal BEFORE INSERT ON journal "
                "BEGIN SELECT RAISE(ABORT, 'journal refused'); END");
    // Each case pairs a name for failure messages with the call, which returns its result code.
    struct Change {
        const char* name;
        std::function<int()> run;
    };
    const Change changes[] = {
        {"answer", [&] { return db.saveAnswer(userId, VariantKey{"g1/rhythm", "beat"}, 1.0); }},
        {"mark", [&] { return db.saveMark(userId, "g1/rhythm", 0.9, 4); }},
        {"rating", [&] { return db.saveRating(userId, 1500, false); }},
        {"state of a stored element", [&] { return db.saveElementState(userId, "g1/rhythm", 4); }},
        {"state of a new element", [&] { return db.saveElementState(userId, "g1/melody", 2); }},
        {"selection", [&] { return db.setSelectedElement(userId, ""); }},
    };
    for (const Change& change : changes) {
        lines.clear();
        // Each change must fail, leave all five tables as they were and log the journal's error.
        EXPECT_EQ(change.run(), RC_FAILED) << change.name;
        EXPECT_EQ(snapshot(db), before) << change.name;
        EXPECT_TRUE(fwtest::anyLineContains(lines, "saveJournalEntry: db error - journal refused")) << change.name;
    }
    // The refused clearing of the selection left "g1/rhythm" selected.
    EXPECT_EQ(db.getSelectedElement(userId), "g1/rhythm");

    // Journaling off, the same changes go through without an entry.
    db.setJournaling(false);
    // With journaling off the refusing trigger is never reached, so the mark is stored.
    EXPECT_EQ(db.saveMark(userId, "g1/rhythm", 0.9, 4), RC_OK);
    EXPECT_EQ(column(db, "SELECT count(*) FROM marks").value(0), "1");
    db.setJournaling(true);

    // The other way round: a change its table refuses leaves no journal entry.
    rawExec(db, "DROP TRIGGER refuse_journal");
    // Now the ratings table refuses inserts while the journal accepts them.
    rawExec(db, "CREATE TRIGGER refuse_ratings BEFORE INSERT ON ratings "
                "BEGIN SELECT RAISE(ABORT, 'disk is full'); END");
    const QStringList journal = column(db, "SELECT id FROM journal");
    EXPECT_EQ(db.saveRating(userId, 1500, false), RC_FAILED);
    // The journal ids are unchanged, so the refused rating left no entry.
    EXPECT_EQ(column(db, "SELECT id FROM journal"), journal);
    // The next change still succeeds and is journaled, so the refused one left no transaction
    // open.
    EXPECT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "beat"}, 1.0), RC_OK);
    EXPECT_EQ(column(db, "SELECT type FROM journal ORDER BY id DESC LIMIT 1"), QStringList({"answer"}));
}

// A batch writes its changes in one transaction; each change inside still stands or falls on
// its own, and a batch never committed leaves nothing.
TEST_F(DatabaseTest, ABatchCommitsItsChangesTogether)
{
    db.setJournaling(true);
    // Only inserts of the path 'g1/bad' are refused; every other path goes through.
    rawExec(db, "CREATE TRIGGER refuse_bad BEFORE INSERT ON element_state WHEN NEW.path = 'g1/bad' "
                "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    {
        // All writes until commit() share one transaction; 200 inserts exercise it at some size.
        ChangeBatch batch(&db);
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ(db.saveElementState(userId, QStringLiteral("g1/a%1").arg(i), 1), RC_OK) << i;
        // The refused change fails alone: neither its row nor its journal entry stays.
        EXPECT_EQ(db.saveElementState(userId, "g1/bad", 1), RC_FAILED);
        // Updating a row written earlier in the same batch.
        ASSERT_EQ(db.saveElementState(userId, "g1/a0", 2), RC_OK); // a stored row, updated
        // An inner batch joins the outer one.
        {
            ChangeBatch inner(&db);
            ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/a1", ""}, 0.5), RC_OK);
            // The inner commit succeeds; its answer is in the store after the outer commit.
            EXPECT_EQ(inner.commit(), RC_OK);
        }
        // Reads inside the batch see its changes.
        int state = 0;
        // Reading inside the open batch already sees the update to 2.
        ASSERT_EQ(db.getElementState(userId, "g1/a0", state), RC_OK);
        EXPECT_EQ(state, 2);
        EXPECT_EQ(batch.commit(), RC_OK);
    }
    // 200 rows: the refused path is absent and the update of g1/a0 adds none.
    EXPECT_EQ(column(db, "SELECT count(*) FROM element_state").value(0), "200");
    EXPECT_EQ(column(db, "SELECT state FROM element_state WHERE path = 'g1/a0'"), QStringList({"UNLOCKED"}));
    // 201 element_state entries: 200 inserts plus the update of g1/a0.
    EXPECT_EQ(column(db, "SELECT count(*) FROM journal WHERE type = 'element_state'").value(0), "201");
    EXPECT_EQ(column(db, "SELECT count(*) FROM journal WHERE json LIKE '%g1/bad%'").value(0), "0");
    EXPECT_EQ(column(db, "SELECT count(*) FROM answers").value(0), "1");

    // Left without commit(), a batch rolls back everything made in it.
    const QStringList before = snapshot(db);
    {
        // This batch is left without commit(), so both writes below must be gone afterwards.
        ChangeBatch batch(&db);
        ASSERT_EQ(db.saveElementState(userId, "g1/late", 1), RC_OK);
        ASSERT_EQ(db.saveMark(userId, "g1/a2", 0.8, 3), RC_OK);
    }
    EXPECT_EQ(snapshot(db), before);

    // Changes after the batch are their own transactions again.
    ASSERT_EQ(db.saveElementState(userId, "g1/after", 1), RC_OK);
    EXPECT_EQ(column(db, "SELECT count(*) FROM element_state WHERE path = 'g1/after'").value(0), "1");
}

// Each learner keeps their own newest context entry, whoever wrote one after them.
TEST_F(DatabaseTest, ContextEntriesAreKeptPerLearner)
{
    UserInfo other;
    other.name = "ada";
    other.password = "secret";
    ASSERT_EQ(db.createUser(other), RC_OK);
    // A second learner, who writes two context entries after the first learner's one.
    std::unique_ptr<UserInfo> ada;
    ASSERT_EQ(db.getUser("ada", ada), RC_OK);
    db.setJournaling(true);
    ASSERT_EQ(db.setSelectedElement(userId, ""), RC_OK);
    ASSERT_EQ(db.setSelectedElement(ada->id, ""), RC_OK);
    ASSERT_EQ(db.setSelectedElement(ada->id, ""), RC_OK);
    for (int id : {userId, ada->id}) {
        QList<JournalEntry> entries;
        ASSERT_EQ(db.getJournalEntries(id, entries), RC_OK);
        // Each learner keeps one entry: the second learner's newer entries do not replace the
        // first learner's.
        EXPECT_EQ(entries.size(), 1) << id;
    }
}

// Typed reading of a row: one line per value, and a column the statement does not yield is a
// broken invariant that the assertion names.
TEST_F(DatabaseTest, QueryReadsValuesByType)
{
    Query q(&db);
    // One row with an integer, a real, a text with a space and a NULL.
    ASSERT_TRUE(q.exec("SELECT 7 AS count, 2.5 AS share, 'x y' AS name, NULL AS absent")) << q.errorText().constData();
    EXPECT_EQ(q.integer(0, "count"), 7);
    EXPECT_DOUBLE_EQ(q.real(0, "share"), 2.5);
    EXPECT_EQ(q.text(0, "name"), "x y");
    // SQL NULL reads back as a null QString.
    EXPECT_TRUE(q.text(0, "absent").isNull());
    EXPECT_TRUE(twtest::recordedAssertions().isEmpty());

    // A column the statement does not yield reads as empty and records an assertion.
    EXPECT_TRUE(q.text(0, "missing").isEmpty());
    // A row past the end reads as 0 and records an assertion; both texts come in the order raised.
    EXPECT_EQ(q.integer(1, "count"), 0);
    EXPECT_EQ(twtest::recordedAssertions(), QStringList({"the statement yields the column", "row < numRows()"}));
    // Cleared so that TearDown does not fail on the assertions this test provoked.
    twtest::recordedAssertions().clear();
}

TEST_F(DatabaseTest, AnswersNewestFirstWithinTheLimit)
{
    // 25 answers with correctness 0.00 to 0.24, oldest first.
    for (int i = 0; i < 25; ++i)
        ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "beat"}, i / 100.0), RC_OK);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", ""}, 0.456), RC_OK);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", ""}, 0.999), RC_OK);
    UserInfo other;
    other.name = "other";
    other.password = "x";
    ASSERT_EQ(db.createUser(other), RC_OK);
    std::unique_ptr<UserInfo> otherInfo;
    ASSERT_EQ(db.getUser("other", otherInfo), RC_OK);
    // An answer from another learner, which must not show in the first learner's map.
    ASSERT_EQ(db.saveAnswer(otherInfo->id, VariantKey{"g1/rhythm", "beat"}, 0.3), RC_OK);

    const struct {
        int limit;
        int expected;
    } cases[] = {{20, 20}, {5, 5}, {-1, 25}, {0, 25}, {100, 25}};
    for (const auto& c : cases) {
        AnswerMap map;
        ASSERT_EQ(db.getAnswers(userId, map, c.limit), RC_OK);
        ASSERT_EQ(map.size(), 2) << c.limit;
        const QList<AnswerRecord> beat = map.value(VariantKey{"g1/rhythm", "beat"});
        ASSERT_EQ(beat.size(), c.expected) << c.limit;
        for (int i = 0; i < beat.size(); ++i)
            EXPECT_DOUBLE_EQ(beat[i].correctness, (24 - i) / 100.0) << c.limit << " " << i;
        EXPECT_LE(std::abs(beat[0].timestamp.secsTo(QDateTime::currentDateTime())), 5);
        // An untagged answer has the key (path, ""); correctness keeps two decimals.
        const QList<AnswerRecord> untagged = map.value(VariantKey{"g1/rhythm", ""});
        ASSERT_EQ(untagged.size(), 2);
        EXPECT_DOUBLE_EQ(untagged[0].correctness, 1.0);
        // Newest first: 0.999 reads as 1.0 and 0.456 as 0.46.
        EXPECT_DOUBLE_EQ(untagged[1].correctness, 0.46);
    }
    // The variant column holds path@tag; an empty tag leaves a trailing @.
    EXPECT_EQ(column(db, "SELECT DISTINCT variant FROM answers ORDER BY variant"),
              QStringList({"g1/rhythm@", "g1/rhythm@beat"}));

    AnswerMap none;
    // An unknown learner id succeeds with an empty map.
    ASSERT_EQ(db.getAnswers(userId + 1, none, 20), RC_OK);
    EXPECT_TRUE(none.isEmpty());
}

TEST_F(DatabaseTest, VariantsWithEqualConcatenationStayApart)
{
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"a/b", "cd"}, 0.1), RC_OK);
    // "a/b" with "cd" and "a/bc" with "d" both concatenate to "a/bcd", yet must stay two keys.
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"a/bc", "d"}, 0.9), RC_OK);
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"a/a", "z"}, 0.5), RC_OK);
    AnswerMap map;
    ASSERT_EQ(db.getAnswers(userId, map, -1), RC_OK);
    ASSERT_EQ(map.size(), 3);
    const QList<VariantKey> keys = map.keys();
    EXPECT_EQ(keys[0].variant(), "a/a@z"); // ordered by path + tag
    EXPECT_EQ(map.value(VariantKey{"a/b", "cd"}).value(0).correctness, 0.1);
    EXPECT_EQ(map.value(VariantKey{"a/bc", "d"}).value(0).correctness, 0.9);
}

TEST_F(DatabaseTest, TagHoldingAnAtSignReadsBackWhole)
{
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "a@b"}, 0.25), RC_OK);
    // Tags containing @, even a tag that is only @, must come back whole, not cut at their own @.
    ASSERT_EQ(db.saveAnswer(userId, VariantKey{"g1/rhythm", "@"}, 0.75), RC_OK);
    AnswerMap map;
    ASSERT_EQ(db.getAnswers(userId, map, 20), RC_OK);
    ASSERT_EQ(map.size(), 2);
    EXPECT_EQ(map.value(VariantKey{"g1/rhythm", "a@b"}).value(0).correctness, 0.25);
    EXPECT_EQ(map.value(VariantKey{"g1/rhythm", "@"}).value(0).correctness, 0.75);
    QMap<VariantKey, double> averages;
    // The averages use the same keys, so a tag with @ is found there too.
    ASSERT_EQ(db.getVariantAverages(userId, averages), RC_OK);
    EXPECT_DOUBLE_EQ(averages.value(VariantKey{"g1/rhythm", "a@b"}), 0.25);
}

TEST_F(DatabaseTest, MarksByPatternValidityAndLimit)
{
    const struct {
        const char* path;
        double mark;
    } saved[] = {
        {"g1/rhythm/quiz", 0.8}, {"g1/quiz", 0.5}, {"g1/melody/quiz", -1.0}, {"g1/melody/exam", 0.9}, {"g2/a/b/quiz", 0.0}, {"g1/rhythm/quizzes", 0.7}};
    for (const auto& s : saved)
        ASSERT_EQ(db.saveMark(userId, s.path, s.mark, 1), RC_OK);

    const struct {
        const char* pattern;
        bool validOnly;
        int limit;
        QStringList expected;
    } cases[] = {
        {"%%/%%/quiz", true, -1, {"g2/a/b/quiz", "g1/rhythm/quiz"}},
        {"%%/%%/quiz", false, -1, {"g2/a/b/quiz", "g1/melody/quiz", "g1/rhythm/quiz"}},
        {"%%/exam", true, -1, {"g1/melody/exam"}},
        {"", false, 2, {"g1/rhythm/quizzes", "g2/a/b/quiz"}},
        {"", true, 0, {"g1/rhythm/quizzes", "g2/a/b/quiz", "g1/melody/exam", "g1/quiz", "g1/rhythm/quiz"}},
        {"g1/quiz", false, -1, {"g1/quiz"}},
    };
    for (const auto& c : cases) {
        QList<MarkRecord> marks;
        ASSERT_EQ(db.getMarks(userId, marks, c.pattern, c.validOnly, c.limit), RC_OK);
        QStringList paths;
        for (const MarkRecord& m : marks)
            paths.append(m.path);
        EXPECT_EQ(paths, c.expected) << c.pattern << " " << c.validOnly << " " << c.limit;
    }
    QList<MarkRecord> marks;
    // Newest first: the exam, then the quiz whose mark is -1.0.
    ASSERT_EQ(db.getMarks(userId, marks, "%%/melody/%%", false, -1), RC_OK);
    ASSERT_EQ(marks.size(), 2);
    EXPECT_DOUBLE_EQ(marks[1].mark, -1.0);
    EXPECT_EQ(marks[1].ratingDelta, 1);
    EXPECT_LE(std::abs(marks[1].timestamp.secsTo(QDateTime::currentDateTime())), 5);
    marks.clear();
    // Another learner id gets no marks.
    ASSERT_EQ(db.getMarks(userId + 1, marks, "", false, -1), RC_OK);
    EXPECT_TRUE(marks.isEmpty());
}

TEST_F(DatabaseTest, RatingsInOrder)
{
    ASSERT_EQ(db.saveRating(userId, 1000, false), RC_OK);
    ASSERT_EQ(db.saveRating(userId, 1012, true), RC_OK);
    // The practice flag is stored as 0 and 1.
    EXPECT_EQ(column(db, "SELECT practice FROM ratings ORDER BY id"), QStringList({"0", "1"}));
    QList<RatingRecord> ratings;
    ASSERT_EQ(db.getRatings(userId, ratings), RC_OK);
    ASSERT_EQ(ratings.size(), 2);
    EXPECT_EQ(ratings[0].rating, 1000);
    EXPECT_FALSE(ratings[0].practice);
    EXPECT_EQ(ratings[1].rating, 1012);
    EXPECT_TRUE(ratings[1].practice);
    EXPECT_TRUE(ratings[1].timestamp.isValid());
}

TEST_F(DatabaseTest, RemoveUserStateLeavesOtherUsers)
{
    std::unique_ptr<UserInfo> admin;
    ASSERT_EQ(db.getUser("admin", admin), RC_OK);
    db.setJournaling(true);
    for (int id : {userId, admin->id}) {
        ASSERT_EQ(db.saveElementState(id, "g1/a", 2), RC_OK);
        ASSERT_EQ(db.saveAnswer(id, VariantKey{"g1/a", "t"}, 0.5), RC_OK);
        ASSERT_EQ(db.saveMark(id, "g1/a", 0.5, 1), RC_OK);
        ASSERT_EQ(db.saveRating(id, 1000, false), RC_OK);
    }
    UserInfo me;
    // Only the id is filled in, and that is all removeUserState needs here.
    me.id = userId;
    ASSERT_EQ(db.removeUserState(me), RC_OK);
    for (const char* table : {"element_state", "answers", "marks", "ratings", "journal"}) {
        const QString sql = QStringLiteral("SELECT DISTINCT user_id FROM %1").arg(table);
        // Each of the five tables keeps only the admin's rows.
        EXPECT_EQ(column(db, sql.toUtf8().constData()), QStringList({QString::number(admin->id)})) << table;
    }
    // The user rows themselves stay.
    EXPECT_EQ(column(db, "SELECT count(*) FROM users").value(0), "2");
}

TEST(DatabaseOpen, NewFileAppearsCompleteInACreatedDirectory)
{
    twtest::recordedAssertions().clear();
    QTemporaryDir dir;
    const QString path = dir.filePath("a/b/c/store.db");
    ASSERT_TRUE(QDir().mkpath(dir.filePath("a/b/c")));
    // Left over from a first start that was interrupted while building the file.
    QFile stale(path + ".new");
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("half");
    stale.close();

    Database db;
    ASSERT_EQ(db.initialize(path), RC_OK);
    // After the start only store.db is in the directory: the leftover ".new" file is gone and no
    // side file remains.
    EXPECT_EQ(QDir(dir.filePath("a/b/c")).entryList(QDir::Files), QStringList({"store.db"}));
    EXPECT_EQ(column(db, "SELECT count(*) FROM users").value(0), "2");

    // Parent directories that do not exist yet are created.
    Database missingDir;
    ASSERT_EQ(missingDir.initialize(dir.filePath("x/y/store.db")), RC_OK);
    EXPECT_TRUE(QFile::exists(dir.filePath("x/y/store.db")));
    EXPECT_TRUE(twtest::recordedAssertions().isEmpty());
}

// Files that are no sound store are refused and left exactly as they were.
TEST(DatabaseOpen, DamagedOrReadOnlyFilesStayUntouched)
{
    twtest::recordedAssertions().clear();
    QTemporaryDir dir;
    // A real store of several pages to cut short.
    const QString good = dir.filePath("good.db");
    {
        Database db;
        ASSERT_EQ(db.initialize(good), RC_OK);
    }
    const QByteArray goodBytes = fwtest::fileBytes(good);
    // More than 8192 bytes, so cutting it in half leaves a valid header but a short file.
    ASSERT_GT(goodBytes.size(), 8192);

    struct Case {
        const char* name;
        QByteArray content;
        bool readOnly;
        const char* reason;
    };
    // Each case gives the file's content, whether it is read-only and a text its log line must
    // contain.
    const Case cases[] = {
        {"garbage", QByteArray("this is a shopping list, not a database\n").repeated(50), false, "not a SQLite database"},
        {"empty", QByteArray(), false, "empty"},
        {"header-only", goodBytes.left(60), false, "not a SQLite database"},
        {"truncated", goodBytes.left(goodBytes.size() / 2), false, "truncated"},
        {"read-only", goodBytes, true, "read-only"},
    };
    for (const Case& c : cases) {
        const QString path = dir.filePath(QStringLiteral("%1.db").arg(c.name));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.content);
        }
        if (c.readOnly)
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QStringList lines;
        // Captured at LOG_INFO_LEVEL, with the reason text expected among those lines.
        twtest::captureLog(&lines, LOG_INFO_LEVEL);
        Database db;
        EXPECT_EQ(db.initialize(path), RC_OPEN_FAILED) << c.name;
        twtest::stopCapturingLog();
        EXPECT_FALSE(db.isOpen()) << c.name;
        EXPECT_TRUE(fwtest::anyLineContains(lines, QStringLiteral("cannot open database '%1': ").arg(path)))
            << c.name << "\n"
            << lines.join("\n").toStdString();
        EXPECT_TRUE(fwtest::anyLineContains(lines, c.reason)) << c.name << "\n"
                                                              << lines.join("\n").toStdString();
        // The refused file keeps its bytes, and no SQLite rollback journal is left beside it.
        EXPECT_EQ(fwtest::fileBytes(path), c.content) << c.name;
        EXPECT_FALSE(QFile::exists(path + "-journal")) << c.name;
    }
    EXPECT_TRUE(twtest::recordedAssertions().isEmpty());
}

} // namespace

int main(int argc, char** argv)
{
    // Local time 5:45 hours east of UTC, so local and UTC stamps differ.
    setenv("TZ", "TWT-5:45", 1);
    // tzset applies the new TZ to local time before Qt or any test makes a timestamp.
    tzset();
    QCoreApplication app(argc, argv);
    twtest::recordAssertions();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
