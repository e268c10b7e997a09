"""What each grade teaches: the exercises of every subject, in order."""

from . import harmony_items, melody_items, rhythm_items

GRADES = 9
SUBJECTS = ("Rhythm", "Melody", "Harmony")

# The fixed practice items of every subject, in display order.
PRACTICE_ITEMS = {
    "Rhythm": ["Beat Tapping", "Note Tapping", "Rhythm Tapping", "Rhythm Imitation", "Meter Recognition"],
    "Melody": ["Pitch Comparison", "Pitch Singing", "Motion Recognition", "Scale Recognition", "Scale Singing",
               "Interval Recognition", "Interval Singing", "Harmonic Intervals", "Sight Singing", "Melody Imitation"],
    "Harmony": ["Arpeggio Singing", "Chord Recognition", "Inversion Recognition", "Cadence Recognition",
                "Chord Progressions"],
}

GENERATORS = {}
GENERATORS.update(rhythm_items.ITEMS)
GENERATORS.update(melody_items.ITEMS)
GENERATORS.update(harmony_items.ITEMS)

# Grades (1-based) in which each item is an exercise. The first edition has grades 1-5, the
# second grades 6-9: every item appears at least twice in each, harder every time.
ITEM_GRADES = {
    "Beat Tapping": [1, 2, 4, 6, 8],
    "Note Tapping": [1, 2, 3, 6, 7],
    "Rhythm Tapping": [2, 3, 4, 5, 6, 7, 8, 9],
    "Rhythm Imitation": [1, 3, 4, 5, 6, 7, 8, 9],
    "Meter Recognition": [2, 3, 5, 6, 8, 9],
    "Pitch Comparison": [1, 2, 6, 7],
    "Pitch Singing": [1, 2, 3, 6, 7],
    "Motion Recognition": [1, 2, 3, 6, 7],
    "Scale Recognition": [3, 4, 5, 6, 7, 8, 9],
    "Scale Singing": [2, 3, 4, 6, 7, 9],
    "Interval Recognition": [2, 3, 4, 5, 6, 7, 8, 9],
    "Interval Singing": [3, 4, 5, 6, 7, 8],
    "Harmonic Intervals": [3, 4, 5, 6, 7, 8, 9],
    "Sight Singing": [3, 4, 5, 6, 7, 8, 9],
    "Melody Imitation": [1, 2, 3, 4, 5, 6, 7, 8, 9],
    "Arpeggio Singing": [1, 2, 3, 4, 5, 6, 7, 8],
    "Chord Recognition": [1, 2, 3, 4, 5, 6, 7, 8, 9],
    "Inversion Recognition": [4, 5, 6, 7, 8],
    "Cadence Recognition": [4, 5, 7, 8, 9],
    "Chord Progressions": [4, 5, 6, 7, 8, 9],
}

GRADE_THEMES = {
    1: "First steps: the steady beat, high and low, steps and skips, major and minor.",
    2: "Eighth notes and 3/4, the first intervals, the pentachord, hearing the third of a chord.",
    3: "Dotted rhythms, major and minor scales, fourths and octaves, the diminished triad, sight singing.",
    4: "Sixteenths and 6/8, harmonic minor, inversions, primary chords and the first cadences.",
    5: "Syncopation, melodic minor and sixths, the dominant seventh, the plagal cadence.",
    6: "Compound meters and triplets, modes, all intervals, harmony in minor keys.",
    7: "Syncopation at speed, Lydian and Phrygian, seventh chords, the interrupted cadence.",
    8: "Irregular meters, chromatic notes, diminished sevenths, jazz progressions.",
    9: "Changing meters, modulation, compound intervals, other scales, secondary dominants.",
}


def subject_items(grade, subject):
    return [item for item in PRACTICE_ITEMS[subject] if grade in ITEM_GRADES[item]]
