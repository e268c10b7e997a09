// The timing of a rhythm answer, drawn under its score: for each note how many milliseconds the
// tap or clap came early or late, as a stem from the zero line (late up, early down) in the
// colour of its grade, with the number beside it; the grading thresholds as guide lines.
//
// It is laid over the score item (same x as the note heads) and draws below the score's own
// height, in the room its view leaves there. A controller feeds it.
#pragma once

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVariantList>
#include <QVector>

class Score;

class TimingViewItem : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(Score* score READ score WRITE setScore NOTIFY scoreChanged)
    Q_PROPERTY(int entryCount READ entryCount NOTIFY entriesChanged)

public:
    // One graded note.
    struct Entry {
        int index = -1;    // in the score's note list
        double offset = 0; // s, input minus written onset; NaN when the note got no input
        int accuracy = 0;  // the evaluator's grade
    };

    explicit TimingViewItem(QQuickItem* parent = nullptr);

    Score* score() const { return mp_score; }
    void setScore(Score* score);

    // Perfect, slight and severe, in seconds.
    void setThresholds(double perfect, double slight, double severe);
    double perfect() const { return m_perfect; }
    double slight() const { return m_slight; }
    double severe() const { return m_severe; }

    // Adds the grade of note `index`, or replaces it.
    void setEntry(const Entry& entry);
    const QVector<Entry>& entries() const { return m_entries; }
    Q_INVOKABLE void clear();
    int entryCount() const { return m_entries.size(); }
    // The offset of note `index` in whole milliseconds; an invalid value without one.
    Q_INVOKABLE QVariant offsetMs(int index) const;
    // The label drawn for note `index` ("+42 ms", "missed"); empty when it is not graded.
    Q_INVOKABLE QString label(int index) const;

    void paint(QPainter* painter) override;

signals:
    void scoreChanged();
    void entriesChanged();

private:
    QPointer<Score> mp_score;
    QMetaObject::Connection m_rectsConnection;
    double m_perfect = 0.075;
    double m_slight = 0.15;
    double m_severe = 0.25;
    QVector<Entry> m_entries;
};
