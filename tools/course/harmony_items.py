"""Harmony subject: arpeggios, chord qualities, inversions, cadences and progressions."""

from fractions import Fraction as F

from .common import Exercise, Question, fill, major_keys, minor_keys, pick_pitch
from .harmony import RomanChord, progression_gmn, chord_gmn, chord_token
from .melody import in_sung_range
from .melody_items import line_gmn, singing_template, recognition_template
from .music import (Pitch, Key, CHORDS, CHORD_NAMES, INVERSIONS, INVERSION_NAMES, chord_tones,
                    close_voicing, transpose, common_spelling, dur_text)

ROOT_NAMES = ["c", "d", "e", "f", "g", "a", "b", "b&", "e&", "a&", "d&", "f#", "c#", "g&"]


def spelled_chord(rng, quality, low=55, high=67, roots=ROOT_NAMES):
    """Root position tones of a chord whose every tone is commonly spelled."""
    for _ in range(60):
        name = rng.choice(roots)
        for octave in (0, 1):
            root = Pitch.parse(name + str(octave))
            if low <= root.midi <= high:
                tones = chord_tones(root, quality)
                if all(common_spelling(t) for t in tones):
                    return tones
    return None


def spelling_text(tones):
    return " \u2013 ".join(t.name() for t in tones)


# ---------------------------------------------------------------------------------------------
# Arpeggio Singing

ARPEGGIO_SETS = {
    1: ["major"], 2: ["major", "minor"], 3: ["major", "minor"], 4: ["major", "minor", "diminished"],
    5: ["major", "minor", "diminished", "augmented"], 6: ["dominant_7th", "major", "minor"],
    7: ["major_7th", "minor_7th", "dominant_7th"], 8: ["half_diminished_7th", "diminished_7th", "dominant_7th", "minor_7th"],
}


def arpeggio_singing(grade, rng):
    qualities = ARPEGGIO_SETS[grade]
    ex = Exercise("Arpeggio Singing", grade, "Singing",
                  singing_template("Listen to the chord, then sing its notes one by one from the root."),
                  {1: "Sing the three notes of a major chord one after another, from the bottom: do \u2013 mi \u2013 sol.",
                   2: "Sing major and minor chords note by note, up and back down. The middle note, the third, "
                      "makes the difference.",
                   3: "Sing major and minor chords up to the octave and back.",
                   4: "Add the diminished chord: two minor thirds stacked.",
                   5: "Add the augmented chord: two major thirds stacked.",
                   6: "Sing the dominant seventh chord: a major chord with a minor seventh on top.",
                   7: "Sing major, minor and dominant seventh chords.",
                   8: "Sing the half-diminished and diminished seventh chords, and the others you know."}[grade])

    def make(rng, quality):
        seventh = len(CHORDS[quality]) == 4
        for _ in range(30):
            tones = spelled_chord(rng, quality, 55, 69 if grade <= 2 else 65 if len(CHORDS[quality]) == 4 else 67)
            if not tones:
                return None
            root = tones[0]
            if grade == 1:
                line = tones if rng.random() < 0.6 else tones[::-1]
                durs = [F(1, 4), F(1, 4), F(1, 2)]
            elif grade == 2 or quality in ("diminished", "augmented") or seventh:
                line = tones + tones[-2::-1]
                durs = [F(1, 4)] * (len(line) - 1)
                used = sum(durs) % 1
                durs.append(F(1) - used if used else F(1))
            else:
                octave = transpose(root, 7, 12)
                line = tones + [octave] + tones[::-1]
                if rng.random() < 0.4:
                    line = [octave] + tones[::-1] + tones[1:] + [octave]  # from the top down and back
                durs = [F(1, 4)] * (len(line) - 1)
                used = sum(durs) % 1
                durs.append(F(1) - used if used else F(1))
            if in_sung_range(line):
                break
        else:
            return None
        q = line_gmn([(tones, F(1))], "4/4", 72)
        a = line_gmn(list(zip(line, durs)), "4/4", 72)
        prompt = "Sing the %s %s chord note by note: %s." % (root.name(), CHORD_NAMES[quality], spelling_text(line[:len(tones)]) if line[0] == root or grade == 1 else spelling_text(tones)) \
            if grade <= 3 else "Sing the %s %s chord note by note from its root." % (root.name(), CHORD_NAMES[quality])
        return Question("Singing", [quality], {"questionGmn": q, "answerGmn": a, "prompt": prompt})

    return fill(ex, rng, qualities, make)


# ---------------------------------------------------------------------------------------------
# Chord Recognition

CHORD_SETS = {
    1: ["major", "minor"], 2: ["major", "minor"], 3: ["major", "minor", "diminished"],
    4: ["major", "minor", "diminished", "augmented"],
    5: ["major", "minor", "diminished", "augmented", "dominant_7th"],
    6: ["major", "minor", "diminished", "augmented", "dominant_7th", "major_7th"],
    7: ["major", "minor", "dominant_7th", "major_7th", "minor_7th", "half_diminished_7th"],
    8: ["dominant_7th", "major_7th", "minor_7th", "half_diminished_7th", "diminished_7th"],
    9: ["major", "minor", "diminished", "augmented", "dominant_7th", "major_7th", "minor_7th",
        "half_diminished_7th", "diminished_7th"],
}


def chord_recognition(grade, rng):
    qualities = CHORD_SETS[grade]
    ex = Exercise("Chord Recognition", grade, "ChordQuality",
                  recognition_template("ChordQuality", "What kind of chord is it?"),
                  {1: "Major chords sound bright, minor chords sound darker. Each chord is played note by "
                      "note first, then all together.",
                   2: "Major or minor? Now the chord is played all at once, in different keys.",
                   3: "Add the diminished chord: tense and narrow, two minor thirds.",
                   4: "Add the augmented chord: two major thirds, bright but unstable.",
                   5: "Add the dominant seventh: a major chord with a minor seventh, the chord that wants "
                      "to resolve.",
                   6: "Triads and the two seventh chords built on a major chord: dominant seventh and major seventh.",
                   7: "Seventh chords: dominant, major, minor and half-diminished, with major and minor triads.",
                   8: "All five seventh chords, in any key.",
                   9: "All nine chord types, in any inversion and in open position."}[grade])
    labels = [CHORD_NAMES[q] for q in qualities]

    def make(rng, quality):
        tones = spelled_chord(rng, quality, 55 if grade <= 3 else 53, 67)
        if not tones:
            return None
        pitches = tones
        if grade == 9:
            inv = rng.randrange(len(tones))
            pitches = close_voicing(tones[0], quality, inv)
            if rng.random() < 0.5:
                # Open position: the bass doubled an octave lower.
                pitches = [transpose(pitches[0], -7, -12)] + pitches
        header = '\\meter<"4/4"> \\bpm<72>'
        gm = chord_gmn(pitches, F(1), header, arpeggiate_first=grade == 1)
        expl = "%s %s: %s." % (tones[0].name(), CHORD_NAMES[quality], spelling_text(tones))
        return Question("ChordQuality", [quality], {"gmn": gm, "choices": labels, "answer": CHORD_NAMES[quality],
                                                    "explanation": expl})

    return fill(ex, rng, qualities, make)


# ---------------------------------------------------------------------------------------------
# Inversion Recognition

INVERSION_SETS = {
    4: (["major"], 3), 5: (["major", "minor", "diminished"], 3), 6: (["dominant_7th"], 4),
    7: (["dominant_7th", "major_7th", "minor_7th", "half_diminished_7th"], 4),
    8: (["major", "minor", "dominant_7th", "minor_7th", "major_7th"], 4),
}


def inversion_recognition(grade, rng):
    qualities, n = INVERSION_SETS[grade]
    names = list(INVERSIONS[:n])
    labels = [INVERSION_NAMES[x] for x in names]
    ex = Exercise("Inversion Recognition", grade, "Inversion",
                  recognition_template("Inversion", "Which note of the chord is in the bass?"),
                  {4: "An inversion puts another chord note in the bass: the third (first inversion) or the "
                      "fifth (second inversion). Listen to the lowest note.",
                   5: "Inversions of major, minor and diminished chords.",
                   6: "Seventh chords have three inversions: the third, fifth or seventh in the bass.",
                   7: "Inversions of the four common seventh chords.",
                   8: "Triads and seventh chords in open position: the bass lies well below the rest."}[grade])
    variants = [(q, inv) for q in qualities for inv in names if not (inv == "third_inversion" and len(CHORDS[q]) == 3)]

    def make(rng, variant):
        quality, inv = variant
        tones = spelled_chord(rng, quality, 53, 64)
        if not tones:
            return None
        k = INVERSIONS.index(inv)
        pitches = close_voicing(tones[0], quality, k)
        if grade == 8:
            pitches = [transpose(pitches[0], -7, -12)] + pitches  # the bass doubled an octave below
        gm = chord_gmn(pitches, F(1), '\\meter<"4/4"> \\bpm<72>')
        bass = pitches[0]
        role = ["root", "third", "fifth", "seventh"][k]
        expl = "%s %s with %s, its %s, in the bass: %s." % (tones[0].name(), CHORD_NAMES[quality], bass.name(), role,
                                                            INVERSION_NAMES[inv])
        choices = labels if len(CHORDS[quality]) == 4 or n == 3 else labels[:3]
        return Question("Inversion", [inv], {"gmn": gm, "choices": choices, "answer": INVERSION_NAMES[inv],
                                             "explanation": expl})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Cadences

CADENCE_PHRASES = {
    "perfect": {
        "major": [["I", "IV", "V", "I"], ["I", "ii6", "V", "I"], ["I", "vi", "IV", "V", "I"]],
        "major+": [["I", "IV", "I64", "V7", "I"], ["I", "ii65", "V7", "I"], ["I", "vi", "ii6", "V7", "I"]],
        "major++": [["I", "V7/V", "V7", "I"], ["I", "IV", "V7/V", "V", "I"]],
        "minor": [["i", "iv", "V", "i"], ["i", "iio6", "V", "i"], ["i", "VI", "iv", "V", "i"]],
        "minor+": [["i", "iv", "i64", "V7", "i"], ["i", "iih65", "V7", "i"]],
    },
    "imperfect": {
        "major": [["I", "IV", "V"], ["I", "vi", "ii6", "V"], ["I", "IV", "I", "V"]],
        "major+": [["I", "ii6", "I64", "V"], ["I", "vi", "IV", "V"]],
        "major++": [["I", "IV", "V/V", "V"]],
        "minor": [["i", "iv", "V"], ["i", "VI", "iv", "V"]],
        "minor+": [["i", "iio6", "i64", "V"]],
    },
    "plagal": {
        "major": [["I", "IV", "I"], ["I", "vi", "IV", "I"], ["I", "V", "vi", "IV", "I"]],
        "major+": [["I", "V7", "vi", "IV", "I"]],
        "major++": [["I", "V7/IV", "IV", "I"]],
        "minor": [["i", "iv", "i"], ["i", "VI", "iv", "i"]],
        "minor+": [["i", "V", "VI", "iv", "i"]],
    },
    "interrupted": {
        "major": [["I", "IV", "V", "vi"], ["I", "ii6", "V", "vi"], ["I", "vi", "IV", "V", "vi"]],
        "major+": [["I", "IV", "I64", "V7", "vi"], ["I", "ii65", "V7", "vi"]],
        "major++": [["I", "V7/V", "V7", "vi"]],
        "minor": [["i", "iv", "V", "VI"], ["i", "iio6", "V", "VI"]],
        "minor+": [["i", "iv", "V7", "VI"]],
    },
    "phrygian": {
        "minor": [["i", "iv6", "V"], ["i", "VI", "iv6", "V"]],
        "minor+": [["i", "iio6", "iv6", "V"]],
    },
}

CADENCE_NAMES = {"perfect": "perfect (authentic)", "imperfect": "imperfect (half)", "plagal": "plagal",
                 "interrupted": "interrupted (deceptive)", "phrygian": "Phrygian half cadence"}
CADENCE_EXPLAIN = {"perfect": "dominant to tonic", "imperfect": "the phrase stops on the dominant",
                   "plagal": "subdominant to tonic (\u201cAmen\u201d)",
                   "interrupted": "the dominant goes to the submediant instead of the tonic",
                   "phrygian": "iv6 to V in minor: the bass falls a semitone onto the dominant"}

CADENCE_SETS = {
    4: (["perfect", "imperfect"], ["major"]),
    5: (["perfect", "imperfect", "plagal"], ["major"]),
    7: (["perfect", "imperfect", "plagal", "interrupted"], ["major", "minor"]),
    8: (["perfect", "imperfect", "plagal", "interrupted", "phrygian"], ["major", "minor", "major+", "minor+"]),
    9: (["perfect", "imperfect", "plagal", "interrupted", "phrygian"], ["major+", "minor+", "major++", "major"]),
}


def roman_text(numerals, key):
    return " \u2013 ".join(RomanChord(t, key).label() for t in numerals)


def cadence_recognition(grade, rng):
    kinds, styles = CADENCE_SETS[grade]
    labels = [CADENCE_NAMES[k] for k in kinds]
    ex = Exercise("Cadence Recognition", grade, "Cadence",
                  recognition_template("Cadence", "How does the phrase end? Listen to the last two chords."),
                  {4: "A cadence closes a phrase. Perfect: V \u2013 I, it sounds finished. Imperfect: it stops "
                      "on V, like a comma.",
                   5: "Add the plagal cadence, IV \u2013 I, the \u201cAmen\u201d at the end of a hymn.",
                   7: "Add the interrupted cadence: V goes to vi instead of I. Now in minor keys too.",
                   8: "Cadences with seventh chords and cadential 6/4 chords, and the Phrygian half cadence "
                      "of minor keys.",
                   9: "Cadences after secondary dominants and richer approaches, in every key."}[grade])
    keys_major = major_keys(grade)
    keys_minor = minor_keys(grade) or [Key(0, "minor")]
    variants = []
    for k in kinds:
        for style in styles:
            if style in CADENCE_PHRASES[k]:
                variants.append((k, style))

    def make(rng, variant):
        kind, style = variant
        mode = "minor" if style.startswith("minor") else "major"
        key = rng.choice(keys_minor if mode == "minor" else keys_major)
        numerals = rng.choice(CADENCE_PHRASES[kind][style])
        try:
            gm, chords, voicing = progression_gmn(numerals, key, rng.randrange(72, 100, 4))
        except ValueError:
            return None
        expl = "%s in %s: %s, %s." % (roman_text(numerals, key), key.name(), CADENCE_NAMES[kind], CADENCE_EXPLAIN[kind])
        return Question("Cadence", [kind], {"gmn": gm, "choices": labels, "answer": CADENCE_NAMES[kind],
                                            "explanation": expl, "numerals": numerals,
                                            "key": key.name()})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Chord Progressions

PROGRESSION_SETS = {
    4: ("major", [["I", "IV", "V", "I"], ["I", "V", "IV", "I"], ["I", "IV", "I", "V"]]),
    5: ("major", [["I", "vi", "IV", "V"], ["I", "ii", "V", "I"], ["I", "vi", "ii", "V"],
                  ["I", "IV", "V", "I"], ["I", "V", "vi", "IV"]]),
    6: ("minor", [["i", "iv", "V", "i"], ["i", "VI", "iv", "V"], ["i", "VI", "III", "VII"],
                  ["i", "iv", "VII", "III"], ["i", "VII", "VI", "V"]]),
    7: ("major", [["I", "ii6", "V7", "I"], ["I", "IV", "I64", "V7", "I"], ["I", "vi", "ii65", "V7", "I"],
                  ["I", "V6", "vi", "IV"], ["I", "iii", "IV", "V"]]),
    8: ("major", [["ii7", "V7", "Imaj7"], ["Imaj7", "vi7", "ii7", "V7"], ["IVmaj7", "V7", "iii7", "vi7"],
                  ["I", "IV", "viio", "iii", "vi", "ii", "V", "I"], ["iii7", "vi7", "ii7", "V7", "Imaj7"]]),
    9: ("major", [["I", "V7/V", "V", "I"], ["I", "V7/IV", "IV", "V", "I"], ["I", "V7/vi", "vi", "V", "I"],
                  ["I", "vi", "V7/V", "V"], ["I", "V7/ii", "ii", "V7", "I"]]),
}


SYMBOL_SUFFIX = {"major": "", "minor": "m", "diminished": "\u00b0", "augmented": "+", "dominant_7th": "7",
                 "major_7th": "maj7", "minor_7th": "m7", "half_diminished_7th": "\u00f87", "diminished_7th": "\u00b07"}


def chord_symbol(chord):
    """Lead-sheet name of a chord, with its bass after a slash when inverted (C/E)."""
    text = chord.root.name() + SYMBOL_SUFFIX[chord.quality]
    if chord.inversion:
        text += "/" + chord.bass_tone().name()
    return text


def progression_tag(numerals):
    return "-".join(numerals)


def chord_progressions(grade, rng):
    mode, progs = PROGRESSION_SETS[grade]
    ex = Exercise("Chord Progressions", grade, "Progression",
                  recognition_template("Progression", "Which chord progression do you hear?"),
                  {4: "Follow the bass and the mood of each chord: I at home, IV moving away, V pulling back home.",
                   5: "Add the minor chords of a major key: ii and vi.",
                   6: "Progressions in minor keys, including the subtonic VII and the Andalusian descent i \u2013 VII \u2013 VI \u2013 V.",
                   7: "Inversions and seventh chords: ii6, the cadential 6/4 and V7.",
                   8: "Seventh chords everywhere: ii7 \u2013 V7 \u2013 Imaj7 and the circle of fifths.",
                   9: "Secondary dominants: V7/V, V7/IV and their friends lead to a chord as if it were a new tonic."}[grade])
    keys = minor_keys(grade) if mode == "minor" else major_keys(grade)

    def label(numerals, key):
        return roman_text(numerals, key)

    def make(rng, numerals):
        key = rng.choice(keys)
        try:
            gm, chords, voicing = progression_gmn(numerals, key, rng.randrange(72, 100, 4))
        except ValueError:
            return None
        labels = [label(p, key) for p in progs]
        names = " \u2013 ".join(chord_symbol(c) for c in chords)
        expl = "%s in %s: %s." % (label(numerals, key), key.name(), names)
        return Question("Progression", [progression_tag(numerals)],
                        {"gmn": gm, "choices": labels, "answer": label(numerals, key), "explanation": expl,
                         "numerals": numerals, "key": key.name()})

    return fill(ex, rng, [tuple(p) for p in progs], lambda rng, v: make(rng, list(v)))


ITEMS = {
    "Arpeggio Singing": arpeggio_singing,
    "Chord Recognition": chord_recognition,
    "Inversion Recognition": inversion_recognition,
    "Cadence Recognition": cadence_recognition,
    "Chord Progressions": chord_progressions,
}
