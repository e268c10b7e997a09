// Builds the course tree from the content directory: one directory per element with a
// two-digit order prefix and a "_metadata.json" file.
#pragma once

#include <QHash>
#include <QString>

class LmsElement;
class LmsModuleElement;
class LmsQuestionAssociation;

class LmsFilesystem {
public:
    enum Status { StatusOk = 0,
                  StatusFailed = 1 };

    // Association → the path of display names that names its source below the module.
    using AssociationMap = QHash<LmsQuestionAssociation*, QString>;

    // Replaces the module's children with the elements in `path`; on failure none are kept.
    static Status loadModule(const QString& path, LmsModuleElement* module);
    // The element of directory `path`, appended to `parent`; null (and nothing appended) on failure.
    static LmsElement* loadElement(const QString& path, LmsModuleElement* parent,
                                   AssociationMap& associationMap);

    // The first failure logged since clearProblem (the cause of a failed load, naming the
    // directory or file and the reason); empty when none.
    static QString firstProblem();
    static void clearProblem();
};
