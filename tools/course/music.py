"""Spelled pitches, intervals, keys, scales and chords, and their GMN text.

A pitch is a diatonic step (letter index + 7 x octave, GUIDO octaves: octave 1 starts at middle C)
with an alteration in semitones, so every interval and chord is spelled by letter first and then
by accidental, the way a musician spells it (C-E-G-Bb, never C-E-G-A#).
"""

from fractions import Fraction

LETTERS = "cdefgab"
NATURAL = (0, 2, 4, 5, 7, 9, 11)

SHARP = "\u266f"
FLAT = "\u266d"
DOUBLE_SHARP = "\U0001d12a"
DOUBLE_FLAT = "\U0001d12b"


class Pitch:
    __slots__ = ("step", "alter")

    def __init__(self, step, alter=0):
        self.step = step
        self.alter = alter

    @staticmethod
    def parse(text):
        """'c1', 'f#0', 'b&-1' (GMN spelling)."""
        letter = LETTERS.index(text[0])
        i = 1
        alter = 0
        while i < len(text) and text[i] in "#&":
            alter += 1 if text[i] == "#" else -1
            i += 1
        octave = int(text[i:]) if i < len(text) else 1
        return Pitch(letter + 7 * octave, alter)

    @property
    def letter(self):
        return self.step % 7

    @property
    def octave(self):
        return self.step // 7

    @property
    def midi(self):
        return 48 + 12 * self.octave + NATURAL[self.letter] + self.alter

    @property
    def pc(self):
        return self.midi % 12

    def gmn(self):
        acc = "#" * self.alter if self.alter > 0 else "&" * (-self.alter)
        return "%s%s%d" % (LETTERS[self.letter], acc, self.octave)

    def name(self):
        """Letter name with a proper accidental sign, e.g. 'F\u266f'."""
        return LETTERS[self.letter].upper() + accidental_sign(self.alter)

    def sci(self):
        """Scientific name, e.g. 'F\u266f4' (middle C is C4)."""
        return "%s%d" % (self.name(), self.octave + 3)

    def up(self, interval):
        steps, semis = INTERVALS[interval] if isinstance(interval, str) else interval
        return transpose(self, steps, semis)

    def down(self, interval):
        steps, semis = INTERVALS[interval] if isinstance(interval, str) else interval
        return transpose(self, -steps, -semis)

    def __eq__(self, other):
        return isinstance(other, Pitch) and self.step == other.step and self.alter == other.alter

    def __hash__(self):
        return hash((self.step, self.alter))

    def __repr__(self):
        return "Pitch(%s)" % self.gmn()


def accidental_sign(alter):
    return {0: "", 1: SHARP, -1: FLAT, 2: DOUBLE_SHARP, -2: DOUBLE_FLAT}[alter]


def natural_midi(step):
    return 48 + 12 * (step // 7) + NATURAL[step % 7]


def transpose(p, steps, semis):
    step = p.step + steps
    return Pitch(step, p.midi + semis - natural_midi(step))


# Interval code -> (diatonic steps, semitones).
INTERVALS = {
    "P1": (0, 0), "m2": (1, 1), "M2": (1, 2), "m3": (2, 3), "M3": (2, 4), "P4": (3, 5),
    "A4": (3, 6), "d5": (4, 6), "P5": (4, 7), "m6": (5, 8), "M6": (5, 9), "m7": (6, 10),
    "M7": (6, 11), "P8": (7, 12), "m9": (8, 13), "M9": (8, 14), "m10": (9, 15), "M10": (9, 16),
    "P11": (10, 17), "P12": (11, 19),
}

INTERVAL_NAMES = {
    "P1": "unison", "m2": "minor 2nd", "M2": "major 2nd", "m3": "minor 3rd", "M3": "major 3rd",
    "P4": "perfect 4th", "A4": "augmented 4th", "d5": "diminished 5th", "P5": "perfect 5th",
    "m6": "minor 6th", "M6": "major 6th", "m7": "minor 7th", "M7": "major 7th", "P8": "octave",
    "m9": "minor 9th", "M9": "major 9th", "m10": "minor 10th", "M10": "major 10th",
    "P11": "perfect 11th", "P12": "perfect 12th",
}


def interval_between(low, high):
    """The interval code from `low` up to `high`, or None when it is not in the table."""
    steps = high.step - low.step
    semis = high.midi - low.midi
    for code, value in INTERVALS.items():
        if value == (steps, semis):
            return code
    return None


# ---------------------------------------------------------------------------------------------
# Keys

MAJOR_TONIC = {0: "c", 1: "g", 2: "d", 3: "a", 4: "e", 5: "b", 6: "f#",
               -1: "f", -2: "b&", -3: "e&", -4: "a&", -5: "d&", -6: "g&"}
MINOR_TONIC = {0: "a", 1: "e", 2: "b", 3: "f#", 4: "c#", 5: "g#", 6: "d#",
               -1: "d", -2: "g", -3: "c", -4: "f", -5: "b&", -6: "e&"}


class Key:
    """A key: its signature (sharps positive, flats negative) and mode ('major' or 'minor')."""

    def __init__(self, fifths, mode="major"):
        assert -6 <= fifths <= 6
        assert mode in ("major", "minor")
        self.fifths = fifths
        self.mode = mode
        name = (MAJOR_TONIC if mode == "major" else MINOR_TONIC)[fifths]
        self.tonic_pc_name = name

    def tonic(self, octave):
        return Pitch.parse(self.tonic_pc_name + str(octave))

    def name(self):
        t = Pitch.parse(self.tonic_pc_name + "1")
        return "%s %s" % (t.name(), self.mode)

    def gmn_tags(self):
        tags = "\\key<%d>" % self.fifths
        if self.mode == "minor":
            tags += ' \\solfege<"minor">'
        return tags

    def scale(self, form=None):
        if self.mode == "major":
            return SCALES["major"]
        return SCALES[form or "natural_minor"]

    def degree(self, degree, octave, form=None):
        """Scale degree (1-based, may exceed 7 or be below 1) of the key, counted from the tonic
        in `octave`. Minor keys use `form` ('natural_minor' by default)."""
        return scale_degree(self.tonic(octave), self.scale(form), degree)

    def __eq__(self, other):
        return isinstance(other, Key) and (self.fifths, self.mode) == (other.fifths, other.mode)

    def __hash__(self):
        return hash((self.fifths, self.mode))

    def __repr__(self):
        return "Key(%s)" % self.name()


def keys_up_to(n, modes=("major",)):
    out = []
    for mode in modes:
        for f in range(-n, n + 1):
            out.append(Key(f, mode))
    return out


# ---------------------------------------------------------------------------------------------
# Scales: (diatonic steps, semitones) from the tonic for each note, ending on the octave.

def _scale(steps, semis):
    return tuple(zip(steps, semis))


SCALES = {
    "major": _scale(range(8), (0, 2, 4, 5, 7, 9, 11, 12)),
    "natural_minor": _scale(range(8), (0, 2, 3, 5, 7, 8, 10, 12)),
    "harmonic_minor": _scale(range(8), (0, 2, 3, 5, 7, 8, 11, 12)),
    "melodic_minor": _scale(range(8), (0, 2, 3, 5, 7, 9, 11, 12)),
    "dorian": _scale(range(8), (0, 2, 3, 5, 7, 9, 10, 12)),
    "phrygian": _scale(range(8), (0, 1, 3, 5, 7, 8, 10, 12)),
    "lydian": _scale(range(8), (0, 2, 4, 6, 7, 9, 11, 12)),
    "mixolydian": _scale(range(8), (0, 2, 4, 5, 7, 9, 10, 12)),
    "locrian": _scale(range(8), (0, 1, 3, 5, 6, 8, 10, 12)),
    "major_pentatonic": _scale((0, 1, 2, 4, 5, 7), (0, 2, 4, 7, 9, 12)),
    "minor_pentatonic": _scale((0, 2, 3, 4, 6, 7), (0, 3, 5, 7, 10, 12)),
    "whole_tone": _scale((0, 1, 2, 3, 4, 5, 7), (0, 2, 4, 6, 8, 10, 12)),
    "blues": _scale((0, 2, 3, 4, 4, 6, 7), (0, 3, 5, 6, 7, 10, 12)),
}

SCALE_NAMES = {
    "major": "major", "natural_minor": "natural minor", "harmonic_minor": "harmonic minor",
    "melodic_minor": "melodic minor", "dorian": "Dorian", "phrygian": "Phrygian",
    "lydian": "Lydian", "mixolydian": "Mixolydian", "locrian": "Locrian",
    "major_pentatonic": "major pentatonic", "minor_pentatonic": "minor pentatonic",
    "whole_tone": "whole-tone", "blues": "blues",
}

# The major key whose signature a mode borrows: the interval from the mode's tonic down to it.
MODE_PARENT = {"major": "P1", "dorian": "M2", "phrygian": "M3", "lydian": "P4",
               "mixolydian": "P5", "natural_minor": "M6", "locrian": "M7"}


def scale_notes(tonic, scale):
    return [transpose(tonic, steps, semis) for steps, semis in scale]


def scale_degree(tonic, scale, degree):
    """Degree 1..7 of a heptatonic scale, extended by octaves both ways."""
    assert len(scale) == 8
    d = degree - 1
    octave, index = divmod(d, 7)
    steps, semis = scale[index]
    return transpose(tonic, steps + 7 * octave, semis + 12 * octave)


def fifths_of_major(tonic):
    """Signature of the major key on `tonic` (a pitch), or None beyond six."""
    for f, name in MAJOR_TONIC.items():
        t = Pitch.parse(name + "1")
        if t.letter == tonic.letter and t.alter == tonic.alter:
            return f
    return None


def mode_signature(tonic, mode):
    parent = tonic.down(MODE_PARENT[mode]) if MODE_PARENT[mode] != "P1" else tonic
    return fifths_of_major(parent)


# ---------------------------------------------------------------------------------------------
# Chords: (diatonic steps, semitones) above the root, stacked in thirds.

CHORDS = {
    "major": ((0, 0), (2, 4), (4, 7)),
    "minor": ((0, 0), (2, 3), (4, 7)),
    "diminished": ((0, 0), (2, 3), (4, 6)),
    "augmented": ((0, 0), (2, 4), (4, 8)),
    "dominant_7th": ((0, 0), (2, 4), (4, 7), (6, 10)),
    "major_7th": ((0, 0), (2, 4), (4, 7), (6, 11)),
    "minor_7th": ((0, 0), (2, 3), (4, 7), (6, 10)),
    "half_diminished_7th": ((0, 0), (2, 3), (4, 6), (6, 10)),
    "diminished_7th": ((0, 0), (2, 3), (4, 6), (6, 9)),
}

CHORD_NAMES = {
    "major": "major", "minor": "minor", "diminished": "diminished", "augmented": "augmented",
    "dominant_7th": "dominant 7th", "major_7th": "major 7th", "minor_7th": "minor 7th",
    "half_diminished_7th": "half-diminished 7th", "diminished_7th": "diminished 7th",
}

INVERSIONS = ("root_position", "first_inversion", "second_inversion", "third_inversion")
INVERSION_NAMES = {"root_position": "root position", "first_inversion": "first inversion",
                   "second_inversion": "second inversion", "third_inversion": "third inversion"}


def chord_tones(root, quality):
    """Root, third, fifth (and seventh) of the chord, in close root position above `root`."""
    return [transpose(root, s, t) for s, t in CHORDS[quality]]


def close_voicing(root, quality, inversion=0):
    """The chord in close position with `inversion` chord tones moved up an octave."""
    tones = chord_tones(root, quality)
    return tones[inversion:] + [transpose(p, 7, 12) for p in tones[:inversion]]


def common_spelling(p):
    """Not E#, B#, Cb or Fb, and no double accidental: how intervals are usually written."""
    if abs(p.alter) > 1:
        return False
    return not ((p.letter in (2, 6) and p.alter == 1) or (p.letter in (0, 3) and p.alter == -1))


def article(word):
    return "an" if word[0] in "aeio" else "a"


def max_alter(pitches):
    return max(abs(p.alter) for p in pitches)


# ---------------------------------------------------------------------------------------------
# Durations

def dur_text(d):
    """GMN duration of a Fraction of a whole note: /4, /8., /12 (triplet eighth) ..."""
    d = Fraction(d)
    for dots in range(0, 3):
        base = d / (Fraction(2) - Fraction(1, 2 ** dots))
        if base.numerator == 1:
            return "/%d%s" % (base.denominator, "." * dots)
    if d.denominator == 1:
        return "*%d" % d.numerator
    return "*%d/%d" % (d.numerator, d.denominator)
