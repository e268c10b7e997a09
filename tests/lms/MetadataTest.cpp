/*
 * Tests LmsMetadata, which turns text or files into script values. fromString accepts only literal
 * data written in the script language's object syntax and returns an error value for anything
 * else. literalProblem reports where text stops being literal, evaluateBounded runs script under a
 * bound, and fromFile reads a file no larger than maxFileSize before parsing it. Every test shares
 * the one engine from engine(), so later checks also confirm that earlier cases left its globals
 * and its ability to evaluate intact. File tests build a scratch tree with CourseBuilder and catch
 * warnings with MessageCapture.
 */
#include "lms/LmsMetadata.h"

#include "LmsTestSupport.h"

#include <QElapsedTimer>
#include <QScriptEngine>

TEST(LmsMetadata, AcceptsTheLiteralSyntaxOfTheScriptLanguage)
{
    struct Case {
        const char* text;
        const char* key;
        QVariant expected;
    };
    // Each case covers one piece of literal syntax: comments, unquoted and single-quoted keys,
    // trailing commas, signed and exponent numbers, hex, escaped quotes, nesting and surrounding
    // whitespace. Only key a is compared, so the other keys just have to parse; -1.5e2 is expected
    // to equal the int -150.
    const Case cases[] = {
        {R"({ "a": 1 })", "a", 1},
        {"{ \"a\": 1 } // trailing comment", "a", 1},
        {"/* leading */ { a: 'single' }", "a", "single"},
        {"{ 'a': [1, 2, 3,] }", "a", QVariantList{1, 2, 3}},
        {"{ a: -1.5e2, b: +2 }", "a", -150},
        {"{ a: 0x10 }", "a", 16},
        {"{ a: true, b: null }", "a", true},
        {"{ \"a\": \"x\\\"y\" }", "a", "x\"y"},
        {"{ a: { b: [ { c: 'd' } ] } }", "a", QVariantMap{{"b", QVariantList{QVariantMap{{"c", "d"}}}}}},
        {"\n\t  { a: 'x' }  \n", "a", "x"},
    };
    for (const Case& c : cases) {
        const QScriptValue v = LmsMetadata::fromString(QString::fromUtf8(c.text));
        // ASSERT stops at the first refused case and prints the engine's error text, since the
        // property check after it would say nothing useful.
        ASSERT_FALSE(v.isError()) << c.text << ": " << v.toString().toStdString();
        EXPECT_EQ(v.property(c.key).toVariant(), c.expected) << c.text;
    }
}

TEST(LmsMetadata, RefusesAnythingThatWouldRunCode)
{
    // 300 nested brackets must be refused while 100 are accepted, so the nesting limit lies
    // somewhere between the two.
    const QString deep = QString(300, '[') + QString(300, ']');
    // Each case would call, loop, define a getter or function, read a name, apply an operator,
    // build a regex, assign, or run a statement after the literal. The rest are unterminated,
    // unbalanced, an escape spelling a keyword, or empty text.
    const char* const cases[] = {
        "(function () { for (;;) {} })()",
        "1); while (true) {} (1",
        "{ get a() { for (;;) {} } }",
        "{ a: b }",
        "{ a: 1 + 2 }",
        "{ a: 'x' + 'y' }",
        "{ a: - x }",
        "{ a: /re/ }",
        "{ a: 1 } = 2",
        "{ toString: function () {} }",
        "{ a: \"unterminated }",
        "/* unterminated { a: 1 }",
        "{ a: \\u0066unction }",
        "{ a: 1 }; Object.prototype.x = 1",
        "{ a: 1, }}}",
        "",
    };
    for (const char* text : cases) {
        const QScriptValue v = LmsMetadata::fromString(QString::fromUtf8(text));
        EXPECT_TRUE(v.isError()) << text << " gave " << v.toString().toStdString();
    }
    EXPECT_TRUE(LmsMetadata::fromString(deep).isError());
    // A non-empty literalProblem shows that the refusal comes from the literal check rather than
    // from the engine giving up.
    EXPECT_FALSE(LmsMetadata::literalProblem(deep).isEmpty());
    const QString shallow = QString(100, '[') + QString(100, ']');
    EXPECT_FALSE(LmsMetadata::fromString(shallow).isError());

    // Nothing above reached the engine's globals.
    EXPECT_FALSE(LmsMetadata::engine()->globalObject().property("Object").property("prototype").property("x").isValid());
}

TEST(LmsMetadata, EvaluationIsBoundedInTime)
{
    QElapsedTimer clock;
    clock.start();
    // An endless loop must come back as an error value. The 5000 ms ceiling only proves the call
    // returned, which leaves room for slow machines.
    const QScriptValue v = LmsMetadata::evaluateBounded("for (;;) {}", 200);
    EXPECT_TRUE(v.isError());
    EXPECT_LT(clock.elapsed(), 5000);
    // A script that throws must also give an error value rather than the thrown 42.
    const QScriptValue thrown = LmsMetadata::evaluateBounded("throw 42", 200);
    EXPECT_TRUE(thrown.isError());
    // The engine is fine afterwards.
    EXPECT_EQ(LmsMetadata::fromString("{ a: 2 }").property("a").toInt32(), 2);
}

TEST(LmsMetadata, EngineHasAJsonObject)
{
    QScriptEngine* engine = LmsMetadata::engine();
    // engine() must hand back the same engine on every call, which the other tests rely on.
    ASSERT_EQ(engine, LmsMetadata::engine());
    // A parse and stringify round trip must reproduce the compact text exactly, including the
    // negative fraction and null.
    const QScriptValue text =
        engine->evaluate("JSON.stringify(JSON.parse('{\"a\":[1,\"x\",true,null],\"b\":{\"c\":-2.5}}'))");
    EXPECT_EQ(text.toString(), "{\"a\":[1,\"x\",true,null],\"b\":{\"c\":-2.5}}");
}

// Our own script, on an engine that has no JSON of its own.
TEST(LmsMetadata, JsonScriptProvidesTheObjectWhenMissing)
{
    LmsMetadata::engine(); // registers the resources
    QFile file(":/json/Json.js");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QScriptEngine bare;
    // Removes any built-in JSON, so only the loaded script can define it; the typeof check guards
    // that assumption.
    bare.evaluate("JSON = undefined");
    ASSERT_EQ(bare.evaluate("typeof JSON").toString(), "undefined");
    bare.evaluate(QString::fromUtf8(file.readAll()));
    ASSERT_FALSE(bare.hasUncaughtException()) << bare.uncaughtException().toString().toStdString();
    EXPECT_EQ(bare.evaluate("JSON.stringify(JSON.parse(' { \"a\" : [1, \"x\\n\\u0041\", true, null], \"b\": {\"c\": -2.5e1} } '))")
                  .toString(),
              "{\"a\":[1,\"x\\nA\",true,null],\"b\":{\"c\":-25}}");
    // Malformed input must throw rather than return a value.
    bare.evaluate("JSON.parse('{\"a\": }')");
    EXPECT_TRUE(bare.hasUncaughtException());
}

TEST(LmsMetadata, FilesAreReadAsLatin1UpToTheFirstNul)
{
    CourseBuilder files;
    // Bytes after the NUL are ignored, and \xe9 read as Latin-1 gives é.
    files.file("nul.json", LMS_BYTES("{ a: 'caf\xe9' }\0{ this is garbage"));
    // A NUL at the start leaves empty text, which fromString refuses like any empty input.
    files.file("leadingnul.json", LMS_BYTES("\0{ a: 1 }"));
    files.file("broken.json", "{ a: ");
    files.dir("dir.json");

    MessageCapture log;
    EXPECT_EQ(LmsMetadata::fromFile(files.path("nul.json")).property("a").toString(), QString::fromUtf8("café"));
    EXPECT_TRUE(LmsMetadata::fromFile(files.path("leadingnul.json")).isError());
    EXPECT_TRUE(LmsMetadata::fromFile(files.path("broken.json")).isError());
    // Bad content gives an error value but no load warning; that warning is kept for files that
    // cannot be read at all.
    EXPECT_FALSE(log.has(QtWarningMsg, "Can not load JSON object from file: "));

    // A missing file, a directory and an endless device must all fail to load. This should happen
    // without an error value, and each must log a warning that names its path.
    for (const QString& path : {files.path("missing.json"), files.path("dir.json"), QString("/dev/zero")}) {
        MessageCapture missing;
        const QScriptValue v = LmsMetadata::fromFile(path);
        EXPECT_FALSE(v.isValid()) << path.toStdString();
        EXPECT_TRUE(missing.has(QtWarningMsg, QString("Can not load JSON object from file: \"%1\"").arg(path)))
            << missing.all().toStdString();
    }
}

TEST(LmsMetadata, HugeFilesAreRefused)
{
    CourseBuilder files;
    QByteArray big("{ a: '");
    // The file is 9 bytes over the cap: 6 for the opening and 3 for the closing around maxFileSize
    // x's.
    big += QByteArray(int(LmsMetadata::maxFileSize), 'x');
    big += "' }";
    files.file("big.json", big);
    MessageCapture log;
    EXPECT_FALSE(LmsMetadata::fromFile(files.path("big.json")).isValid());
    EXPECT_TRUE(log.has(QtWarningMsg, "Can not load JSON object from file: "));
}

TEST(LmsMetadata, ErrorsNameTheLineAndColumn)
{
    struct Case {
        const char* text;
        const char* reason; // the start of errorText
    };
    const Case cases[] = {
        {"{\n  a: 1,\n  b: foo\n}", "line 3, column 6: not literal data: name 'foo'"},
        {"{ a: 1 }\n/* open", "line 2, column 1: not literal data: unterminated comment"},
        {"\n\n{ a: 'x", "line 3, column 6: not literal data: unterminated string"},
        {"{ a: (1) }", "line 1, column 6: not literal data: unexpected character '('"},
        // Past the literal check, the engine knows the line only; leading lines still count.
        {"{ a: 1,\n  b: 2\n  c: 3 }", "line 3: SyntaxError"},
        {"\n\n{ a: 1\n  b: 2 }", "line 4: SyntaxError"},
    };
    for (const Case& c : cases) {
        const QScriptValue v = LmsMetadata::fromString(QString::fromUtf8(c.text));
        ASSERT_TRUE(v.isError()) << c.text;
        const QString reason = LmsMetadata::errorText(v);
        EXPECT_TRUE(reason.startsWith(QLatin1String(c.reason))) << c.text << " gave " << reason.toStdString();
    }
    // A value that is not an error has empty error text.
    EXPECT_TRUE(LmsMetadata::errorText(LmsMetadata::fromString("{ a: 1 }")).isEmpty());
    // literalProblem gives the bare position and reason, without the "not literal data: " that
    // errorText adds.
    EXPECT_EQ(LmsMetadata::literalProblem("{ a: 1,\n b: x }"), QStringLiteral("line 2, column 5: name 'x'"));
}

TEST(LmsMetadata, FilesAtTheCapLoadAndLargerOnesAreRefusedUnread)
{
    // The cap is far above any course file and far below what would cost much memory.
    EXPECT_GE(LmsMetadata::maxFileSize, 1024 * 1024);
    EXPECT_LE(LmsMetadata::maxFileSize, 8 * 1024 * 1024);
    CourseBuilder files;
    QByteArray atCap("{ a: '");
    // The filler is sized so the whole file is exactly maxFileSize bytes: 6 bytes before it and 3
    // after.
    atCap += QByteArray(int(LmsMetadata::maxFileSize) - atCap.size() - 3, 'x');
    atCap += "' }";
    ASSERT_EQ(atCap.size(), LmsMetadata::maxFileSize);
    files.file("cap.json", atCap);
    files.file("over.json", atCap + " ");
    MessageCapture log;
    const QScriptValue v = LmsMetadata::fromFile(files.path("cap.json"));
    ASSERT_TRUE(v.isObject()) << LmsMetadata::errorText(v).toStdString();
    // The string value is the file size minus the 9 bytes around it.
    EXPECT_EQ(v.property("a").toString().size(), LmsMetadata::maxFileSize - 9);
    EXPECT_FALSE(LmsMetadata::fromFile(files.path("over.json")).isValid());
    // The warning for an oversized file names the path, the actual size (one byte over) and the
    // cap.
    const QString expected = QStringLiteral("Can not load JSON object from file: \"%1\" (%2 bytes, larger than %3 bytes)")
                                 .arg(files.path("over.json"))
                                 .arg(LmsMetadata::maxFileSize + 1)
                                 .arg(LmsMetadata::maxFileSize);
    EXPECT_TRUE(log.has(QtWarningMsg, expected)) << log.all().toStdString();
    // lastFileProblem keeps the reason for the most recent failed load.
    EXPECT_TRUE(LmsMetadata::lastFileProblem().contains(QStringLiteral("larger than"))) << LmsMetadata::lastFileProblem().toStdString();
}

LMS_TEST_MAIN()
