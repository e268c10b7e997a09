// Metadata text through the reader and through the loader of one element directory.
#include "FuzzSupport.h"

#include "lms/LmsElement.h"
#include "lms/LmsFilesystem.h"
#include "lms/LmsMetadata.h"

#include <QDir>
#include <QFile>

// Creates the grade, subject and item directories once per process, since every input rewrites
// only the item's _metadata.json inside them.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    lmsFuzzInit();
    QDir(lmsFuzzDir().path()).mkpath(QStringLiteral("00_grade/00_subject/00_item"));
    QDir(lmsFuzzDir().path()).mkpath(QStringLiteral("common"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The bytes are read as Latin-1, so each byte becomes one character whatever the input, and
    // the same bytes are then written unchanged to the metadata file.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QScriptValue value = LmsMetadata::fromString(QString::fromLatin1(bytes));
    (void)lmsText(value.property(QStringLiteral("properties")).property(QStringLiteral("elementName")));

    const QString item = lmsFuzzDir().filePath(QStringLiteral("00_grade/00_subject/00_item"));
    {
        QFile file(item + QStringLiteral("/_metadata.json"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(bytes);
    }
    // The course and the two modules reproduce the directory names created at start-up, and each
    // module is handed the element above it as its parent.
    LmsCourse course;
    auto* grade = new LmsModuleElement(QStringLiteral("Grade"), QStringLiteral("00_grade"), &course);
    auto* subject = new LmsModuleElement(QStringLiteral("Subject"), QStringLiteral("00_subject"), grade);
    LmsFilesystem::AssociationMap associations;
    // Only an element that loads is exercised further: its clean path, and for a question activity
    // the attribute map of every question and each association's filter applied to the question
    // list.
    if (LmsElement* element = LmsFilesystem::loadElement(item, subject, associations)) {
        (void)getCleanPath(element);
        if (auto* activity = qobject_cast<LmsQuestionActivity*>(element)) {
            for (LmsQuestion* q : activity->questions().all())
                (void)q->attributeMap();
            for (LmsQuestionAssociation* a : activity->associations())
                (void)activity->questions().select(a->filter());
        }
    }
    return 0;
}
