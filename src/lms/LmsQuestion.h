// Questions, question filters and associations, and the three containers a question activity
// holds: the template set (one template per question type), the question list, and the
// association list.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class LmsQuestionActivity;

class LmsQuestion : public QObject {
    Q_OBJECT
public:
    LmsQuestion();
    // Leaves its owner's container if still in one.
    ~LmsQuestion() override;

    LmsQuestionActivity* owner() const { return mp_owner; }
    const QString& type() const { return m_type; }
    int uid() const { return m_uid; }
    int difficulty() const { return m_difficulty; }
    bool hasOwnTags() const { return m_hasOwnTags; }
    const QVariantMap& attributes() const { return m_attributes; }

    void setType(const QString& type);
    void setUid(int uid);
    void setDifficulty(int difficulty);
    void setAttribute(const QString& name, const QVariant& value);
    // Comma-separated; every part trimmed, empty parts kept ("" gives one empty tag).
    void setTags(const QString& text);
    void setTags(const QStringList& tags);

    // Own tags, or with `inherit` the tags of the owner's template of the same type.
    QStringList tags(bool inherit = true) const;
    // Own value, then (with `inherit`) the template's value, then the type's default.
    QVariant attribute(const QString& name, bool inherit = true) const;
    // Every declared attribute of the type with its effective value, converted by its type.
    QVariantMap attributeMap() const;

signals:
    void changed();
    void typeChanged();

private:
    friend class LmsQuestionTemplates;
    friend class LmsQuestionList;
    void detach();

    LmsQuestionActivity* mp_owner = nullptr;
    QString m_type;
    int m_uid = -1;
    bool m_hasOwnTags = false;
    QStringList m_tags;
    int m_difficulty = 5;
    QVariantMap m_attributes;
};

class LmsQuestionFilter {
public:
    virtual ~LmsQuestionFilter() = default;

    int uid() const { return m_uid; }
    const QString& type() const { return m_type; }
    const QStringList& tags() const { return m_tags; }
    int difficulty() const { return m_difficulty; }

    void setUid(int uid) { m_uid = uid; }
    void setType(const QString& type) { m_type = type; }
    void setDifficulty(int difficulty) { m_difficulty = difficulty; }
    void setCount(int count) { m_count = count; }
    // Trimmed; empty gives no tags, otherwise comma-separated parts, each trimmed.
    void setTags(const QString& text);

    // How many questions to take: 1 for a uid filter, else the configured count.
    int count() const { return m_uid >= 0 ? 1 : m_count; }
    bool matches(const LmsQuestion* question) const;

private:
    int m_uid = -1;
    QString m_type;
    QStringList m_tags;
    int m_difficulty = 5;
    int m_count = 0;
};

// Where an activity draws questions from: a source activity (not owned) and a filter (owned).
class LmsQuestionAssociation {
public:
    LmsQuestionAssociation() = default;
    LmsQuestionAssociation(LmsQuestionActivity* source, LmsQuestionFilter* filter)
        : mp_source(source), mp_filter(filter) {}

    LmsQuestionActivity* source() const { return mp_source; }
    void setSource(LmsQuestionActivity* source) { mp_source = source; }
    LmsQuestionFilter* filter() const { return mp_filter.get(); }
    void setFilter(LmsQuestionFilter* filter) { mp_filter.reset(filter); }

private:
    LmsQuestionActivity* mp_source = nullptr;
    std::unique_ptr<LmsQuestionFilter> mp_filter;
};

class LmsQuestionTemplates {
public:
    explicit LmsQuestionTemplates(LmsQuestionActivity* activity) : mp_activity(activity) {}
    ~LmsQuestionTemplates();
    LmsQuestionTemplates(const LmsQuestionTemplates&) = delete;
    LmsQuestionTemplates& operator=(const LmsQuestionTemplates&) = delete;

    // Takes ownership; replaces (and destroys) an earlier template of the same type.
    void addTemplate(LmsQuestion* question);
    LmsQuestion* get(const QString& type) const { return m_templates.value(type); }
    const QMap<QString, LmsQuestion*>& all() const { return m_templates; }
    int size() const { return m_templates.size(); }
    LmsQuestionActivity* activity() const { return mp_activity; }

private:
    friend class LmsQuestion;
    void take(LmsQuestion* question);

    LmsQuestionActivity* mp_activity;
    QMap<QString, LmsQuestion*> m_templates;
};

class LmsQuestionList {
public:
    explicit LmsQuestionList(LmsQuestionActivity* activity) : mp_activity(activity) {}
    ~LmsQuestionList();
    LmsQuestionList(const LmsQuestionList&) = delete;
    LmsQuestionList& operator=(const LmsQuestionList&) = delete;

    // Takes ownership and gives the question the next uid (highest + 1, 0 when empty).
    LmsQuestion* addQuestion(LmsQuestion* question);
    const QList<LmsQuestion*>& all() const { return m_questions; }
    int size() const { return m_questions.size(); }
    LmsQuestion* at(int i) const { return m_questions.at(i); }
    LmsQuestionActivity* activity() const { return mp_activity; }

    int countMatching(const LmsQuestionFilter* filter) const;
    QList<LmsQuestion*> matching(const LmsQuestionFilter* filter) const;
    // Up to filter->count() matching questions, least recently handed out first (ties at random);
    // marks them as handed out now.
    QList<LmsQuestion*> select(const LmsQuestionFilter* filter);
    // When the question was last handed out (UTC); invalid if never.
    QDateTime lastHandedOut(const LmsQuestion* question) const;

private:
    friend class LmsQuestion;
    void take(LmsQuestion* question);

    struct HandedOut {
        QDateTime time;
        quint64 sequence = 0; // orders hand-outs that fall within the same millisecond
    };

    LmsQuestionActivity* mp_activity;
    QList<LmsQuestion*> m_questions;
    QHash<const LmsQuestion*, HandedOut> m_handedOut;
};

class LmsAssociationList {
public:
    explicit LmsAssociationList(LmsQuestionActivity* activity) : mp_activity(activity) {}
    ~LmsAssociationList();
    LmsAssociationList(const LmsAssociationList&) = delete;
    LmsAssociationList& operator=(const LmsAssociationList&) = delete;

    // Takes ownership.
    void append(LmsQuestionAssociation* association) { m_associations.append(association); }
    // Destroys every association (with its filter).
    void clear();
    const QList<LmsQuestionAssociation*>& all() const { return m_associations; }
    int size() const { return m_associations.size(); }
    LmsQuestionAssociation* at(int i) const { return m_associations.at(i); }
    QList<LmsQuestionAssociation*>::const_iterator begin() const { return m_associations.begin(); }
    QList<LmsQuestionAssociation*>::const_iterator end() const { return m_associations.end(); }
    LmsQuestionActivity* activity() const { return mp_activity; }

private:
    LmsQuestionActivity* mp_activity;
    QList<LmsQuestionAssociation*> m_associations;
};

// The generator that breaks ties in selection; reseeded when a question activity is made.
void lmsReseedRandom(quint32 seed);
quint32 lmsRandom();
