// A main page that is missing or does not load: a fatal message naming the file and the reason,
// instead of a blank white window.
#include "AppTestSupport.h"
#include "app/Tonwick.h"
#include "debug/UserMessage.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QApplication* app = nullptr;

TEST(MainPageFaults, MissingOrBrokenMainPageIsNamed)
{
    if (!app)
        GTEST_SKIP() << "no DISPLAY: run under tools/headless";
    // A development tree whose UI folder has everything but the main page.
    QTemporaryDir root;
    const QString src = QStringLiteral(TONWICK_SOURCE_ROOT);
    const QString qml = root.filePath(QStringLiteral("qml"));
    ASSERT_TRUE(QDir().mkpath(qml));
    for (const QString& entry : QDir(src + "/qml").entryList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
        if (entry != QLatin1String("main.qml")) {
            ASSERT_TRUE(QFile::link(src + "/qml/" + entry, qml + "/" + entry)) << entry.toStdString();
        }
    }
    QFile::link(src + "/fonts", root.filePath(QStringLiteral("fonts")));
    QDir().mkpath(root.filePath(QStringLiteral("content/install")));
    ResourceRoots roots = ResourceRoots::current();
    roots.sourceRoot = root.path();
    Tonwick::instance()->setResourceRoots(roots);

    const UserMessageHandler previous = setUserMessageHandler([](const UserMessage&) { return 0; });
    {
        twtest::AssertRecorder asserts;
        Tonwick::instance()->startUp(nullptr, {QStringLiteral("tonwick")});
        ASSERT_EQ(asserts.failures().size(), 1u);
        const std::string m = asserts.failures()[0].message;
        EXPECT_EQ(m, "the main page " + (qml + "/main.qml").toStdString() + " cannot be shown: the file does not exist");
    }
    // A page with a syntax error: the message carries the engine's first error, with its line.
    {
        QFile page(qml + "/main.qml");
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write("import QtQuick 2.15\nRectangle {\n    width: 10\n    height: \n");
    }
    {
        // (Starting a second time in one process also meets the session of the first login.)
        twtest::AssertRecorder asserts;
        Tonwick::instance()->startUp(nullptr, {QStringLiteral("tonwick")});
        std::vector<std::string> pageMessages;
        for (const auto& f : asserts.failures())
            if (f.message.rfind("the main page ", 0) == 0)
                pageMessages.push_back(f.message);
        ASSERT_EQ(pageMessages.size(), 1u);
        const std::string& m = pageMessages[0];
        EXPECT_EQ(m.rfind("the main page " + (qml + "/main.qml").toStdString() + " cannot be shown: ", 0), 0u) << m;
        EXPECT_NE(m.find("main.qml:"), std::string::npos) << m;
    }
    setUserMessageHandler(previous);
}

} // namespace

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir temp, data;
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    app = &application;
    return RUN_ALL_TESTS();
}
