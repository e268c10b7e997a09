// Shared helpers for the course content tests: a builder that lays out small courses on disk,
// and a capture of the toolkit's message log.
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QVector>
#include <gtest/gtest.h>

#include <mutex>

// A byte array of a string literal that may hold NUL bytes.
#define LMS_BYTES(literal) QByteArray(literal, int(sizeof(literal) - 1))

// Writes course directories below a temporary root. Paths are relative to the root.
class CourseBuilder {
public:
    CourseBuilder() { EXPECT_TRUE(m_dir.isValid()); }

    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    void file(const QString& relative, const QByteArray& content) const
    {
        const QString full = path(relative);
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
        f.write(content);
    }

    void dir(const QString& relative) const { QDir().mkpath(path(relative)); }

    void metadata(const QString& relative, const QByteArray& text) const
    {
        file(relative + QStringLiteral("/_metadata.json"), text);
    }

    void module(const QString& relative, const QString& name) const
    {
        metadata(relative, QStringLiteral(R"({ "properties": { "elementName": "%1", "elementType": "module" } })")
                               .arg(name)
                               .toUtf8());
    }

    void learning(const QString& relative, const QString& name) const
    {
        metadata(relative,
                 QStringLiteral(R"({ "properties": { "elementName": "%1", "elementType": "learning_activity" } })")
                     .arg(name)
                     .toUtf8());
    }

    // `body` is inserted after "properties" (for example `"questions": [ ... ]`).
    void exercise(const QString& relative, const QString& name, const QString& body = QString(),
                  const QString& type = QStringLiteral("exercise_activity")) const
    {
        metadata(relative, QStringLiteral(R"({ "properties": { "elementName": "%1", "elementType": "%2" }%3%4 })")
                               .arg(name, type, body.isEmpty() ? QString() : QStringLiteral(", "), body)
                               .toUtf8());
    }

    // A grade with one subject holding the given activity directories as learning pages.
    void simpleCourse() const
    {
        module(QStringLiteral("00_grade_1"), QStringLiteral("Grade 1"));
        module(QStringLiteral("00_grade_1/00_rhythm"), QStringLiteral("Rhythm"));
        learning(QStringLiteral("00_grade_1/00_rhythm/00_intro"), QStringLiteral("Intro"));
    }

private:
    QTemporaryDir m_dir;
};

// Collects every message sent to the toolkit's message log while alive.
class MessageCapture {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    MessageCapture()
    {
        instance() = this;
        m_previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(m_previous);
        instance() = nullptr;
    }

    // True when a message of this type starts with `prefix`.
    bool has(QtMsgType type, const QString& prefix) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const Message& m : m_messages) {
            if (m.type == type && m.text.startsWith(prefix))
                return true;
        }
        return false;
    }

    QString all() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        QString out;
        for (const Message& m : m_messages)
            out += m.text + QLatin1Char('\n');
        return out;
    }

private:
    static MessageCapture*& instance()
    {
        static MessageCapture* current = nullptr;
        return current;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        if (MessageCapture* c = instance()) {
            std::lock_guard<std::mutex> lock(c->m_mutex);
            c->m_messages.append({type, text});
        }
    }

    mutable std::mutex m_mutex;
    QVector<Message> m_messages;
    QtMessageHandler m_previous = nullptr;
};

// GoogleTest main with an application object (the metadata engine's time limit needs one).
#define LMS_TEST_MAIN()                         \
    int main(int argc, char** argv)             \
    {                                           \
        QCoreApplication app(argc, argv);       \
        ::testing::InitGoogleTest(&argc, argv); \
        return RUN_ALL_TESTS();                 \
    }
