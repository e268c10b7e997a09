/*
 * Holds the questions of an activity and picks some of them by filter. Through mp_owner a question
 * belongs to at most one owner at a time, either as the template for its type in
 * LmsQuestionTemplates or as a numbered entry in LmsQuestionList; detach removes it from both
 * before it moves or is deleted. Reading an attribute falls back from the question to its type's
 * template and then to the plugin default. select ranks matches by how long ago they were handed
 * out and breaks ties with a shared generator that lmsReseedRandom makes repeatable.
 */
#include "lms/LmsQuestion.h"

#include "lms/LmsElement.h"
#include "lms/LmsPlugins.h"

#include <algorithm>
#include <climits>
#include <random>

namespace {

std::mt19937& generator()
{
    // A fixed seed makes the order of ties the same on every run until lmsReseedRandom is called.
    static std::mt19937 g(5489u);
    return g;
}

quint64 nextHandOutSequence()
{
    // Numbers hand-out batches for the whole process, starting at 1.
    static quint64 sequence = 0;
    return ++sequence;
}

QStringList trimmedParts(const QString& text)
{
    QStringList parts = text.split(QLatin1Char(','));
    for (QString& part : parts)
        part = part.trimmed();
    return parts;
}

} // namespace

void lmsReseedRandom(quint32 seed)
{
    generator().seed(seed);
}

quint32 lmsRandom()
{
    return quint32(generator()());
}

// ---------------------------------------------------------------------------------------------

LmsQuestion::LmsQuestion() = default;

LmsQuestion::~LmsQuestion()
{
    detach();
}

void LmsQuestion::detach()
{
    // mp_owner is cleared after removal, so a second detach, such as the destructor's, does
    // nothing.
    if (!mp_owner)
        return;
    LmsQuestionActivity* owner = mp_owner;
    // Taken from both containers because it may sit in either; take only forgets the pointer and
    // deletes nothing.
    owner->templates().take(this);
    owner->questions().take(this);
    mp_owner = nullptr;
}

void LmsQuestion::setType(const QString& type)
{
    if (type == m_type)
        return;
    m_type = type;
    emit typeChanged();
    emit changed();
}

void LmsQuestion::setUid(int uid)
{
    if (uid == m_uid)
        return;
    m_uid = uid;
    emit changed();
}

void LmsQuestion::setDifficulty(int difficulty)
{
    if (difficulty == m_difficulty)
        return;
    m_difficulty = difficulty;
    emit changed();
}

void LmsQuestion::setAttribute(const QString& name, const QVariant& value)
{
    // Emits changed even when the stored value is the same.
    m_attributes.insert(name, value);
    emit changed();
}

void LmsQuestion::setTags(const QString& text)
{
    setTags(trimmedParts(text));
}

void LmsQuestion::setTags(const QStringList& tags)
{
    // A differing list marks the tags as the question's own, which stops inheriting from the
    // template. A list equal to the current one returns early, so an empty list set on a question
    // whose list is already empty leaves it inheriting.
    if (tags == m_tags)
        return;
    m_tags = tags;
    m_hasOwnTags = true;
    emit changed();
}

QStringList LmsQuestion::tags(bool inherit) const
{
    if (m_hasOwnTags)
        return m_tags;
    if (inherit && mp_owner) {
        // Only the template's own tags count; there is no further fallback.
        if (const LmsQuestion* tmpl = mp_owner->templates().get(m_type))
            return tmpl->m_hasOwnTags ? tmpl->m_tags : QStringList();
    }
    return QStringList();
}

QVariant LmsQuestion::attribute(const QString& name, bool inherit) const
{
    const auto own = m_attributes.constFind(name);
    // Without an owner there is nothing to inherit from, so only own values count even when
    // inherit is set.
    if (!mp_owner)
        return own != m_attributes.constEnd() ? own.value() : QVariant();
    if (own != m_attributes.constEnd())
        return own.value();
    if (!inherit)
        return QVariant();
    // Templates get uid -1 from addTemplate, so they skip this step. For a question of type T with
    // no own x, the result is the T template's x if set, else T's plugin default for x, else an
    // invalid QVariant.
    if (m_uid >= 0) {
        if (const LmsQuestion* tmpl = mp_owner->templates().get(m_type)) {
            const auto inherited = tmpl->m_attributes.constFind(name);
            if (inherited != tmpl->m_attributes.constEnd())
                return inherited.value();
        }
    }
    if (LmsPlugins::declares(m_type, name))
        return LmsPlugins::attributeDefault(m_type, name);
    return QVariant();
}

QVariantMap LmsQuestion::attributeMap() const
{
    // The keys come from the plugin's defaults, so only declared attributes and "_type" appear;
    // own attributes the plugin does not declare are left out.
    QVariantMap map = LmsPlugins::defaults(m_type);
    for (auto it = map.begin(); it != map.end(); ++it) {
        QVariant value = attribute(it.key(), true);
        const QString declared = LmsPlugins::attributeType(m_type, it.key());
        // Only Integer and Boolean are coerced; other types and "_type" pass through as read.
        if (declared == QLatin1String("Integer"))
            value = QVariant(value.toInt());
        else if (declared == QLatin1String("Boolean"))
            value = QVariant(value.toBool());
        it.value() = value;
    }
    return map;
}

// ---------------------------------------------------------------------------------------------

void LmsQuestionFilter::setTags(const QString& text)
{
    const QString trimmed = text.trimmed();
    // Empty text yields no tags rather than one empty tag, since splitting "" gives a list holding
    // "".
    m_tags = trimmed.isEmpty() ? QStringList() : trimmedParts(trimmed);
}

bool LmsQuestionFilter::matches(const LmsQuestion* question) const
{
    if (!question)
        return false;
    // A uid set in the filter decides alone: type, difficulty and tags are then ignored.
    if (m_uid >= 0)
        return question->uid() == m_uid;
    if (!m_type.isEmpty() && m_type != question->type())
        return false;
    // A difficulty of 0 or below means any difficulty, just as an empty type means any type.
    if (m_difficulty > 0 && m_difficulty != question->difficulty())
        return false;
    if (m_tags.isEmpty())
        return true;
    // Only the question's own tags are compared, never the template's, and every filter tag must
    // be present: filter "a, b" matches tags a, b, c but not a, c.
    QStringList own = question->hasOwnTags() ? question->tags(false) : QStringList();
    for (QString& tag : own)
        tag = tag.trimmed();
    for (const QString& tag : m_tags) {
        if (!own.contains(tag.trimmed()))
            return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

LmsQuestionTemplates::~LmsQuestionTemplates()
{
    // The map is copied and cleared before deleting, and each owner pointer is nulled, so the
    // deleted question's detach finds nothing to remove here.
    const QMap<QString, LmsQuestion*> all = m_templates;
    m_templates.clear();
    for (LmsQuestion* q : all) {
        q->mp_owner = nullptr;
        delete q;
    }
}

void LmsQuestionTemplates::addTemplate(LmsQuestion* question)
{
    if (!question)
        return;
    // Detaching first takes the question from wherever it was, this map included, so re-adding the
    // current template does not delete it as its own predecessor.
    question->detach();
    // There is at most one template per type: an existing one is replaced and deleted.
    LmsQuestion* previous = m_templates.take(question->type());
    if (previous) {
        previous->mp_owner = nullptr;
        delete previous;
    }
    // uid -1 marks a template; attribute relies on it to skip the template lookup.
    question->setUid(-1);
    question->mp_owner = mp_activity;
    m_templates.insert(question->type(), question);
}

void LmsQuestionTemplates::take(LmsQuestion* question)
{
    // The entry is searched by pointer rather than by type key, so it is found even if the type
    // changed after insertion.
    for (auto it = m_templates.begin(); it != m_templates.end(); ++it) {
        if (it.value() == question) {
            m_templates.erase(it);
            return;
        }
    }
}

// ---------------------------------------------------------------------------------------------

LmsQuestionList::~LmsQuestionList()
{
    // As in the template destructor, the containers are emptied and owners nulled before each
    // delete, so detach does nothing.
    const QList<LmsQuestion*> all = m_questions;
    m_questions.clear();
    m_handedOut.clear();
    for (LmsQuestion* q : all) {
        q->mp_owner = nullptr;
        delete q;
    }
}

LmsQuestion* LmsQuestionList::addQuestion(LmsQuestion* question)
{
    // A null or already listed question is returned unchanged and keeps its uid.
    if (!question || m_questions.contains(question))
        return question;
    question->detach();
    // The new uid is one above the highest present and saturates at INT_MAX: uids 0, 3 and 7 give
    // 8, and an empty list gives 0.
    int highest = -1;
    for (const LmsQuestion* q : qAsConst(m_questions))
        highest = qMax(highest, q->uid());
    question->setUid(highest < INT_MAX ? highest + 1 : INT_MAX);
    m_questions.append(question);
    question->mp_owner = mp_activity;
    return question;
}

void LmsQuestionList::take(LmsQuestion* question)
{
    m_questions.removeOne(question);
    // The hand-out record is dropped as well, so a question added again counts as never handed
    // out.
    m_handedOut.remove(question);
}

int LmsQuestionList::countMatching(const LmsQuestionFilter* filter) const
{
    if (!filter)
        return 0;
    return int(std::count_if(m_questions.begin(), m_questions.end(),
                             [filter](const LmsQuestion* q) { return filter->matches(q); }));
}

QList<LmsQuestion*> LmsQuestionList::matching(const LmsQuestionFilter* filter) const
{
    QList<LmsQuestion*> result;
    if (!filter)
        return result;
    for (LmsQuestion* q : m_questions) {
        if (filter->matches(q))
            result.append(q);
    }
    return result;
}

// Unused matches come first, then those handed out longest ago, then older batches at the same
// time, with a random draw breaking the rest. With A never used, B used at t=5 and C at t=3, a
// count of 2 returns A then C. Every chosen question is stamped with the same time and a new batch
// number.
QList<LmsQuestion*> LmsQuestionList::select(const LmsQuestionFilter* filter)
{
    struct Candidate {
        LmsQuestion* question;
        bool used;
        qint64 time;
        quint64 sequence;
        quint32 random;
    };
    std::vector<Candidate> candidates;
    for (LmsQuestion* q : matching(filter)) {
        const auto it = m_handedOut.constFind(q);
        const bool used = it != m_handedOut.constEnd();
        // A random value is drawn for every candidate, so each call advances the generator by the
        // number of matches.
        candidates.push_back({q, used, used ? it->time.toMSecsSinceEpoch() : 0,
                              used ? it->sequence : 0, lmsRandom()});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.used != b.used)
            return !a.used;
        if (a.time != b.time)
            return a.time < b.time;
        if (a.sequence != b.sequence)
            return a.sequence < b.sequence;
        return a.random < b.random;
    });
    // A null filter or a negative count gives none; a count above the number of matches gives all
    // of them.
    const int n = qMin(int(candidates.size()), qMax(filter ? filter->count() : 0, 0));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const quint64 sequence = nextHandOutSequence();
    QList<LmsQuestion*> result;
    for (int i = 0; i < n; ++i) {
        result.append(candidates[size_t(i)].question);
        m_handedOut.insert(candidates[size_t(i)].question, HandedOut{now, sequence});
    }
    return result;
}

QDateTime LmsQuestionList::lastHandedOut(const LmsQuestion* question) const
{
    return m_handedOut.value(question).time;
}

// ---------------------------------------------------------------------------------------------

LmsAssociationList::~LmsAssociationList()
{
    // The list owns its associations and deletes them along with itself.
    qDeleteAll(m_associations);
}

void LmsAssociationList::clear()
{
    // Deletes the associations as well as emptying the list.
    qDeleteAll(m_associations);
    m_associations.clear();
}
