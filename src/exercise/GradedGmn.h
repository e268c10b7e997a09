// The GMN text of a graded answer: every analysed note entry of a score is tied to its own note
// in the text through the notation engine's source positions, so rests, chords, tuplets and
// notes without a space before them colour the note that was graded.
#pragma once

#include "notation/ArModel.h"

#include <QString>
#include <QVector>

class GradedGmn {
public:
    // Ties the entries of voice 0 (the ones the score analyses) to `text`, the text `score` was
    // parsed from. Forgets every colour.
    void setSource(const QString& text, const gmn::ArScore* score);
    // Forgets every colour; the text is the source again.
    void clearColours();

    int entryCount() const { return m_entries.size(); }
    // True when entry `index` is a note written in the text.
    bool hasNote(int index) const;

    // Colours the note of entry `index`. With `pitchName` set, the note's name and octave are
    // replaced by it and `guidoOctave` (the note that was heard instead). An entry keeps its first
    // colour; false when there is nothing to colour.
    bool colour(int index, const QString& colour, const QString& pitchName = QString(), int guidoOctave = 0);

    // The source with every colour applied.
    QString text() const;

private:
    struct Span {
        int begin = -1;     // offset of the note in the source
        int headLength = 0; // name, accidentals and octave
        int nameLength = 0; // name and accidentals
        int length = 0;     // with duration and dots
        bool explicitOctave = false;
        int octave = 1; // the octave the note sounds in (after carry-over)
        bool isNote = false;
    };
    struct Mark {
        QString colour; // empty: not coloured
        QString head;   // replacement of name and octave, empty to keep them
        int octave = 1;
    };

    QString m_source;
    QVector<int> m_entries; // entry -> index into m_spans, -1 when the entry has no note
    QVector<Span> m_spans;  // every note of voice 0 in source order, one per position
    QVector<Mark> m_marks;  // per span
};
