// The registry of question types and attribute types, filled once at start-up from the
// "*Question.json" and "*AttributeType.json" files of the plugin directory.
#pragma once

#include <QMap>
#include <QScriptValue>
#include <QSet>
#include <QString>
#include <QVariant>

class LmsPlugins {
public:
    // Empties the registry and reads every plugin file of `pluginPath`.
    static void load(const QString& pluginPath);
    // Empties the registry.
    static void clear();

    static const QSet<QString>& questionTypes();
    static const QSet<QString>& attributeTypes();
    static bool isQuestionType(const QString& type);
    static bool isAttributeType(const QString& type);

    static QScriptValue definition(const QString& questionType);
    // Attribute name → default value ("_type" included when the definition has it).
    static QVariantMap defaults(const QString& questionType);
    static bool declares(const QString& questionType, const QString& attribute);
    static QVariant attributeDefault(const QString& questionType, const QString& attribute);
    // Declared attribute type name; empty when the attribute is not declared.
    static QString attributeType(const QString& questionType, const QString& attribute);
};
