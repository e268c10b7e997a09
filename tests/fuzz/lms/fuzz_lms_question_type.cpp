// Question type definition files through the plugin registry and the attribute map.
#include "FuzzSupport.h"

#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"

#include <QDir>
#include <QFile>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lmsFuzzInit();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(lmsFuzzDir().filePath(QStringLiteral("FuzzQuestion.json")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    // Each input is the only question type definition file in the scratch directory, and it is
    // loaded into the registry before any question is built.
    LmsPlugins::load(lmsFuzzDir().path());

    // The activity lives on the stack with no parent. A template and a question, both of type Fuzz
    // and each with one attribute, are handed to its collections.
    LmsExerciseActivity activity(QStringLiteral("A"), QStringLiteral("00_a"), nullptr);
    auto* tmpl = new LmsQuestion;
    tmpl->setType(QStringLiteral("Fuzz"));
    tmpl->setAttribute(QStringLiteral("tempo"), QStringLiteral("120"));
    activity.templates().addTemplate(tmpl);
    auto* question = new LmsQuestion;
    question->setType(QStringLiteral("Fuzz"));
    question->setAttribute(QStringLiteral("flag"), QStringLiteral("true"));
    activity.questions().addQuestion(question);
    // Every key of the question's attribute map is looked up as an attribute type of Fuzz, so the
    // registry is queried with keys shaped by the fuzzed definition.
    const QVariantMap map = question->attributeMap();
    for (auto it = map.begin(); it != map.end(); ++it)
        (void)LmsPlugins::attributeType(QStringLiteral("Fuzz"), it.key());
    (void)tmpl->attributeMap();
    return 0;
}
