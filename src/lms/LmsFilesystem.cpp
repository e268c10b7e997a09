/*
 * Builds the course tree from a directory hierarchy. loadModule clears the module and accepts only
 * subdirectories named with two digits, an underscore and a lowercase name, numbered 00, 01, 02 in
 * name order. It loads each one through loadElement, which reads its _metadata.json and creates a
 * module, learning, exercise or test element attached to the parent. Modules recurse into
 * loadModule, so each call resolves the association paths its own activities deferred once all its
 * children exist. Failures are logged, and the first text since clearProblem is kept process-wide
 * for firstProblem.
 */
#include "lms/LmsFilesystem.h"

#include "lms/LmsElement.h"
#include "lms/LmsMetadata.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScriptValueIterator>

namespace {

const QString kMetadataFile = QStringLiteral("_metadata.json");

QString quoted(const QString& path)
{
    return QStringLiteral("\"%1\"").arg(path);
}

int depthBelow(const LmsModuleElement* parent)
{
    // Counts the parent and every ancestor: the course gives 1 and a module directly below it
    // gives 2.
    int depth = 0;
    for (const LmsElement* e = parent; e; e = e->getParent())
        ++depth;
    return depth;
}

// Every key that is not empty and does not start with "_" becomes an attribute.
void readAttributes(const QScriptValue& entry, LmsQuestion* question)
{
    QScriptValueIterator it(entry);
    while (it.hasNext()) {
        it.next();
        const QString key = it.name();
        // Keys starting with "_" are reserved fields such as _type and _uid, which the callers
        // read themselves.
        if (key.isEmpty() || key.startsWith(QLatin1Char('_')))
            continue;
        question->setAttribute(key, it.value().toVariant());
    }
}

// Calls `visit(entry, index)` for every object entry of `list` (1-based index); logs the others.
template <typename Visit>
void forEachEntry(const QScriptValue& list, const char* notObjectText, const QString& path, Visit visit)
{
    // A missing or null list is skipped silently, and so is a non-array, which gets length 0.
    if (!list.isValid() || list.isError() || list.isUndefined() || list.isNull())
        return;
    const int length = list.isArray() ? lmsInt(list.property(QStringLiteral("length")), 0) : 0;
    for (int i = 0; i < length; ++i) {
        const QScriptValue entry = list.property(quint32(i));
        const int index = i + 1;
        // Arrays and functions count as objects to the script engine, so they are excluded here;
        // the log reads like "question description is not an object (3) "path"".
        if (!entry.isObject() || entry.isArray() || entry.isFunction()) {
            qDebug().noquote() << QStringLiteral("%1%2) %3").arg(QLatin1String(notObjectText)).arg(index).arg(quoted(path));
            continue;
        }
        visit(entry, index);
    }
}

void readQuestionContent(const QScriptValue& metadata, const QString& path,
                         LmsQuestionActivity* activity, LmsFilesystem::AssociationMap& associationMap)
{
    const QString typeKey = QStringLiteral("_type");
    const QString tagsKey = QStringLiteral("_tags");

    forEachEntry(metadata.property(QStringLiteral("templates")), "template description is not an object (", path,
                 [&](const QScriptValue& entry, int index) {
                     const QString type = lmsText(entry.property(typeKey));
                     // A template needs only a type; a rejected entry is warned about and skipped,
                     // and the load still succeeds.
                     if (type.isEmpty()) {
                         qWarning().noquote() << QStringLiteral("invalid template description (%1) %2").arg(index).arg(quoted(path));
                         return;
                     }
                     auto* question = new LmsQuestion;
                     question->setType(type);
                     if (lmsHas(entry, tagsKey))
                         question->setTags(lmsText(entry.property(tagsKey)));
                     readAttributes(entry, question);
                     activity->templates().addTemplate(question);
                 });

    forEachEntry(metadata.property(QStringLiteral("questions")), "question description is not an object (", path,
                 [&](const QScriptValue& entry, int index) {
                     const QString type = lmsText(entry.property(typeKey));
                     const int uid = lmsInt(entry.property(QStringLiteral("_uid")), -1);
                     // A question also needs a _uid of 0 or more; -1 is passed as lmsInt's
                     // fallback so an entry without one fails this check.
                     if (type.isEmpty() || uid < 0) {
                         qWarning().noquote() << QStringLiteral("invalid question description (%1) %2").arg(index).arg(quoted(path));
                         return;
                     }
                     auto* question = new LmsQuestion;
                     question->setType(type);
                     question->setUid(uid);
                     if (lmsHas(entry, tagsKey))
                         question->setTags(lmsText(entry.property(tagsKey)));
                     question->setDifficulty(lmsInt(entry.property(QStringLiteral("_difficulty")), 0));
                     readAttributes(entry, question);
                     activity->questions().addQuestion(question);
                 });

    forEachEntry(metadata.property(QStringLiteral("associations")), "association is not an object (", path,
                 [&](const QScriptValue& entry, int index) {
                     const QString sourcePath = lmsText(entry.property(QStringLiteral("path"))).trimmed();
                     if (sourcePath.isEmpty()) {
                         qWarning().noquote() << QStringLiteral("invalid association description (%1) %2").arg(index).arg(quoted(path));
                         return;
                     }
                     auto* association = new LmsQuestionAssociation;
                     // "." means the activity itself and is set at once; any other path names an
                     // element by display names and waits in the map until the whole module is
                     // loaded, as it may point at a sibling not yet built.
                     if (sourcePath == QLatin1String("."))
                         association->setSource(activity);
                     else
                         associationMap.insert(association, sourcePath);
                     auto* filter = new LmsQuestionFilter;
                     // Each filter field is set only when its key is present, with its own lmsInt
                     // fallback: uid -1, difficulty 5, count 0.
                     if (lmsHas(entry, QStringLiteral("uid")))
                         filter->setUid(lmsInt(entry.property(QStringLiteral("uid")), -1));
                     if (lmsHas(entry, QStringLiteral("type")))
                         filter->setType(lmsText(entry.property(QStringLiteral("type"))));
                     if (lmsHas(entry, QStringLiteral("tags")))
                         filter->setTags(lmsText(entry.property(QStringLiteral("tags"))));
                     if (lmsHas(entry, QStringLiteral("difficulty")))
                         filter->setDifficulty(lmsInt(entry.property(QStringLiteral("difficulty")), 5));
                     if (lmsHas(entry, QStringLiteral("count")))
                         filter->setCount(lmsInt(entry.property(QStringLiteral("count")), 0));
                     association->setFilter(filter);
                     activity->associations().append(association);
                 });
}

QString& firstProblem()
{
    // Allocated once and never deleted, so the text stays valid for calls made during program
    // exit.
    static QString* problem = new QString;
    return *problem;
}

// Logs a failure of the load; the first one of a load is its cause, kept for the learner.
void failure(const QString& text)
{
    qWarning().noquote() << text;
    // Only the first failure after clearProblem is kept; later ones are just logged.
    if (firstProblem().isEmpty())
        firstProblem() = text;
}

} // namespace

QString LmsFilesystem::firstProblem()
{
    // The leading :: reaches the file-local function rather than this static member.
    return ::firstProblem();
}

void LmsFilesystem::clearProblem()
{
    ::firstProblem().clear();
}

LmsFilesystem::Status LmsFilesystem::loadModule(const QString& path, LmsModuleElement* module)
{
    if (!module)
        return StatusFailed;
    // Cleared first so a reload replaces the old children and a failed load leaves the module
    // empty.
    module->clearElements();

    const QFileInfo info(path);
    if (!info.isDir() || !info.isReadable()) {
        failure(QStringLiteral("Can not read module directory: %1").arg(quoted(path)));
        return StatusFailed;
    }

    // Other directories, such as "common" or "Images", are ignored without a message.
    static const QRegularExpression elementName(QStringLiteral("^(\\d{2})_([a-z0-9_]+)$"));
    const QDir dir(path);
    const QStringList entries = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QStringList kept;
    int expected = 0;
    for (const QString& name : entries) {
        const QRegularExpressionMatch m = elementName.match(name);
        if (!m.hasMatch())
            continue;
        // entryList sorts by name, so the numbers must run 00, 01, 02 without gap or repeat: 00,
        // 01, 03 fails at 03, and a second "01_" entry fails too.
        if (m.captured(1).toInt() != expected) {
            failure(QStringLiteral("Invalid module elements indexes at: %1").arg(quoted(path)));
            return StatusFailed;
        }
        kept.append(name);
        ++expected;
    }

    AssociationMap associationMap;
    for (const QString& name : qAsConst(kept)) {
        if (!loadElement(dir.filePath(name), module, associationMap)) {
            // A failing child discards every sibling already loaded; the inner failure's text, not
            // this warning, becomes the kept problem.
            module->clearElements();
            qWarning().noquote() << QStringLiteral("Error while populating of module: %1").arg(quoted(path));
            return StatusFailed;
        }
    }

    for (auto it = associationMap.constBegin(); it != associationMap.constEnd(); ++it) {
        // Paths are display names below this module, matched by findElement; an element that is
        // missing or not a question activity gives a null source.
        LmsElement* found = module->findElement(it.value());
        it.key()->setSource(qobject_cast<LmsQuestionActivity*>(found));
    }
    return StatusOk;
}

LmsElement* LmsFilesystem::loadElement(const QString& path, LmsModuleElement* parent,
                                       AssociationMap& associationMap)
{
    qDebug().noquote() << QStringLiteral("loading %1").arg(quoted(path));
    // Taken before the element exists, so it is the level the new element would occupy.
    const int depth = depthBelow(parent);
    const QDir dir(path);

    if (!QFileInfo::exists(dir.filePath(kMetadataFile))) {
        failure(QStringLiteral("metadata not found in %1").arg(quoted(path)));
        return nullptr;
    }
    const QString metadataFile = dir.filePath(kMetadataFile);
    const QScriptValue metadata = LmsMetadata::fromFile(metadataFile);
    if (metadata.isError()) {
        failure(QStringLiteral("metadata parsing error in %1: %2, %3")
                    .arg(quoted(path), quoted(metadataFile), LmsMetadata::errorText(metadata)));
        return nullptr;
    }
    if (!metadata.isValid()) {
        // fromFile has said why (missing, unreadable, too large).
        failure(QStringLiteral("metadata not readable in %1: %2").arg(quoted(path), LmsMetadata::lastFileProblem()));
        return nullptr;
    }
    const QScriptValue properties = metadata.property(QStringLiteral("properties"));
    if (properties.isError()) {
        failure(QStringLiteral("metadata parsing error (properties) in %1").arg(quoted(path)));
        return nullptr;
    }

    const QString name = lmsText(properties.property(QStringLiteral("elementName")));
    const QString type = lmsText(properties.property(QStringLiteral("elementType")));
    const QString dirName = QFileInfo(path).fileName();

    if (type == QLatin1String("module")) {
        const bool enabledIcon = QFileInfo::exists(dir.filePath(QStringLiteral("_enabled_icon.png")));
        const bool disabledIcon = QFileInfo::exists(dir.filePath(QStringLiteral("_disabled_icon.png")));
        // Only a module directly under the course (level 1) or one below that (level 2) is
        // allowed.
        if (depth < 1 || depth > 2) {
            failure(QStringLiteral("unexpected module at level %1 %2").arg(depth).arg(quoted(path)));
            return nullptr;
        }
        // The constructor already appends the module to its parent, so deleting it after a failed
        // inner load also takes it out of that list.
        auto* module = new LmsModuleElement(name, dirName, parent);
        if (enabledIcon)
            module->setEnabledIcon(QStringLiteral("_enabled_icon.png"));
        if (disabledIcon)
            module->setDisabledIcon(QStringLiteral("_disabled_icon.png"));
        if (loadModule(path, module) != StatusOk) {
            delete module;
            return nullptr;
        }
        return module;
    }
    if (type == QLatin1String("learning_activity"))
        return new LmsLearningActivity(name, dirName, parent);
    if (type == QLatin1String("exercise_activity") || type == QLatin1String("test_activity")) {
        const QString introText = lmsText(properties.property(QStringLiteral("introText")));
        const QString introGraphic = lmsText(properties.property(QStringLiteral("introGraphic")));
        LmsQuestionActivity* activity = nullptr;
        if (type == QLatin1String("exercise_activity"))
            activity = new LmsExerciseActivity(name, dirName, parent);
        else
            activity = new LmsTestActivity(name, dirName, parent);
        activity->setIntroText(introText);
        // Called after construction, so the activity is already under the course and its graphic
        // can take the "common:" or activity-relative form.
        activity->setIntroGraphic(introGraphic);
        // Bad template, question or association entries are only logged and never fail the
        // element.
        readQuestionContent(metadata, path, activity, associationMap);
        return activity;
    }
    // A missing or unknown elementType fails the element, and with it the enclosing module load.
    failure(QStringLiteral("unknown element type at %1").arg(quoted(path)));
    return nullptr;
}
