// The sung pitch drawn over a score: for each expected note a band of ±50 cents at its pitch,
// spanning its time; the sung pitch as a curve, green within the band of the note expected at
// that moment and red outside it; and over each band the median deviation in cents.
//
// Time runs along the drawn notes (the heads of the score the item is laid over), pitch upwards
// over the range of the expected notes. The item only draws: a controller feeds it the expected
// notes and the sung points.
#pragma once

#include "score/AnswerTrace.h"

#include <QPointer>
#include <QQuickPaintedItem>
#include <QVector>

class Score;

class PitchTraceItem : public QQuickPaintedItem {
    Q_OBJECT
    // The score the item is laid over, for the positions of the notes.
    Q_PROPERTY(Score* score READ score WRITE setScore NOTIFY scoreChanged)
    Q_PROPERTY(int pointCount READ pointCount NOTIFY pointsChanged)
    // Points outside the band of the note expected at their time.
    Q_PROPERTY(int outsideCount READ outsideCount NOTIFY pointsChanged)
    Q_PROPERTY(int noteCount READ noteCount NOTIFY notesChanged)

public:
    explicit PitchTraceItem(QQuickItem* parent = nullptr);

    Score* score() const { return mp_score; }
    void setScore(Score* score);

    void setExpectedNotes(const QVector<trace::ExpectedNote>& notes);
    const QVector<trace::ExpectedNote>& expectedNotes() const { return m_notes; }
    void appendPoints(const QVector<trace::Point>& points);
    const QVector<trace::Point>& points() const { return m_points; }
    Q_INVOKABLE void clear();

    int pointCount() const { return m_points.size(); }
    int outsideCount() const { return m_outside; }
    int noteCount() const { return m_notes.size(); }
    // The median deviation of the points over note n in cents; NaN while there are too few.
    Q_INVOKABLE double medianCents(int n) const;
    // Paints so far and the longest of them, in microseconds.
    int paintCount() const { return m_paintCount; }
    qint64 longestPaintMicros() const { return m_longestPaint; }

    void paint(QPainter* painter) override;

signals:
    void scoreChanged();
    void pointsChanged();
    void notesChanged();

private:
    trace::TimeAxis timeAxis() const;

    QPointer<Score> mp_score;
    QMetaObject::Connection m_rectsConnection;
    QVector<trace::ExpectedNote> m_notes;
    QVector<trace::Point> m_points;
    int m_outside = 0;
    int m_paintCount = 0;
    qint64 m_longestPaint = 0;
};
