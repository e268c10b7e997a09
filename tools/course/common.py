"""Shared pieces of the exercise generators: keys and tempos by grade, question records."""

import json

from .music import Key, Pitch, interval_between, INTERVAL_NAMES

QUESTIONS_PER_EXERCISE = 24

# Key signatures used by grade (number of sharps or flats at most).
MAJOR_KEYS = {1: 1, 2: 2, 3: 3, 4: 3, 5: 4, 6: 4, 7: 5, 8: 6, 9: 6}
MINOR_KEYS = {3: 1, 4: 2, 5: 3, 6: 4, 7: 4, 8: 5, 9: 6}


def major_keys(grade):
    n = MAJOR_KEYS[grade]
    return [Key(f) for f in range(-n, n + 1)]


def minor_keys(grade):
    n = MINOR_KEYS.get(grade, 0)
    if grade < 3:
        return []
    return [Key(f, "minor") for f in range(-n, n + 1)]


def tempo_class(bpm):
    if bpm < 80:
        return "slow"
    if bpm < 108:
        return "moderate"
    return "fast"


class Question:
    def __init__(self, qtype, tags, attrs):
        self.qtype = qtype
        self.tags = list(tags)
        self.attrs = attrs

    def identity(self):
        return json.dumps([self.qtype, self.attrs], sort_keys=True)


class Exercise:
    """One exercise activity: a practice item in one grade."""

    def __init__(self, item, grade, qtype, template, intro):
        self.item = item
        self.grade = grade
        self.qtype = qtype
        self.template = template
        self.intro = intro
        self.questions = []

    @property
    def name(self):
        return "Exercise: %s %d" % (self.item, self.grade)

    @property
    def dir_name(self):
        return self.item.lower().replace(" ", "_")


def fill(exercise, rng, variants, make, count=QUESTIONS_PER_EXERCISE):
    """Adds `count` distinct questions, cycling through `variants` (a shuffled round robin so
    every variant gets its share); `make(rng, variant)` returns a Question or None."""
    seen = set()
    order = []
    attempts = 0
    while len(exercise.questions) < count:
        if not order:
            order = list(variants)
            rng.shuffle(order)
        variant = order.pop()
        for _ in range(60):
            attempts += 1
            q = make(rng, variant)
            if q is None:
                continue
            ident = q.identity()
            if ident in seen:
                continue
            seen.add(ident)
            exercise.questions.append(q)
            break
        if attempts > 20000:
            break
    if len(exercise.questions) < 20:
        raise RuntimeError("%s: only %d distinct questions" % (exercise.name, len(exercise.questions)))
    return exercise


def interval_text(low, high):
    code = interval_between(low, high)
    return "%s to %s: %s (%d semitones)" % (low.sci(), high.sci(), INTERVAL_NAMES[code],
                                            high.midi - low.midi)


def pick_pitch(rng, low, high, flats=None):
    """A natural or singly altered pitch between the MIDI numbers `low` and `high`, spelled
    the way it is usually written: black keys as sharps or flats (`flats` True or False keeps
    one spelling for every note of a question; None chooses each time)."""
    while True:
        midi = rng.randrange(low, high + 1)
        pc = midi % 12
        octave = midi // 12 - 4  # GUIDO octave
        flat = rng.random() < 0.5 if flats is None else flats
        black = {1: ("c#", "d&"), 3: ("d#", "e&"), 6: ("f#", "g&"), 8: ("g#", "a&"), 10: ("a#", "b&")}
        names = {0: "c", 2: "d", 4: "e", 5: "f", 7: "g", 9: "a", 11: "b"}
        for k, (sharp_name, flat_name) in black.items():
            names[k] = flat_name if flat else sharp_name
        p = Pitch.parse(names[pc] + str(octave))
        if p.midi == midi:
            return p
