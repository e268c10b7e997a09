/*
 * Keeps one process-wide registry of plugin types, which load rebuilds from the file names and
 * contents of a plugin directory and the static accessors read. A file name ending in
 * AttributeType only registers the name in front of the suffix. One ending in Question also has
 * its definition read with LmsMetadata::fromFile, and each attribute's declared type and default
 * are recorded for that question type.
 */
#include "lms/LmsPlugins.h"

#include "lms/LmsMetadata.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScriptValueIterator>

namespace {

// The maps are keyed by question type name without its suffix: the raw definition, the attribute
// defaults and the declared type names.
struct Registry {
    QSet<QString> questionTypes;
    QSet<QString> attributeTypes;
    QMap<QString, QScriptValue> definitions;
    QMap<QString, QVariantMap> defaults;
    QMap<QString, QMap<QString, QString>> types;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void LmsPlugins::clear()
{
    // Assigning a fresh value empties every table at once.
    registry() = Registry();
}

void LmsPlugins::load(const QString& pluginPath)
{
    qDebug().noquote() << QStringLiteral("LmsPlugins::load(...) : \"%1\"").arg(pluginPath);
    clear();
    Registry& r = registry();
    // The greedy first group still leaves the suffix to the second: "MultipleChoiceQuestion" gives
    // "MultipleChoice" and "Question". A name that is only a suffix does not match, because the
    // first group needs at least one character.
    static const QRegularExpression pluginName(QStringLiteral("^(.+)(Question|AttributeType)$"));

    const QDir dir(pluginPath);
    // NoSort leaves the order to the file system; each base name splits into its own distinct name
    // and kind, so the order does not change the result.
    const QFileInfoList files =
        dir.entryInfoList(QStringList() << QStringLiteral("*.json"), QDir::Files, QDir::NoSort);
    for (const QFileInfo& file : files) {
        qDebug().noquote() << QStringLiteral("pluginPath: \"%1\"").arg(file.absoluteFilePath());
        const QString base = file.completeBaseName();
        const QRegularExpressionMatch m = pluginName.match(base);
        if (!m.hasMatch())
            continue;
        const QString name = m.captured(1);
        const QString kind = m.captured(2);
        if (kind == QLatin1String("AttributeType")) {
            r.attributeTypes.insert(name);
            continue;
        }
        if (kind != QLatin1String("Question"))
            continue;
        // The type and its empty tables are registered before the definition is checked, so a file
        // that fails to load still lists the type, with no declared attributes.
        r.questionTypes.insert(name);
        const QScriptValue definition =
            LmsMetadata::fromFile(dir.filePath(QStringLiteral("%1.json").arg(base)));
        r.definitions.insert(name, definition);
        QVariantMap& defaults = r.defaults[name];
        QMap<QString, QString>& types = r.types[name];
        if (!definition.isObject() || definition.isError())
            continue;
        QScriptValueIterator it(definition);
        while (it.hasNext()) {
            it.next();
            const QString key = it.name();
            const QScriptValue value = it.value();
            // "_type" is kept as a default but gets no declared type, so declares reports it while
            // attributeType gives empty text.
            if (key == QLatin1String("_type")) {
                defaults.insert(key, value.toVariant());
                continue;
            }
            const QString type = lmsText(value.property(QStringLiteral("type")));
            // An entry without a "type" is not declared at all.
            if (type.isEmpty())
                continue;
            types.insert(key, type);
            const QScriptValue def = value.property(QStringLiteral("default"));
            // A declared attribute with no default still gets a key, holding an invalid QVariant.
            defaults.insert(key, def.isValid() && !def.isUndefined() ? def.toVariant() : QVariant());
        }
    }
}

const QSet<QString>& LmsPlugins::questionTypes()
{
    return registry().questionTypes;
}

const QSet<QString>& LmsPlugins::attributeTypes()
{
    return registry().attributeTypes;
}

bool LmsPlugins::isQuestionType(const QString& type)
{
    return registry().questionTypes.contains(type);
}

bool LmsPlugins::isAttributeType(const QString& type)
{
    return registry().attributeTypes.contains(type);
}

QScriptValue LmsPlugins::definition(const QString& questionType)
{
    return registry().definitions.value(questionType);
}

QVariantMap LmsPlugins::defaults(const QString& questionType)
{
    return registry().defaults.value(questionType);
}

bool LmsPlugins::declares(const QString& questionType, const QString& attribute)
{
    // Looked up in defaults, whose keys are the declared attributes plus "_type" when present.
    const auto it = registry().defaults.constFind(questionType);
    return it != registry().defaults.constEnd() && it->contains(attribute);
}

QVariant LmsPlugins::attributeDefault(const QString& questionType, const QString& attribute)
{
    return registry().defaults.value(questionType).value(attribute);
}

QString LmsPlugins::attributeType(const QString& questionType, const QString& attribute)
{
    return registry().types.value(questionType).value(attribute);
}
