"""Melody subject: pitch, motion, scales, intervals, sight singing and melody imitation."""

from fractions import Fraction as F

from . import rhythm as R
from .common import (Exercise, Question, fill, major_keys, minor_keys, interval_text, pick_pitch)
from .common import pick_pitch as _pick
from .harmony import chord_token
from .melody import (MelodySpec, degrees, spell, melodic_intervals_ok, in_sung_range, SUNG_LOW,
                     SUNG_HIGH, chromatic_neighbour, engine_safe)
from .music import (Pitch, Key, INTERVALS, INTERVAL_NAMES, SCALES, SCALE_NAMES, CHORDS, transpose,
                    scale_notes, interval_between, dur_text, mode_signature, chord_tones, max_alter,
                    MAJOR_TONIC, MINOR_TONIC, common_spelling, article)
from .rhythm_items import engine


def line_gmn(events, meter_text="4/4", bpm=72, header=""):
    """A single staff: events are (pitch, Pitch list (chord) or None (rest), duration); bar lines
    fall where the meter's bars end."""
    m = R.meter(meter_text)
    tokens = []
    t = F(0)
    for i, (what, d) in enumerate(events):
        if t > 0 and t % m.length == 0:
            tokens.append("|")
        assert (t % m.length) + d <= m.length, "a note across a bar line"
        if what is None:
            tokens.append("_" + dur_text(d))
        elif isinstance(what, (list, tuple)):
            tokens.append(chord_token(what, d))
        else:
            tokens.append(what.gmn() + dur_text(d))
        t += d
    head = " ".join(x for x in (header, m.gmn_tags(), "\\bpm<%d>" % bpm) if x)
    return "[ %s %s ]" % (head, " ".join(tokens))


def singing_template(prompt, sight=False, countin_question=False, metronome=False):
    t = {"_type": "Singing", "prompt": prompt}
    t.update(engine(countin_question, False, True, metronome, False, 2))
    if sight:
        t["sightReading"] = True
    return t


def recognition_template(qtype, prompt, **extra):
    t = {"_type": qtype, "prompt": prompt}
    t.update(extra)
    return t


def sung(p):
    return SUNG_LOW.midi <= p.midi <= SUNG_HIGH.midi and engine_safe(p)


# ---------------------------------------------------------------------------------------------
# Pitch Comparison

def pitch_comparison(grade, rng):
    if grade == 1:
        prompt = "Is the second note higher or lower than the first?"
        choices = ["higher", "lower"]
    elif grade == 2:
        prompt = "Is the second note higher, lower or the same as the first?"
        choices = ["higher", "lower", "the same"]
    else:
        prompt = "Is the last note higher, lower or the same as the first one? Keep the first note in mind."
        choices = ["higher", "lower", "the same"]
    ex = Exercise("Pitch Comparison", grade, "PitchComparison",
                  recognition_template("PitchComparison", prompt),
                  {1: "Two notes: is the second one higher or lower? Big differences to start with.",
                   2: "Two notes, closer together, and sometimes the same note twice.",
                   6: "Hold a note in your memory while another one sounds, then compare: the "
                      "differences are only a semitone or a whole tone, in low and high registers.",
                   7: "Remember the first note of a short phrase and compare the last one with it: "
                      "a semitone or a whole tone apart, or the same."}[grade])
    variants = ["higher", "lower"] + (["same"] if grade >= 2 else [])
    answer_text = {"higher": "higher", "lower": "lower", "same": "the same"}

    def make(rng, variant):
        sign = {"higher": 1, "lower": -1, "same": 0}[variant]
        flats = rng.random() < 0.5

        def pick_pitch(rng, low, high):
            return _pick(rng, low, high, flats)

        if grade == 1:
            first = pick_pitch(rng, 57, 76)
            size = rng.choice([4, 5, 7, 8, 9, 12])
            second = pick_pitch(rng, first.midi + sign * size, first.midi + sign * size)
            events = [(first, F(1, 2)), (second, F(1, 2))]
        elif grade == 2:
            first = pick_pitch(rng, 57, 76)
            size = rng.choice([1, 2, 3, 4, 5]) if sign else 0
            second = first if not sign else pick_pitch(rng, first.midi + sign * size, first.midi + sign * size)
            events = [(first, F(1, 2)), (second, F(1, 2))]
        elif grade == 6:
            low, high = rng.choice([(43, 55), (55, 76), (76, 84)])
            first = pick_pitch(rng, low, high)
            size = rng.choice([1, 2]) if sign else 0
            last = first if not sign else pick_pitch(rng, first.midi + sign * size, first.midi + sign * size)
            distract = pick_pitch(rng, first.midi - 7, first.midi + 7)
            if distract.midi == first.midi:
                return None
            events = [(first, F(1, 2)), (distract, F(1, 2)), (last, F(1))]
        else:
            first = pick_pitch(rng, 55, 79)
            size = rng.choice([1, 2]) if sign else 0
            last = first if not sign else pick_pitch(rng, first.midi + sign * size, first.midi + sign * size)
            middle = [pick_pitch(rng, first.midi - 9, first.midi + 9) for _ in range(3)]
            if any(x.midi == first.midi for x in middle):
                return None
            events = [(first, F(1, 4))] + [(x, F(1, 4)) for x in middle] + [(last, F(1))]
        if max(e[0].midi for e in events) > 86 or min(e[0].midi for e in events) < 38:
            return None
        a, b = events[0][0], events[-1][0]
        expl = "%s, then %s: %s." % (a.sci(), b.sci(), "the same note" if a.midi == b.midi else
                                     "%d semitone%s %s" % (abs(b.midi - a.midi), "s" if abs(b.midi - a.midi) > 1 else "",
                                                           "higher" if b.midi > a.midi else "lower"))
        header = '\\clef<"f4">' if max(e[0].midi for e in events) < 60 else ""
        return Question("PitchComparison", [variant],
                        {"gmn": line_gmn(events, "4/4", 72, header), "choices": choices,
                         "answer": answer_text[variant], "explanation": expl})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Pitch Singing

def pitch_singing(grade, rng):
    intro = {
        1: "Listen to one note and sing it back on \u201cla\u201d. Match it exactly: not higher, not lower.",
        2: "You hear two notes. Sing the first one back: keep it in mind while the second one sounds.",
        3: "Two notes sound together. Sing the note you are asked for: the top or the bottom one.",
        6: "A chord sounds. Pick out the note you are asked for \u2013 top, middle or bottom \u2013 and sing it.",
        7: "A seventh chord sounds. Find its root, third, fifth or seventh and sing it.",
    }[grade]
    prompts = {1: "Sing the note you hear.", 2: "Sing the FIRST of the two notes.",
               3: "Sing the %s note of the two.", 6: "Sing the %s note of the chord.",
               7: "Sing the %s of the chord."}
    ex = Exercise("Pitch Singing", grade, "Singing", singing_template("Listen, then sing the note."), intro)
    variants = {1: ["low", "middle", "high"], 2: ["after_step", "after_leap"], 3: ["top", "bottom"],
                6: ["top", "middle", "bottom"], 7: ["root", "third", "fifth", "seventh"]}[grade]
    keys = major_keys(grade)

    def make(rng, variant):
        bpm = 60
        if grade == 1:
            lo, hi = {"low": (55, 60), "middle": (62, 69), "high": (71, 76)}[variant]
            p = pick_pitch(rng, lo, hi)
            if p.alter and rng.random() < 0.6:
                return None  # mostly the white keys at first
            q = line_gmn([(p, F(1))], "4/4", bpm)
            a = q
            prompt = prompts[1]
        elif grade == 2:
            p = pick_pitch(rng, 57, 74)
            size = rng.choice([1, 2]) if variant == "after_step" else rng.choice([5, 7, 8, 9])
            target = p.midi + size * rng.choice([1, -1])
            other = pick_pitch(rng, target, target)
            if not sung(other) and abs(other.midi - p.midi) > 12:
                return None
            q = line_gmn([(p, F(1, 2)), (other, F(1, 2))], "4/4", bpm)
            a = line_gmn([(p, F(1))], "4/4", bpm)
            prompt = prompts[2]
        elif grade == 3:
            low = pick_pitch(rng, 55, 69)
            code = rng.choice(["m3", "M3", "P4", "P5", "m6", "M6"])
            high = low.up(code)
            if not sung(high) or not common_spelling(high):
                return None
            target = high if variant == "top" else low
            q = line_gmn([([low, high], F(1))], "4/4", bpm)
            a = line_gmn([(target, F(1))], "4/4", bpm)
            prompt = prompts[3] % variant
        elif grade == 6:
            key = rng.choice(keys)
            root = pick_pitch(rng, 55, 67)
            quality = rng.choice(["major", "minor"])
            tones = chord_tones(root, quality)
            if max_alter(tones) > 1 or not all(sung(x) for x in tones):
                return None
            target = {"bottom": tones[0], "middle": tones[1], "top": tones[2]}[variant]
            q = line_gmn([(tones, F(1))], "4/4", bpm)
            a = line_gmn([(target, F(1))], "4/4", bpm)
            prompt = prompts[6] % variant
        else:
            root = pick_pitch(rng, 55, 65)
            quality = rng.choice(["dominant_7th", "major_7th", "minor_7th"])
            tones = chord_tones(root, quality)
            if max_alter(tones) > 1 or not all(sung(x) for x in tones):
                return None
            target = tones[["root", "third", "fifth", "seventh"].index(variant)]
            q = line_gmn([(tones, F(1))], "4/4", bpm)
            a = line_gmn([(target, F(1))], "4/4", bpm)
            prompt = prompts[7] % variant
        return Question("Singing", [variant], {"questionGmn": q, "answerGmn": a, "prompt": prompt})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Motion Recognition

MOTION_WORDS = {1: "step", 2: "skip"}


def _motion_name(a, b):
    steps = b.step - a.step
    if steps == 0:
        return "repeat"
    size = abs(steps)
    kind = "step" if size == 1 else "skip" if size == 2 else "leap"
    return "%s %s" % (kind, "up" if steps > 0 else "down")


def motion_recognition(grade, rng):
    intro = {
        1: "Does the tune go up, down, or up and then down? Follow its direction with your hand.",
        2: "Is the second note a step (the next note of the scale), a skip (one note left out) or "
           "the same note? And does it go up or down?",
        3: "Steps, skips and leaps: a leap is a fourth or more. Name the motion and its direction.",
        6: "Follow the shape of a five-note tune: does it rise, fall, arch, dip or wave?",
        7: "Follow a four-note tune motion by motion: steps, skips and one leap.",
    }[grade]
    ex = Exercise("Motion Recognition", grade, "Motion",
                  recognition_template("Motion", {1: "Which way does the tune move?",
                                                  2: "How does the tune move from the first note to the second?",
                                                  3: "How does the tune move from the first note to the second?",
                                                  6: "What is the shape of the tune?",
                                                  7: "Which motions does the tune make?"}[grade]), intro)
    keys = major_keys(grade) + (minor_keys(grade) if grade >= 6 else [])
    scale_of = lambda key: SCALES["major" if key.mode == "major" else "harmonic_minor"]

    if grade == 1:
        variants = ["up", "down", "up_down", "down_up"]
        choices = ["up", "down", "up, then down", "down, then up"]
        shapes = {"up": [1, 2, 3], "down": [3, 2, 1], "up_down": [1, 2, 1], "down_up": [3, 2, 3]}
    elif grade == 2:
        variants = ["step_up", "step_down", "skip_up", "skip_down", "repeat"]
        choices = ["step up", "step down", "skip up", "skip down", "repeat"]
    elif grade == 3:
        variants = ["step_up", "step_down", "skip_up", "skip_down", "leap_up", "leap_down"]
        choices = ["step up", "step down", "skip up", "skip down", "leap up", "leap down"]
    elif grade == 6:
        variants = ["rising", "falling", "arch", "valley", "wave"]
        choices = ["rising", "falling", "arch (up, then down)", "valley (down, then up)",
                   "wave (up and down by turns)"]
    else:
        variants = ["leap_first", "leap_second", "leap_third"]

    def make(rng, variant):
        key = rng.choice(keys)
        tonic = key.tonic(1)
        scale = scale_of(key)
        from .music import scale_degree
        if grade == 1:
            base = rng.choice([0, 2, 4]) if variant in ("up", "up_down") else rng.choice([0, 2])
            degs = [d + base for d in shapes[variant]]
            ps = [scale_degree(tonic, scale, d) for d in degs]
            gm = line_gmn([(p, F(1, 4)) for p in ps[:-1]] + [(ps[-1], F(1, 2))], "4/4", 80, key.gmn_tags())
            return Question("Motion", [variant], {"gmn": gm, "choices": choices,
                                                  "answer": choices[variants.index(variant)],
                                                  "explanation": " \u2013 ".join(p.sci() for p in ps)})
        if grade in (2, 3):
            kind, _, direction = variant.partition("_")
            if kind == "repeat":
                move = 0
            else:
                size = {"step": 1, "skip": 2, "leap": rng.choice([3, 4, 5, 7])}[kind]
                move = size if direction == "up" else -size
            start = rng.randrange(1, 8)
            a = scale_degree(tonic, scale, start)
            b = scale_degree(tonic, scale, start + move)
            if interval_between(*sorted([a, b], key=lambda p: (p.midi, p.step))) is None and move:
                return None
            gm = line_gmn([(a, F(1, 2)), (b, F(1, 2))], "4/4", 72, key.gmn_tags())
            ans = "repeat" if move == 0 else "%s %s" % (kind, direction)
            return Question("Motion", [variant], {"gmn": gm, "choices": choices, "answer": ans,
                                                  "explanation": "%s \u2192 %s: %s." % (a.sci(), b.sci(), ans)})
        if grade == 6:
            moves_by_shape = {
                "rising": lambda: [rng.choice([1, 1, 2]) for _ in range(4)],
                "falling": lambda: [-rng.choice([1, 1, 2]) for _ in range(4)],
                "arch": lambda: [rng.choice([1, 2]), rng.choice([1, 2]), -rng.choice([1, 2]), -rng.choice([1, 2])],
                "valley": lambda: [-rng.choice([1, 2]), -rng.choice([1, 2]), rng.choice([1, 2]), rng.choice([1, 2])],
                "wave": lambda: [rng.choice([1, 2]), -rng.choice([1, 2, 3]), rng.choice([1, 2, 3]), -rng.choice([1, 2])],
            }
            if variant == "wave":
                moves = [rng.choice([1, 2]), -rng.choice([2, 3]), rng.choice([2, 3]), -rng.choice([1, 2])]
            else:
                moves = moves_by_shape[variant]()
            start = rng.randrange(1, 6)
            degs = [start]
            for mv in moves:
                degs.append(degs[-1] + mv)
            ps = [scale_degree(tonic, scale, d) for d in degs]
            if not melodic_intervals_ok(ps, 5) or max(p.midi for p in ps) > 81:
                return None
            rhythm = [F(1, 4), F(1, 8), F(1, 8), F(1, 4), F(1, 4)] if rng.random() < 0.5 else \
                [F(1, 8), F(1, 8), F(1, 8), F(1, 8), F(1, 2)]
            gm = line_gmn(list(zip(ps, rhythm)), "4/4", 84, key.gmn_tags())
            ans = choices[variants.index(variant)]
            return Question("Motion", [variant], {"gmn": gm, "choices": choices, "answer": ans,
                                                  "explanation": " \u2013 ".join(p.sci() for p in ps)})
        # grade 7: three motions, one of them a leap at the given place.
        where = ["leap_first", "leap_second", "leap_third"].index(variant)
        moves = []
        for i in range(3):
            if i == where:
                moves.append(rng.choice([3, 4, 5, 7]) * rng.choice([1, -1]))
            else:
                moves.append(rng.choice([1, 2]) * rng.choice([1, -1]))
        if where < 2 and moves[where + 1] * moves[where] > 0:
            moves[where + 1] = -moves[where + 1]  # a leap turns back
        start = rng.randrange(2, 7)
        degs = [start]
        for mv in moves:
            degs.append(degs[-1] + mv)
        ps = [scale_degree(tonic, scale, d) for d in degs]
        if not melodic_intervals_ok(ps, 5) or max(p.midi for p in ps) > 81 or min(p.midi for p in ps) < 55:
            return None
        answer = ", ".join(_motion_name(a, b) for a, b in zip(ps, ps[1:]))
        options = {answer}
        for _ in range(40):
            alt = list(moves)
            k = rng.randrange(3)
            alt[k] = rng.choice([1, 2, 3, 4]) * rng.choice([1, -1])
            names = []
            for mv in alt:
                size = abs(mv)
                names.append("%s %s" % ("step" if size == 1 else "skip" if size == 2 else "leap",
                                        "up" if mv > 0 else "down"))
            options.add(", ".join(names))
            if len(options) == 4:
                break
        if len(options) < 4:
            return None
        opts = sorted(options)
        gm = line_gmn([(p, F(1, 4)) for p in ps[:-1]] + [(ps[-1], F(1, 4))], "4/4", 80, key.gmn_tags())
        return Question("Motion", [variant], {"gmn": gm, "choices": opts, "answer": answer,
                                              "explanation": " \u2013 ".join(p.sci() for p in ps)})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Scales

SCALE_SETS = {
    3: ["major", "natural_minor"],
    4: ["major", "natural_minor", "harmonic_minor"],
    5: ["major", "natural_minor", "harmonic_minor", "melodic_minor"],
    6: ["major", "natural_minor", "harmonic_minor", "melodic_minor", "dorian", "mixolydian"],
    7: ["major", "natural_minor", "dorian", "phrygian", "lydian", "mixolydian"],
    8: ["major", "dorian", "phrygian", "lydian", "mixolydian", "natural_minor", "locrian"],
    9: ["major_pentatonic", "minor_pentatonic", "blues", "whole_tone", "harmonic_minor",
        "melodic_minor", "lydian", "dorian"],
}

SCALE_HINTS = {
    "major": "whole, whole, half, whole, whole, whole, half",
    "natural_minor": "a minor third above the tonic, minor sixth and minor seventh",
    "harmonic_minor": "minor, with a raised seventh: the step and a half between 6 and 7",
    "melodic_minor": "minor with raised sixth and seventh going up, natural minor coming down",
    "dorian": "minor with a major sixth",
    "phrygian": "minor with a minor second above the tonic",
    "lydian": "major with a raised fourth",
    "mixolydian": "major with a minor seventh",
    "locrian": "minor second and diminished fifth above the tonic",
    "major_pentatonic": "five notes: 1 2 3 5 6 of the major scale, no half steps",
    "minor_pentatonic": "five notes: 1 \u266d3 4 5 \u266d7",
    "blues": "the minor pentatonic with the \u266d5 added",
    "whole_tone": "six whole steps, no half steps at all",
}

TONIC_NAMES = ["c", "d", "e", "f", "g", "a", "b", "b&", "e&", "a&", "f#", "c#", "d&", "g&"]
# Whole-tone scales written without E#, B#, Cb or Fb.
WHOLE_TONE_TONICS = ["c", "f", "b&", "d&", "g&", "e&", "d"]


def tonic_names(name):
    return WHOLE_TONE_TONICS if name == "whole_tone" else TONIC_NAMES


# The major key whose signature each scale is read in (interval from the tonic down to it).
SIGNATURE_PARENT = {"major": "P1", "major_pentatonic": "P1", "lydian": "P4", "mixolydian": "P5",
                    "dorian": "M2", "phrygian": "M3", "locrian": "m2", "natural_minor": "M6",
                    "harmonic_minor": "M6", "melodic_minor": "M6", "minor_pentatonic": "M6", "blues": "M6"}


def readable_scale(tonic, name):
    """A scale a musician would write: its key has at most six sharps or flats (no A\u266d minor,
    no G\u266d Mixolydian), and the whole-tone scale has no E\u266f, B\u266f, C\u266d or F\u266d."""
    if name == "whole_tone":
        return True
    code = SIGNATURE_PARENT[name]
    if code == "P1":
        parent = tonic
    elif code == "M6":
        parent = tonic.up("m3")  # the relative major
    elif code == "m2":
        parent = tonic.up("m2")  # Locrian lies a semitone below its major scale
    else:
        parent = tonic.down(code)
    from .music import fifths_of_major
    return fifths_of_major(parent) is not None


def scale_pitches(tonic, name, descending=False):
    notes = scale_notes(tonic, SCALES[name])
    if not descending:
        return notes
    down = notes[-2::-1]
    if name == "melodic_minor":
        natural = scale_notes(tonic, SCALES["natural_minor"])
        down = natural[-2::-1]
    return notes + down


def scale_recognition(grade, rng):
    names = SCALE_SETS[grade]
    both = grade >= 5
    ex = Exercise("Scale Recognition", grade, "Scale",
                  recognition_template("Scale", "Which scale do you hear?"),
                  "A scale is played %s from its tonic. Listen to where the half steps fall: %s." % (
                      "up and down" if both else "upwards",
                      "; ".join("%s \u2013 %s" % (SCALE_NAMES[n], SCALE_HINTS[n]) for n in names[:4])))
    labels = [SCALE_NAMES[n] for n in names]

    def make(rng, name):
        tonic = Pitch.parse(rng.choice(tonic_names(name)) + "1")
        if tonic.midi > 67:
            tonic = transpose(tonic, -7, -12)
        ps = scale_pitches(tonic, name, both)
        if not readable_scale(tonic, name) or max_alter(ps) > 1 or (name in ("whole_tone", "blues") and not all(common_spelling(p) for p in ps)):
            return None
        n_up = len(SCALES[name])
        unit = F(1, 8) if both else F(1, 4)
        durs = [unit] * (len(ps) - 1)
        remaining = F(1) - sum(durs) % 1
        durs.append(remaining)
        events = list(zip(ps, durs))
        gm = line_gmn(events, "4/4", 96)
        expl = "%s %s: %s." % (tonic.name(), SCALE_NAMES[name], " ".join(p.name() for p in ps[:n_up]))
        return Question("Scale", [name], {"gmn": gm, "choices": labels, "answer": SCALE_NAMES[name],
                                          "explanation": expl})

    return fill(ex, rng, names, make)


SCALE_SINGING = {
    2: ["major_pentachord", "minor_pentachord"],
    3: ["major", "natural_minor"],
    4: ["major", "natural_minor", "harmonic_minor"],
    6: ["natural_minor", "harmonic_minor", "melodic_minor"],
    7: ["dorian", "mixolydian", "lydian"],
    9: ["major_pentatonic", "minor_pentatonic", "blues", "whole_tone"],
}


def scale_singing(grade, rng):
    names = SCALE_SINGING[grade]
    ex = Exercise("Scale Singing", grade, "Singing",
                  singing_template("You hear the tonic. Sing the scale up and back down, one note per beat."),
                  "Sing a scale from its tonic, up and back down: %s." % ", ".join(
                      n.replace("_", " ") for n in names))

    def make(rng, name):
        tonic_name = rng.choice(tonic_names(name))
        downward = grade >= 3 and rng.random() < 0.35

        def build(tonic):
            if name in ("major_pentachord", "minor_pentachord"):
                full = scale_notes(tonic, SCALES["major" if name.startswith("major") else "natural_minor"])
                up = full[:5]
                return up + up[-2::-1]
            ps = scale_pitches(tonic, name, True)
            if downward:
                # From the upper tonic down and back up (melodic minor: natural down, raised up).
                notes = scale_notes(tonic, SCALES[name])
                down = notes[::-1]
                if name == "melodic_minor":
                    down = scale_notes(tonic, SCALES["natural_minor"])[::-1]
                ps = down + notes[1:]
            return ps

        for octave in (1, 0):
            tonic = Pitch.parse(tonic_name + str(octave))
            ps = build(tonic)
            if in_sung_range(ps) and max_alter(ps) <= 1 and readable_scale(tonic, name if "pentachord" not in name
                                                                            else name.split("_")[0].replace("minor", "natural_minor")) and (
                    name not in ("whole_tone", "blues") or all(common_spelling(p) for p in ps)):
                break
        else:
            return None
        start = ps[0]
        durs = [F(1, 4)] * (len(ps) - 1)
        used = sum(durs) % 1
        durs.append(F(1) - used if used else F(1))
        events = list(zip(ps, durs))
        # The starting note for a bar and a bar of silence: the capture window is twice the question.
        q = line_gmn([(start, F(1)), (None, F(1))], "4/4", 80)
        a = line_gmn(events, "4/4", 80)
        label = name.replace("_", " ")
        if "pentachord" in name:
            prompt = "Sing five notes of the %s %s scale up and down." % (tonic.name(), name.split("_")[0])
        elif downward:
            prompt = "Sing the %s %s scale from the upper tonic down and back up." % (tonic.name(), label)
        else:
            prompt = "Sing the %s %s scale up and down." % (tonic.name(), label)
        return Question("Singing", [name], {"questionGmn": q, "answerGmn": a, "prompt": prompt})

    return fill(ex, rng, names, make)


# ---------------------------------------------------------------------------------------------
# Intervals

MELODIC_SETS = {
    2: ["M2", "M3", "P5"],
    3: ["M2", "M3", "P4", "P5", "P8"],
    4: ["m2", "M2", "m3", "M3", "P4", "P5", "P8"],
    5: ["m2", "M2", "m3", "M3", "P4", "P5", "m6", "M6", "P8"],
    6: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    7: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    8: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    9: ["P8", "m9", "M9", "m10", "M10", "P11", "P12"],
}
HARMONIC_SETS = {
    3: ["M3", "P5", "P8"],
    4: ["m3", "M3", "P4", "P5", "P8"],
    5: ["M2", "m3", "M3", "P4", "P5", "m6", "M6", "P8"],
    6: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    7: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    8: ["m2", "M2", "m3", "M3", "P4", "TT", "P5", "m6", "M6", "m7", "M7", "P8"],
    9: ["P8", "m9", "M9", "m10", "M10", "P11", "P12"],
}


def interval_label(code):
    return "tritone" if code == "TT" else INTERVAL_NAMES[code]


def spell_interval(rng, low_midi, high_midi, code):
    """A pitch pair for the interval code ('TT' spelled as augmented fourth or diminished fifth)."""
    real = rng.choice(["A4", "d5"]) if code == "TT" else code
    for _ in range(40):
        low = pick_pitch(rng, low_midi, high_midi)
        high = low.up(real)
        if common_spelling(low) and common_spelling(high):
            return low, high
    return None


def interval_recognition(grade, rng):
    codes = MELODIC_SETS[grade]
    both = grade >= 5
    ex = Exercise("Interval Recognition", grade, "Interval",
                  recognition_template("Interval", "Name the interval between the two notes.", harmonic=False),
                  "Two notes one after the other%s. Name the distance between them. Tip: link every "
                  "interval to the start of a tune you know well." % (", going up or down" if both else ", going up"))
    labels = [interval_label(c) for c in codes]

    def make(rng, code):
        pair = spell_interval(rng, 53, 72 if grade < 9 else 62, code)
        if not pair:
            return None
        low, high = pair
        down = both and rng.random() < (0.6 if grade == 7 else 0.5)
        first, second = (high, low) if down else (low, high)
        if grade == 8:
            durs = [F(1, 4), F(3, 4)]
        else:
            durs = [F(1, 2), F(1, 2)]
        header = '\\clef<"f4">' if high.midi < 60 else ""
        gm = line_gmn([(first, durs[0]), (second, durs[1])], "4/4", 72, header)
        return Question("Interval", [code], {"gmn": gm, "choices": labels, "answer": interval_label(code),
                                             "explanation": interval_text(low, high) + (" (played downwards)" if down else "")})

    return fill(ex, rng, codes, make)


def harmonic_intervals(grade, rng):
    codes = HARMONIC_SETS[grade]
    ex = Exercise("Harmonic Intervals", grade, "Interval",
                  recognition_template("Interval", "Name the interval: both notes sound together.", harmonic=True),
                  "Two notes sound at the same time. Listen for the colour: open (octave, fifth, fourth), "
                  "sweet (thirds and sixths) or sharp (seconds, sevenths, tritone).")
    labels = [interval_label(c) for c in codes]

    def make(rng, code):
        lo, hi = (55, 72) if grade < 8 else rng.choice([(43, 55), (55, 72), (67, 79)])
        if grade == 9:
            lo, hi = 48, 62
        pair = spell_interval(rng, lo, hi, code)
        if not pair:
            return None
        low, high = pair
        d = F(1) if grade < 8 else F(1, 2)
        if low.midi < 55:
            pad = (" _" + dur_text(F(1) - d)) if d < 1 else ""
            gm = ('{ [ \\staff<1> \\clef<"g2"> \\meter<"4/4"> \\bpm<60> %s%s ], [ \\staff<2> \\clef<"f4"> \\meter<"4/4"> %s%s ] }'
                  % ((high.gmn() + dur_text(d)) if high.midi >= 60 else "_" + dur_text(d), pad,
                     chord_token([low] + ([high] if high.midi < 60 else []), d), pad))
        else:
            gm = line_gmn([([low, high], d)] + ([(None, F(1) - d)] if d < 1 else []), "4/4", 60)
        return Question("Interval", [code], {"gmn": gm, "choices": labels, "answer": interval_label(code),
                                             "explanation": interval_text(low, high)})

    return fill(ex, rng, codes, make)


SINGING_SETS = {
    3: [("M2", 1), ("M3", 1), ("P5", 1)],
    4: [("M2", 1), ("m3", 1), ("M3", 1), ("P4", 1), ("P5", 1), ("P8", 1)],
    5: [("m2", 1), ("M3", 1), ("P4", 1), ("P5", 1), ("M6", 1), ("M2", -1), ("M3", -1), ("P5", -1)],
    6: [("m3", 1), ("P4", 1), ("m6", 1), ("M6", 1), ("m7", 1), ("m3", -1), ("P4", -1), ("P5", -1)],
    7: [("M6", 1), ("M7", 1), ("TT", 1), ("m6", -1), ("M6", -1), ("P8", -1), ("m2", -1)],
    8: [("m2", 1), ("M2", 1), ("m3", 1), ("M3", 1), ("P4", 1), ("TT", 1), ("P5", 1), ("m6", 1),
        ("M6", 1), ("m7", 1), ("M7", 1), ("P8", 1), ("m3", -1), ("M3", -1), ("P4", -1), ("P5", -1),
        ("m6", -1), ("m7", -1)],
}


def interval_singing(grade, rng):
    ex = Exercise("Interval Singing", grade, "Singing",
                  singing_template("Sing the first note you heard, then the interval from it."),
                  "You hear a note and the name of an interval. Sing the note, then the note that "
                  "interval above (or below) it.")
    variants = SINGING_SETS[grade]

    def make(rng, variant):
        code, direction = variant
        pair = spell_interval(rng, SUNG_LOW.midi, SUNG_HIGH.midi, code)
        if not pair:
            return None
        low, high = pair
        if not (sung(low) and sung(high)):
            return None
        first, second = (low, high) if direction > 0 else (high, low)
        q = line_gmn([(first, F(1))], "4/4", 72)
        a = line_gmn([(first, F(1, 2)), (second, F(1, 2))], "4/4", 72)
        tags = [code] + (["descending"] if direction < 0 else [])
        label = interval_label(code)
        prompt = "Sing %s, then %s %s %s." % (first.sci(), article(label), label, "above" if direction > 0 else "below")
        return Question("Singing", tags, {"questionGmn": q, "answerGmn": a, "prompt": prompt})

    return fill(ex, rng, variants, make)


# ---------------------------------------------------------------------------------------------
# Sight singing and melody imitation

MELODY_SETUP = {
    # grade: (level, bars, meters, tonalities, minimum notes, maximum span in degrees)
    1: (1, 1, ["4/4"], ["major"], 3, 4),
    2: (2, 2, ["4/4", "3/4"], ["major"], 4, 5),
    3: (2, 2, ["4/4", "3/4", "2/4"], ["major", "minor"], 5, 6),
    4: (3, 4, ["4/4", "3/4", "2/4"], ["major", "minor"], 6, 7),
    5: (3, 4, ["4/4", "3/4", "6/8"], ["major", "minor"], 6, 8),
    6: (4, 4, ["6/8", "9/8", "3/4", "4/4"], ["major", "minor"], 7, 8),
    7: (4, 4, ["4/4", "3/4", "6/8"], ["minor", "dorian", "mixolydian", "major"], 7, 9),
    8: (5, 4, ["4/4", "6/8", "5/8(3+2)", "3/4"], ["major", "minor", "chromatic"], 8, 9),
    9: (5, 4, ["4/4", "3/4", "6/8", "7/8(2+2+3)"], ["modulation", "minor", "chromatic", "dorian"], 8, 10),
}

IMITATION_BARS = {1: 1, 2: 2, 3: 2, 4: 2, 5: 2, 6: 2, 7: 3, 8: 3, 9: 4}


# Rhythm features of sung melodies by grade, and the cells too hard to sing at sight.
MELODY_FEATURES = {
    1: ["quarters"], 2: ["quarters", "eighths"], 3: ["quarters", "eighths", "rests", "dotted_half"],
    4: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter"],
    5: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter", "compound"],
    6: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter", "compound", "compound_syncopation", "offbeat"],
    7: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter", "compound", "compound_syncopation",
        "offbeat", "syncopation", "dotted_eighth"],
    8: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter", "compound", "compound_syncopation",
        "offbeat", "syncopation", "dotted_eighth", "compound_dotted", "irregular"],
    9: ["quarters", "eighths", "rests", "dotted_half", "dotted_quarter", "compound", "compound_syncopation",
        "offbeat", "syncopation", "dotted_eighth", "compound_dotted", "irregular", "triplets"],
}
HARD_TO_SING = ("ses", "ssss", "ess", "sse", "ssee", "eess", "ss e", "qtrip", "duplet", "re")


def _melody_rhythm(rng, grade, m, bars):
    return R.rhythm(rng, m, bars, MELODY_FEATURES[grade], exclude=HARD_TO_SING)


def _tonality(rng, grade, tonality):
    """Key tonic name, scale name, GMN key tags and ending for a tonality word."""
    if tonality in ("major", "modulation", "chromatic"):
        key = rng.choice(major_keys(grade))
        return key, MAJOR_TONIC[key.fifths], "major", key.gmn_tags(), "dominant" if tonality == "modulation" else "tonic"
    if tonality == "minor":
        key = rng.choice(minor_keys(grade))
        return key, MINOR_TONIC[key.fifths], "natural_minor", key.gmn_tags(), "tonic"
    # A mode: tonic among the naturals and common accidentals, signature of its parent major.
    tonic_name = rng.choice(["d", "e", "g", "a", "c", "f", "b&"])
    fifths = mode_signature(Pitch.parse(tonic_name + "1"), tonality)
    if fifths is None or abs(fifths) > 6:
        return None
    return None, tonic_name, tonality, "\\key<%d>" % fifths, "tonic"


def make_melody(rng, grade, bars, tonality, meter_text):
    level, _b, _meters, _tonalities, min_notes, span = MELODY_SETUP[grade]
    m = R.meter(meter_text)
    measures = _melody_rhythm(rng, grade, m, bars)
    n = R.onsets(measures)
    if n < min_notes:
        return None
    t = _tonality(rng, grade, tonality)
    if t is None:
        return None
    key, tonic_name, scale, key_tags, ending = t
    spec = MelodySpec(level, low=-3 if level >= 3 else 0, high=9 if level >= 3 else 6, max_span=span,
                      start=(1, 3, 5) if level > 1 else (1, 3), ending=ending)
    if level == 1:
        spec.low, spec.high = 1, 5
    for _ in range(30):
        seq = degrees(rng, n, spec)

        def build(tonic):
            ps = spell(seq, tonic, scale, ending)
            if tonality == "chromatic":
                ps = chromatic_neighbour(ps, rng)
            return ps

        placed = None
        for octave in (1, 0):
            tonic = Pitch.parse(tonic_name + str(octave))
            ps = build(tonic)
            if ps and in_sung_range(ps) and melodic_intervals_ok(ps, level):
                placed = (tonic, ps)
                break
        if placed:
            tonic, ps = placed
            return measures, ps, tonic, key_tags, m
    return None


def _melody_tags(tonality, ps):
    biggest = max(abs(b.step - a.step) for a, b in zip(ps, ps[1:]))
    motion = "steps" if biggest <= 1 else "skips" if biggest == 2 else "leaps"
    return [tonality, motion]


def _tokens(measures, ps):
    out = []
    it = iter(ps)
    for i, meas in enumerate(measures):
        if i:
            out.append("|")
        for d, r in meas:
            out.append(("_" if r else next(it).gmn()) + dur_text(d))
    return out


def melody_imitation(grade, rng):
    level, bars_sight, meters, tonalities, _n, _s = MELODY_SETUP[grade]
    bars = IMITATION_BARS[grade]
    playing = grade == 9
    if playing:
        template = {"_type": "Playing", "prompt": "Listen, then play or sing the melody back: pitch and rhythm both count."}
        template.update(engine(True, False, True, False, False, 3))
        qtype = "Playing"
    else:
        template = singing_template("Listen to the melody, then sing it back.", countin_question=True)
        qtype = "Singing"
    ex = Exercise("Melody Imitation", grade, qtype, template,
                  "Listen to a short melody and sing it back%s. %s" % (
                      " (or play it on your instrument)" if playing else "",
                      "Notice where it starts and that it ends on the home note, the tonic."
                      if grade <= 3 else "Remember its shape first, then its intervals."))
    variants = [(t, mt) for t in tonalities for mt in meters[:2]]

    def make(rng, variant):
        tonality, mt = variant
        got = make_melody(rng, grade, bars, tonality, mt)
        if not got:
            return None
        measures, ps, tonic, key_tags, m = got
        bpm = 80 if not m.scheme else 112
        if m.compound:
            bpm = 96
        g = "[ %s %s \\bpm<%d> %s ]" % (key_tags, m.gmn_tags(), bpm, " ".join(_tokens(measures, ps)))
        return Question(qtype, _melody_tags(tonality, ps), {"questionGmn": g, "answerGmn": g})

    return fill(ex, rng, variants, make)


def sight_singing(grade, rng):
    level, bars, meters, tonalities, _n, _s = MELODY_SETUP[grade]
    ex = Exercise("Sight Singing", grade, "Singing",
                  singing_template("You hear the key chord and your first note. Then sing the melody you see.",
                                   sight=True),
                  "Sing a melody from the page. Find the tonic and your first note in the chord you "
                  "hear, keep the beat, and think in scale degrees.")
    variants = [(t, mt) for t in tonalities for mt in meters]

    def make(rng, variant):
        tonality, mt = variant
        got = make_melody(rng, grade, bars, tonality, mt)
        if not got:
            return None
        measures, ps, tonic, key_tags, m = got
        bpm = 72 if not m.scheme else 104
        if m.compound:
            bpm = 90
        scale = SCALES["major" if tonality in ("major", "modulation", "chromatic") else
                       ("natural_minor" if tonality == "minor" else tonality)]
        from .music import scale_degree
        triad = [scale_degree(tonic, scale, d) for d in (1, 3, 5)]
        # The key chord as an arpeggio filling one bar, then the first note held for a bar.
        groups = m.groups()
        unit = F(1, 8) if (m.compound or m.scheme or len(groups) < 3) else F(1, m.den)
        cycle = [triad[0], triad[1], triad[2], triad[1]]
        count = int(m.length / unit)
        arp = [(cycle[i % 4], unit) for i in range(count)]
        first = (ps[0], groups[0])
        rest = [(None, d) for d, _r in R.rest_events(m.length - groups[0])]
        tokens = [p.gmn() + dur_text(d) for p, d in arp] + ["|", ps[0].gmn() + dur_text(groups[0])]
        tokens += ["_" + dur_text(d) for _p, d in rest]
        q = "[ %s %s \\bpm<%d> %s ]" % (key_tags, m.gmn_tags(), bpm, " ".join(tokens))
        a = "[ %s %s \\bpm<%d> %s ]" % (key_tags, m.gmn_tags(), bpm, " ".join(_tokens(measures, ps)))
        return Question("Singing", _melody_tags(tonality, ps), {"questionGmn": q, "answerGmn": a})

    return fill(ex, rng, variants, make)


ITEMS = {
    "Pitch Comparison": pitch_comparison,
    "Pitch Singing": pitch_singing,
    "Motion Recognition": motion_recognition,
    "Scale Recognition": scale_recognition,
    "Scale Singing": scale_singing,
    "Interval Recognition": interval_recognition,
    "Interval Singing": interval_singing,
    "Harmonic Intervals": harmonic_intervals,
    "Sight Singing": sight_singing,
    "Melody Imitation": melody_imitation,
}
