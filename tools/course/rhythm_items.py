"""Rhythm subject: Beat Tapping, Note Tapping, Rhythm Tapping, Rhythm Imitation, Meter Recognition."""

from fractions import Fraction as F

from . import rhythm as R
from .common import Exercise, Question, fill, major_keys, tempo_class
from .melody import MelodySpec, degrees, spell, melodic_intervals_ok
from .music import SCALES, Key, transpose, dur_text, chord_tones, scale_degree

# What each grade's rhythms use: meters, features (see rhythm.py), bars, tempo range.
LEVELS = {
    1: dict(meters=["2/4", "4/4"], features=["quarters", "rests"], bpm=(72, 88)),
    2: dict(meters=["2/4", "3/4", "4/4"], features=["quarters", "rests", "eighths", "dotted_half"],
            bpm=(72, 96)),
    3: dict(meters=["2/4", "3/4", "4/4"],
            features=["quarters", "rests", "eighths", "dotted_half", "dotted_quarter"], bpm=(76, 100)),
    4: dict(meters=["2/4", "3/4", "4/4", "6/8"],
            features=["quarters", "rests", "eighths", "dotted_half", "dotted_quarter", "offbeat",
                      "sixteenths", "compound"], bpm=(72, 104)),
    5: dict(meters=["2/4", "3/4", "4/4", "6/8"],
            features=["quarters", "rests", "eighths", "dotted_half", "dotted_quarter", "offbeat",
                      "sixteenths", "dotted_eighth", "syncopation", "compound", "compound_syncopation"],
            bpm=(72, 108)),
    6: dict(meters=["6/8", "9/8", "12/8", "2/4", "3/4"],
            features=["compound", "rests", "compound_syncopation", "compound_dotted",
                      "compound_sixteenths", "quarters", "eighths", "triplets", "dotted_quarter"],
            bpm=(60, 100)),
    7: dict(meters=["2/4", "3/4", "4/4", "6/8"],
            features=["quarters", "rests", "eighths", "dotted_quarter", "offbeat", "sixteenths",
                      "dotted_eighth", "syncopation", "triplets", "compound", "compound_syncopation",
                      "compound_dotted", "compound_sixteenths"], bpm=(72, 112)),
    8: dict(meters=["5/8(3+2)", "5/8(2+3)", "7/8(2+2+3)", "7/8(3+2+2)", "6/8"],
            features=["irregular", "rests", "syncopation", "sixteenths", "compound",
                      "compound_syncopation", "compound_dotted"], bpm=(100, 144)),
    9: dict(meters=["7/8(2+2+3)", "5/8(3+2)", "12/8", "4/4", "3/4"],
            features=["irregular", "rests", "syncopation", "sixteenths", "compound", "compound_dotted",
                      "compound_sixteenths", "compound_syncopation", "quarters", "eighths", "offbeat",
                      "dotted_eighth", "triplets", "dotted_quarter"], bpm=(80, 132)),
}

# The feature a question is built around, by grade: what is new or hard at that level.
FOCUS = {
    1: ["quarters", "rests"],
    2: ["eighths", "dotted_half", "rests"],
    3: ["dotted_quarter", "eighths", "rests"],
    4: ["sixteenths", "offbeat", "dotted_quarter", "compound"],
    5: ["dotted_eighth", "syncopation", "sixteenths", "compound_syncopation"],
    6: ["compound", "compound_syncopation", "compound_dotted", "compound_sixteenths", "triplets"],
    7: ["syncopation", "triplets", "dotted_eighth", "sixteenths", "compound_sixteenths"],
    8: ["irregular", "syncopation", "sixteenths", "rests"],
    9: ["irregular", "syncopation", "triplets", "compound_sixteenths", "dotted_eighth"],
}

FEATURE_NAMES = {
    "quarters": "quarter and half notes", "rests": "rests", "eighths": "eighth notes",
    "dotted_half": "dotted half notes", "dotted_quarter": "dotted quarter and eighth",
    "offbeat": "off-beat eighths", "sixteenths": "sixteenth notes", "dotted_eighth": "dotted eighth and sixteenth",
    "syncopation": "syncopation", "triplets": "triplets", "compound": "compound time",
    "compound_syncopation": "syncopation in compound time", "compound_dotted": "dotted rhythms in compound time",
    "compound_sixteenths": "sixteenths in compound time", "irregular": "irregular meter",
}


def meter_tag(m):
    return m.text


def _features_for(meter_obj, grade):
    """The grade's features that apply to the meter, always with the plain beat values."""
    feats = LEVELS[grade]["features"]
    if meter_obj.scheme:
        return ["irregular"] + [f for f in feats if f in ("rests", "syncopation", "sixteenths")]
    if meter_obj.compound:
        return ["compound"] + [f for f in feats if f.startswith("compound_") or f == "rests"]
    base = ["quarters", "eighths"] if grade >= 2 else ["quarters"]
    return base + [f for f in feats if not f.startswith("compound") and f != "irregular" and f not in base]


def _focus_fits(focus, meter_obj):
    if meter_obj.scheme:
        return focus in ("irregular", "rests", "syncopation", "sixteenths")
    if meter_obj.compound:
        return focus.startswith("compound") or focus == "rests"
    if focus == "dotted_half":
        return meter_obj.num >= 3 and meter_obj.den == 4
    if focus == "dotted_quarter" or focus == "qtrip":
        return meter_obj.num in (2, 4) or meter_obj.num == 3
    return not focus.startswith("compound") and focus != "irregular"


def _bpm(rng, grade, meter_obj):
    lo, hi = LEVELS[grade]["bpm"]
    bpm = rng.randrange(lo, hi + 1, 4)
    if meter_obj.den == 8 and not meter_obj.compound:
        bpm = max(bpm, 60)
    return bpm


def _rhythm(rng, grade, meter_obj, bars, focus):
    feats = _features_for(meter_obj, grade)
    if focus not in feats:
        feats = feats + [focus]
    return R.rhythm(rng, meter_obj, bars, feats, must=focus)


def played_melody(rng, measures, key, level, ending="tonic"):
    """Pitches for a rhythm: a tune in `key` around middle C to C6 (it is only played)."""
    n = R.onsets(measures)
    if n < 3:
        return None
    scale = "major" if key.mode == "major" else "natural_minor"
    for _ in range(50):
        seq = degrees(rng, n, MelodySpec(level, low=-2, high=10, max_span=9, ending=ending))
        pitches = spell(seq, key.tonic(1), scale, ending)
        if melodic_intervals_ok(pitches, level) and max(p.midi for p in pitches) <= 84:
            return pitches
    return None


def melody_tokens(measures, pitches):
    tokens = []
    it = iter(pitches)
    for i, m in enumerate(measures):
        if i:
            tokens.append("|")
        for d, rest in m:
            tokens.append(("_" if rest else next(it).gmn()) + dur_text(d))
    return tokens


def melody_gmn(measures, pitches, key, meter_obj, bpm):
    return "[ %s %s \\bpm<%d> %s ]" % (key.gmn_tags(), meter_obj.gmn_tags(), bpm,
                                      " ".join(melody_tokens(measures, pitches)))


MELODY_LEVEL = {1: 1, 2: 2, 3: 2, 4: 3, 5: 3, 6: 4, 7: 4, 8: 4, 9: 5}


def clapping_template(prompt, **engine):
    t = {"_type": "Clapping", "prompt": prompt}
    t.update(engine)
    return t


def engine(pmc, pm, cmc, cm, cp, ct):
    return dict(playbackMetronomeCountIn=pmc, playbackMetronome=pm, captureMetronomeCountIn=cmc,
                captureMetronome=cm, capturePlayback=cp, captureType=ct)


# ---------------------------------------------------------------------------------------------

def beat_tapping(grade, rng):
    level = LEVELS[grade]
    guide = grade <= 2
    ex = Exercise("Beat Tapping", grade, "Clapping",
                  clapping_template(
                      "Listen to the music and feel its steady beat. When it plays again, tap the beat "
                      "along with it: one tap on every beat, not on every note.",
                      **engine(True, guide, True, False, True, 1)),
                  "Find the steady beat under the music and tap it while the music plays. "
                  + ("The metronome helps you the first time." if guide else
                     "There is no metronome: the music alone tells you where the beat is."))
    meters = [R.meter(m) for m in level["meters"]]
    keys = major_keys(grade)
    variants = [(m.text, t) for m in meters for t in ("slow", "moderate", "fast")]

    def make(rng, variant):
        mtext, tclass = variant
        m = next(x for x in meters if x.text == mtext)
        if m.scheme:
            ranges = {"slow": (88, 100), "moderate": (104, 120), "fast": (124, 140)}
        elif m.compound:  # dotted-quarter beats of 40-52, 54-72 and 76-96 a minute
            ranges = {"slow": (60, 78), "moderate": (81, 108), "fast": (114, 144)}
        else:
            ranges = {"slow": (60, 76), "moderate": (80, 104), "fast": (108, 132)}
        lo, hi = ranges[tclass]
        bpm = rng.randrange(lo, hi + 1, 3)
        bars = 4 if grade >= 2 else 2
        feats = _features_for(m, grade)
        measures = R.rhythm(rng, m, bars, feats)
        key = rng.choice(keys)
        pitches = played_melody(rng, measures, key, MELODY_LEVEL[grade])
        if not pitches:
            return None
        q = melody_gmn(measures, pitches, key, m, bpm)
        a = R.percussive_gmn(R.beat_events(m, bars), m, bpm)
        return Question("Clapping", [m.text, tclass], {"questionGmn": q, "answerGmn": a})

    return fill(ex, rng, variants, make)


def note_tapping(grade, rng):
    guide = grade <= 2
    ex = Exercise("Note Tapping", grade, "Clapping",
                  clapping_template(
                      "Listen to the melody. When it plays again, tap once for every note you hear, "
                      "exactly with it.",
                      **engine(True, False, True, guide, True, 1)),
                  "Tap along with every note of a melody while it plays: long notes get one tap and "
                  "you wait through them, rests get none.")
    level = LEVELS[grade]
    meters = [R.meter(m) for m in level["meters"]]
    keys = major_keys(grade)
    variants = [(m.text, f) for m in meters for f in FOCUS[grade] if _focus_fits(f, m)]

    def make(rng, variant):
        mtext, focus = variant
        m = next(x for x in meters if x.text == mtext)
        bpm = _bpm(rng, grade, m)
        bars = 2 if grade <= 2 else 4
        measures = _rhythm(rng, grade, m, bars, focus)
        key = rng.choice(keys)
        pitches = played_melody(rng, measures, key, MELODY_LEVEL[grade])
        if not pitches:
            return None
        q = melody_gmn(measures, pitches, key, m, bpm)
        a = R.percussive_gmn(measures, m, bpm)
        return Question("Clapping", [m.text, focus], {"questionGmn": q, "answerGmn": a})

    return fill(ex, rng, variants, make)


def rhythm_tapping(grade, rng):
    guide = grade <= 4
    ex = Exercise("Rhythm Tapping", grade, "Clapping",
                  clapping_template(
                      "Read the rhythm while the metronome sets the tempo. After the count-in, tap it.",
                      sightReading=True, **engine(False, True, True, guide, False, 1)),
                  "Sight-tapping: read a rhythm you have not heard and tap it in time. Count the beats "
                  "in your head" + (", the metronome keeps going while you tap." if guide else
                                   "; the metronome stops after the count-in."))
    level = LEVELS[grade]
    meters = [R.meter(m) for m in level["meters"]]
    variants = [(m.text, f) for m in meters for f in FOCUS[grade] if _focus_fits(f, m)]
    bars = 2 if grade == 2 else 4

    def make(rng, variant):
        mtext, focus = variant
        m = next(x for x in meters if x.text == mtext)
        bpm = _bpm(rng, grade, m)
        measures = _rhythm(rng, grade, m, bars, focus)
        if grade == 9 and rng.random() < 0.35 and not m.scheme:
            # A change of meter in the middle (the counting restarts at the new bar).
            other = R.meter("3/4" if m.text != "3/4" else "2/4") if not m.compound else R.meter("9/8")
            tail = R.rhythm(rng, other, 2, _features_for(other, grade))
            a = _changing_meter_gmn(measures[:2], m, tail, other, bpm)
            q = _changing_rest_gmn(m, other, bpm)
            return Question("Clapping", ["changing_meter", focus], {"questionGmn": q, "answerGmn": a})
        q = R.rest_gmn(measures, m, bpm)
        a = R.percussive_gmn(measures, m, bpm)
        return Question("Clapping", [m.text, focus], {"questionGmn": q, "answerGmn": a})

    return fill(ex, rng, variants, make)


def _changing_meter_gmn(first, m1, second, m2, bpm):
    tokens = []
    for i, meas in enumerate(first):
        if i:
            tokens.append("|")
        tokens += [("_" if r else "x") + dur_text(d) for d, r in meas]
    tokens.append("|")
    tokens.append(m2.gmn_tags())
    for i, meas in enumerate(second):
        if i:
            tokens.append("|")
        tokens += [("_" if r else "x") + dur_text(d) for d, r in meas]
    return "[ \\percussive %s \\bpm<%d> %s ]" % (m1.gmn_tags(), bpm, " ".join(tokens))


def _changing_rest_gmn(m1, m2, bpm):
    bar1 = " ".join("_" + dur_text(g) for g in m1.groups())
    bar2 = " ".join("_" + dur_text(g) for g in m2.groups())
    return "[ %s \\bpm<%d> %s | %s | %s %s | %s ]" % (m1.gmn_tags(), bpm, bar1, bar1, m2.gmn_tags(), bar2, bar2)


def rhythm_imitation(grade, rng):
    guide = grade <= 4
    ex = Exercise("Rhythm Imitation", grade, "Clapping",
                  clapping_template(
                      "Listen to the rhythm. After the count-in, tap it back exactly as you heard it.",
                      **engine(True, guide, True, guide, False, 1)),
                  "Listen to a rhythm and tap it back from memory. Feel the beat under it: every "
                  "note starts on a beat or on a part of one.")
    level = LEVELS[grade]
    meters = [R.meter(m) for m in level["meters"]]
    variants = [(m.text, f) for m in meters for f in FOCUS[grade] if _focus_fits(f, m)]
    bars = 2

    def make(rng, variant):
        mtext, focus = variant
        m = next(x for x in meters if x.text == mtext)
        bpm = _bpm(rng, grade, m)
        measures = _rhythm(rng, grade, m, bars, focus)
        g = R.percussive_gmn(measures, m, bpm)
        return Question("Clapping", [m.text, focus], {"questionGmn": g, "answerGmn": g})

    return fill(ex, rng, variants, make)


METER_CHOICES = {
    2: ["2/4", "3/4"],
    3: ["2/4", "3/4", "4/4"],
    5: ["2/4", "3/4", "4/4", "6/8"],
    6: ["3/4", "6/8", "9/8", "12/8"],
    8: ["3/4", "6/8", "5/8(3+2)", "5/8(2+3)", "7/8(2+2+3)", "7/8(3+2+2)"],
    9: ["3/4", "4/4", "6/8", "9/8", "12/8", "5/8(3+2)", "7/8(2+2+3)", "7/8(3+2+2)"],
}


def meter_label(m):
    if m.scheme:
        return "%s (%s)" % (m.text, "+".join(str(g) for g in m.scheme))
    return m.text


def meter_tag_of(m):
    if m.scheme:
        return "%s(%s)" % (m.text, "+".join(str(g) for g in m.scheme))
    return m.text


def accompanied_gmn(rng, m, key, bpm, bars, grade, metronome):
    """A tune (upper staff) over an oom-pah accompaniment (lower staff): the bass on the first
    beat of every bar, the chord on the other beats, the harmony following the tune."""
    feats = _features_for(m, grade)
    measures = R.rhythm(rng, m, bars, [f for f in feats if f != "rests"] or feats)
    pitches = played_melody(rng, measures, key, MELODY_LEVEL[grade])
    if not pitches:
        return None
    # Harmony per beat from the tune's note at the start of the beat: I for 1 and 3 (and 5 after
    # I), V for 2, 5 and 7, IV for 4 and 6; the tune begins and ends on I.
    onset_pitch = []  # (start, pitch) of every sounding note
    t = F(0)
    it = iter(pitches)
    for meas in measures:
        for d, r in meas:
            if not r:
                onset_pitch.append((t, next(it)))
            t += d
    groups = m.groups()
    bass_tokens = []
    chord = previous = 1
    t = F(0)
    for bi in range(len(measures)):
        for gi, g in enumerate(groups):
            sounding = [p for start, p in onset_pitch if start <= t]
            p = sounding[-1]
            degree = (p.step - key.tonic(1).step) % 7 + 1
            if (bi == 0 and gi == 0) or (bi == len(measures) - 1 and gi == len(groups) - 1):
                chord = 1
            elif degree in (1, 3):
                chord = 1
            elif degree in (2, 7):
                chord = 5
            elif degree in (4, 6):
                chord = 4
            elif degree == 5 and chord not in (1, 5):
                chord = 1
            root = scale_degree(key.tonic(-1), SCALES["major"], chord)
            if root.midi < 40:
                root = transpose(root, 7, 12)
            if gi == 0 or chord != previous:
                bass_tokens.append(root.gmn() + dur_text(g))  # a new chord sounds its root first
            else:
                tones = chord_tones(root, "major" if chord in (1, 4, 5) else "minor")[1:]
                placed = [_lowest_in(tn, 50, 62) for tn in tones]
                placed.sort(key=lambda x: x.midi)
                bass_tokens.append("{%s}" % ", ".join(x.gmn() + dur_text(g) for x in placed))
            previous = chord
            t += g
    tune = melody_tokens(measures, pitches)
    extra = ' \\metronome<"accented">' if metronome else ""
    return ('{ [ \\staff<1> \\clef<"g2"> %s %s \\bpm<%d>%s %s ], [ \\staff<2> \\clef<"f4"> \\key<%d> %s %s ] }'
            % (key.gmn_tags(), m.gmn_tags(), bpm, extra, " ".join(tune), key.fifths, m.gmn_tags(),
               " ".join(bass_tokens)))


def _lowest_in(tone, low, high):
    for octave in range(-2, 4):
        p = transpose(tone, 7 * octave, 12 * octave)
        if low <= p.midi <= high:
            return p
    raise ValueError(tone)


def meter_recognition(grade, rng):
    choices_src = [R.meter(t) for t in METER_CHOICES[grade]]
    ex = Exercise("Meter Recognition", grade, "Meter",
                  {"_type": "Meter", "prompt": "Listen for the strong beats. Which time signature fits the music?"},
                  "Hear how the beats group: the bass marks the first, strongest beat of every bar. "
                  + ("An accented metronome helps you find it." if grade <= 3 else
                     "Count the beats between two strong ones."))
    keys = major_keys(grade)
    labels = [meter_label(m) for m in choices_src]

    def make(rng, m):
        key = rng.choice(keys)
        if m.scheme:
            bpm = rng.randrange(100, 140, 4)
        elif m.compound:
            bpm = rng.randrange(96, 144, 8)  # quarter notes per minute: dotted-quarter beat 64-96
        else:
            bpm = rng.randrange(76, 120, 4)
        bars = 4
        g = accompanied_gmn(rng, m, key, bpm, bars, grade, grade <= 3)
        if not g:
            return None
        beats = len(m.groups())
        if m.scheme:
            expl = "%s: %d beats of unequal length (%s eighths) in every bar." % (
                m.text, beats, "+".join(str(x) for x in m.scheme))
        elif m.compound:
            expl = "%s: %d dotted-quarter beats per bar, each divided in three." % (m.text, beats)
        else:
            expl = "%s: %d beats per bar." % (m.text, beats)
        return Question("Meter", [meter_tag_of(m)],
                        {"gmn": g, "choices": labels, "answer": meter_label(m), "explanation": expl})

    return fill(ex, rng, choices_src, make)


ITEMS = {
    "Beat Tapping": beat_tapping,
    "Note Tapping": note_tapping,
    "Rhythm Tapping": rhythm_tapping,
    "Rhythm Imitation": rhythm_imitation,
    "Meter Recognition": meter_recognition,
}
