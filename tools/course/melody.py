"""Singable melodies from voice-leading rules.

A melody is written as scale degrees (1 = tonic, 8 = the tonic an octave up, 0 = the leading
tone below) over a rhythm, then spelled in a key whose tonic octave keeps the whole tune inside
the sung range. Rules by level: stepwise motion first, then skips inside the tonic and dominant
chords, then leaps up to the octave; a leap is followed by a step the other way; the tune ends
on the tonic approached by step (or on the dominant's tonic after a #4 when it modulates).
"""

from .music import Pitch, INTERVALS, interval_between, scale_degree, SCALES, transpose, dur_text

# The range every sung answer stays in (written pitch): G3 to E5, at most an octave and a
# fourth wide, so one transposition per learner fits every exercise.
SUNG_LOW = Pitch.parse("g0")
SUNG_HIGH = Pitch.parse("e2")
MAX_SUNG_SPAN = 17

LEVEL_INTERVALS = {
    1: {"P1", "m2", "M2", "m3", "M3"},
    2: {"P1", "m2", "M2", "m3", "M3", "P4", "P5"},
    3: {"P1", "m2", "M2", "m3", "M3", "P4", "P5", "m6", "M6"},
    4: {"P1", "m2", "M2", "m3", "M3", "P4", "P5", "m6", "M6", "P8"},
    5: {"P1", "m2", "M2", "m3", "M3", "P4", "P5", "m6", "M6", "P8", "m7"},
}

# Degree moves allowed by level, with weights: (move in degrees, weight).
LEVEL_MOVES = {
    1: [(0, 0.6), (1, 4), (-1, 4)],
    2: [(0, 0.6), (1, 4), (-1, 4), (2, 2), (-2, 2)],
    3: [(0, 0.5), (1, 4), (-1, 4), (2, 2), (-2, 2), (3, 1), (-3, 1), (4, 1), (-4, 1)],
    4: [(0, 0.5), (1, 4), (-1, 4), (2, 2), (-2, 2), (3, 1), (-3, 1), (4, 1), (-4, 1), (5, 0.5),
        (-5, 0.5), (7, 0.3), (-7, 0.3)],
    5: [(0, 0.4), (1, 4), (-1, 4), (2, 2), (-2, 2), (3, 1.2), (-3, 1.2), (4, 1.2), (-4, 1.2),
        (5, 0.7), (-5, 0.7), (6, 0.3), (-6, 0.3), (7, 0.4), (-7, 0.4)],
}

TONIC_CHORD = {1, 3, 5}
DOMINANT_CHORD = {5, 7, 2}


def _pc(d):
    return (d - 1) % 7 + 1


class MelodySpec:
    def __init__(self, level, low=-3, high=8, max_span=8, start=(1, 3, 5), ending="tonic"):
        self.level = level
        self.low = low            # lowest degree allowed (0 = leading tone below the tonic)
        self.high = high          # highest degree allowed
        self.max_span = max_span  # in degrees
        self.start = start
        self.ending = ending      # "tonic" or "dominant" (modulates to the key of the dominant)


def _weighted(rng, options):
    total = sum(w for _m, w in options)
    x = rng.random() * total
    for m, w in options:
        x -= w
        if x < 0:
            return m
    return options[-1][0]


def degrees(rng, n, spec):
    """`n` scale degrees following the rules of `spec.level`."""
    assert n >= 3
    level = min(spec.level, 5)
    moves = LEVEL_MOVES[level]
    for _ in range(5000):
        seq = [rng.choice(spec.start)]
        ok = True
        while len(seq) < n - 2:
            prev = seq[-1]
            options = []
            for m, w in moves:
                nxt = prev + m
                if not spec.low <= nxt <= spec.high:
                    continue
                if m == 0 and len(seq) >= 2 and seq[-2] == prev:
                    continue  # no three in a row
                if abs(m) >= 3:
                    # Leaps stay inside the tonic or dominant chord until level 5.
                    if level < 5 and not ({_pc(prev), _pc(nxt)} <= TONIC_CHORD or
                                          {_pc(prev), _pc(nxt)} <= DOMINANT_CHORD):
                        continue
                if len(seq) >= 2:
                    last_move = seq[-1] - seq[-2]
                    if abs(last_move) >= 3 and (m * last_move > 0 or abs(m) > 2):
                        continue  # a leap is followed by a step or skip the other way
                options.append((nxt, w))
            if not options:
                ok = False
                break
            seq.append(_weighted(rng, options))
        if not ok:
            continue
        # The close.
        if spec.ending == "dominant":
            target = 5 if abs(seq[-1] - 5) <= abs(seq[-1] - 12) else 12
            approach = target - 1  # raised fourth (leading tone of the dominant)
        else:
            target = 1 if abs(seq[-1] - 1) <= abs(seq[-1] - 8) else 8
            approach = rng.choice([target + 1, target - 1] if level > 1 else [target + 1])
            if level >= 3 and rng.random() < 0.2:
                approach = target + 4 if target + 4 <= spec.high else target + 1  # 5 -> 1 down
        seq = seq[:n - 2] + [approach, target]
        if min(seq) < spec.low or max(seq) > spec.high:
            continue
        if max(seq) - min(seq) > spec.max_span:
            continue
        # The approach must be a move the level allows from the note before it.
        m = seq[-2] - seq[-3]
        if abs(m) > (2 if level < 3 else 7):
            continue
        if n > 3:
            prev_m = seq[-3] - seq[-4]
            if abs(prev_m) >= 3 and (m * prev_m > 0 or abs(m) > 2):
                continue
        if abs(m) >= 3 and (seq[-1] - seq[-2]) * m > 0:
            continue
        return seq
    raise RuntimeError("no melody for level %d" % spec.level)


def spell(seq, tonic, scale_name, ending="tonic"):
    """Pitches of the degrees in the scale on `tonic`; minor scales raise the sixth and seventh
    where the line rises to the tonic (melodic minor), and a modulating tune raises its fourth."""
    scale = SCALES[scale_name]
    pitches = [scale_degree(tonic, scale, d) for d in seq]
    if scale_name == "natural_minor":
        for i in range(len(seq) - 1):
            if _pc(seq[i]) == 7 and seq[i + 1] == seq[i] + 1:
                pitches[i] = transpose(pitches[i], 0, 1)
                if i > 0 and _pc(seq[i - 1]) == 6 and seq[i - 1] == seq[i] - 1:
                    pitches[i - 1] = transpose(pitches[i - 1], 0, 1)
    if ending == "dominant":
        i = len(seq) - 2
        if _pc(seq[i]) == 4:
            pitches[i] = transpose(pitches[i], 0, 1)
    return pitches


def melodic_intervals_ok(pitches, level):
    allowed = LEVEL_INTERVALS[min(level, 5)]
    for a, b in zip(pitches, pitches[1:]):
        low, high = (a, b) if a.midi <= b.midi else (b, a)
        code = interval_between(low, high)
        if code not in allowed:
            return False
    return True


def engine_safe(p):
    """No B#, Cb or double accidental crossing C in a sung answer: they are hard to read, and the
    grading relies on the score engine filing such a note in the octave where it sounds."""
    return not ((p.letter == 6 and p.alter > 0) or (p.letter == 0 and p.alter < 0))


def in_sung_range(pitches):
    if not all(engine_safe(p) for p in pitches):
        return False
    lo = min(p.midi for p in pitches)
    hi = max(p.midi for p in pitches)
    return SUNG_LOW.midi <= lo and hi <= SUNG_HIGH.midi and hi - lo <= MAX_SUNG_SPAN


def place(tonic_name, build):
    """Tries the tonic in octaves 0 and 1 (G3 to F#4 and so on) and returns the first
    `build(tonic)` whose pitches lie in the sung range, or None."""
    for octave in (1, 0):
        tonic = Pitch.parse(tonic_name + str(octave))
        pitches = build(tonic)
        if pitches and in_sung_range(pitches):
            return tonic, pitches
    return None


def melody_gmn(measures, pitches, header, chromatic_marks=None):
    """GMN of a melody: the events of `measures` with the pitches in order (rests take none)."""
    tokens = []
    it = iter(pitches)
    for i, m in enumerate(measures):
        if i:
            tokens.append("|")
        for d, rest in m:
            if rest:
                tokens.append("_" + dur_text(d))
            else:
                tokens.append(next(it).gmn() + dur_text(d))
    rest_left = list(it)
    assert not rest_left, "more pitches than notes"
    return "[ %s %s ]" % (header, " ".join(tokens))


def chromatic_neighbour(pitches, rng):
    """Turns one whole-step lower neighbour (X Y X with Y a whole step below) into a chromatic
    one; returns the new list, or None when the tune has no such figure."""
    spots = [i for i in range(1, len(pitches) - 1)
             if pitches[i - 1] == pitches[i + 1] and pitches[i + 1].step - pitches[i].step == 1
             and pitches[i + 1].midi - pitches[i].midi == 2]
    if not spots:
        return None
    i = rng.choice(spots)
    out = list(pitches)
    out[i] = transpose(out[i], 0, 1)
    return out
