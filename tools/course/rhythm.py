"""Meters, graded rhythm vocabularies and the measures built from them.

A rhythm is a list of events (duration as a Fraction of a whole note, is_rest). Measures are
filled beat group by beat group with cells of the vocabulary, so every note starts where a
musician expects it and the counting syllables of the score analysis come out whole.
"""

from fractions import Fraction as F

from .music import dur_text


class Meter:
    def __init__(self, num, den, scheme=None):
        self.num = num
        self.den = den
        self.scheme = scheme  # e.g. (3, 2): beat groups in eighths for irregular meters

    @property
    def text(self):
        return "%d/%d" % (self.num, self.den)

    @property
    def length(self):
        return F(self.num, self.den)

    @property
    def compound(self):
        return self.den == 8 and self.num % 3 == 0 and self.num > 3 and not self.scheme

    def groups(self):
        """Lengths of the beats (what a listener taps) in whole notes."""
        if self.scheme:
            return [F(g, 8) for g in self.scheme]
        if self.compound:
            return [F(3, 8)] * (self.num // 3)
        return [F(1, self.den)] * self.num

    def gmn_tags(self):
        tags = '\\meter<"%s">' % self.text
        if self.scheme:
            tags += ' \\countingScheme<"%s">' % "+".join(str(g) for g in self.scheme)
        return tags

    def __repr__(self):
        return "Meter(%s)" % self.text


def meter(text):
    if "(" in text:
        base, scheme = text.rstrip(")").split("(")
        num, den = base.split("/")
        return Meter(int(num), int(den), tuple(int(x) for x in scheme.split("+")))
    num, den = text.split("/")
    return Meter(int(num), int(den))


# Cells: (name, feature, length in beats of the group kind, events). Events: (duration, rest).
N = False
R = True

SIMPLE_CELLS = [
    # one quarter beat
    ("q", "quarters", 1, [(F(1, 4), N)]),
    ("qr", "rests", 1, [(F(1, 4), R)]),
    ("ee", "eighths", 1, [(F(1, 8), N), (F(1, 8), N)]),
    ("re", "offbeat", 1, [(F(1, 8), R), (F(1, 8), N)]),
    ("ssss", "sixteenths", 1, [(F(1, 16), N)] * 4),
    ("ess", "sixteenths", 1, [(F(1, 8), N), (F(1, 16), N), (F(1, 16), N)]),
    ("sse", "sixteenths", 1, [(F(1, 16), N), (F(1, 16), N), (F(1, 8), N)]),
    ("e.s", "dotted_eighth", 1, [(F(3, 16), N), (F(1, 16), N)]),
    ("ses", "syncopation", 1, [(F(1, 16), N), (F(1, 8), N), (F(1, 16), N)]),
    ("trip", "triplets", 1, [(F(1, 12), N)] * 3),
    # two beats
    ("h", "quarters", 2, [(F(1, 2), N)]),
    ("hr", "rests", 2, [(F(1, 2), R)]),
    ("q.e", "dotted_quarter", 2, [(F(3, 8), N), (F(1, 8), N)]),
    ("eqe", "syncopation", 2, [(F(1, 8), N), (F(1, 4), N), (F(1, 8), N)]),
    ("qtrip", "triplets", 2, [(F(1, 6), N)] * 3),
    # three and four beats
    ("h.", "dotted_half", 3, [(F(3, 4), N)]),
    ("qhq", "syncopation", 4, [(F(1, 4), N), (F(1, 2), N), (F(1, 4), N)]),
    ("w", "quarters", 4, [(F(1, 1), N)]),
]

COMPOUND_CELLS = [
    # one dotted-quarter beat
    ("q.", "compound", 1, [(F(3, 8), N)]),
    ("qe", "compound", 1, [(F(1, 4), N), (F(1, 8), N)]),
    ("eee", "compound", 1, [(F(1, 8), N)] * 3),
    ("eq", "compound_syncopation", 1, [(F(1, 8), N), (F(1, 4), N)]),
    ("q.r", "rests", 1, [(F(3, 8), R)]),
    ("er", "rests", 1, [(F(1, 4), N), (F(1, 8), R)]),
    ("e.se", "compound_dotted", 1, [(F(3, 16), N), (F(1, 16), N), (F(1, 8), N)]),
    ("ssee", "compound_sixteenths", 1, [(F(1, 16), N), (F(1, 16), N), (F(1, 8), N), (F(1, 8), N)]),
    ("eess", "compound_sixteenths", 1, [(F(1, 8), N), (F(1, 8), N), (F(1, 16), N), (F(1, 16), N)]),
    ("duplet", "compound_syncopation", 1, [(F(3, 16), N), (F(3, 16), N)]),
    # two beats
    ("h.", "compound", 2, [(F(3, 4), N)]),
]

# Irregular meters: cells for a group of two eighths and a group of three eighths.
GROUP2_CELLS = [
    ("q", "irregular", 1, [(F(1, 4), N)]),
    ("ee", "irregular", 1, [(F(1, 8), N), (F(1, 8), N)]),
    ("ss e", "sixteenths", 1, [(F(1, 16), N), (F(1, 16), N), (F(1, 8), N)]),
    ("re", "rests", 1, [(F(1, 8), R), (F(1, 8), N)]),
]
GROUP3_CELLS = [
    ("q.", "irregular", 1, [(F(3, 8), N)]),
    ("qe", "irregular", 1, [(F(1, 4), N), (F(1, 8), N)]),
    ("eee", "irregular", 1, [(F(1, 8), N)] * 3),
    ("eq", "syncopation", 1, [(F(1, 8), N), (F(1, 4), N)]),
]

# Features a rhythm may show, in the order they are taught (simple and compound meters).
SIMPLE_FEATURES = ["quarters", "rests", "eighths", "dotted_half", "dotted_quarter", "offbeat",
                   "sixteenths", "dotted_eighth", "syncopation", "triplets"]
COMPOUND_FEATURES = ["compound", "rests", "compound_syncopation", "compound_dotted",
                     "compound_sixteenths"]


def cell_events(cell):
    return cell[3]


def _fits(cell, beat_index, beats_left, total_beats, meter_obj):
    length = cell[2]
    if length > beats_left:
        return False
    if meter_obj.compound or meter_obj.scheme:
        return True
    # Long cells begin where they sound natural: halves on strong beats in 4/4.
    if meter_obj.num == 4 and length == 2 and beat_index not in (0, 2):
        return cell[1] == "syncopation"
    if length == 4 and beat_index != 0:
        return False
    if length == 3 and beat_index != 0:
        return False
    return True


def measure(rng, meter_obj, features, weights=None, must=None, final=False, exclude=()):
    """One measure of events using cells whose feature is in `features`; `must` names a
    feature that has to appear; `final` ends the measure on a long note."""
    for _ in range(200):
        events = []
        used = set()
        if meter_obj.scheme:
            for g in meter_obj.scheme:
                pool = GROUP2_CELLS if g == 2 else GROUP3_CELLS
                pool = [c for c in pool if c[1] in features and c[0] not in exclude]
                cell = _weighted(rng, pool, weights)
                events += cell_events(cell)
                used.add(cell[1])
        else:
            pool_all = COMPOUND_CELLS if meter_obj.compound else SIMPLE_CELLS
            pool_all = [c for c in pool_all if c[1] in features and c[0] not in exclude]
            total = len(meter_obj.groups())
            b = 0
            while b < total:
                options = [c for c in pool_all if _fits(c, b, total - b, total, meter_obj)]
                cell = _weighted(rng, options, weights)
                events += cell_events(cell)
                used.add(cell[1])
                b += cell[2]
        if must and must not in used:
            continue
        if events[0][1]:
            continue  # every measure starts with a sounding note
        if not meter_obj.scheme:
            events = merge_rests(events)
        if final:
            last = events[-1]
            if last[1] or last[0] < min(meter_obj.groups()):
                continue
        return events
    raise RuntimeError("no measure for %s with %s" % (meter_obj, features))


def merge_rests(events):
    """Adjacent rests become one where a single rest is written: two quarter rests on the first
    or the third beat as a half rest, two eighth rests on a beat as a quarter rest, and so on."""
    changed = True
    while changed:
        changed = False
        t = F(0)
        for i in range(len(events) - 1):
            (d1, r1), (d2, r2) = events[i], events[i + 1]
            if r1 and r2 and d1 == d2:
                d = d1 + d2
                if d in (F(1, 2), F(1, 4), F(1, 8), F(3, 4)) and t % d == 0:
                    events = events[:i] + [(d, R)] + events[i + 2:]
                    changed = True
                    break
            t += d1
    return events


def final_measure(meter_obj):
    """A closing measure: one long note filling the bar where possible."""
    length = meter_obj.length
    if meter_obj.scheme:
        evs = [(F(g, 8), N) for g in meter_obj.scheme]
        first = evs[0][0]
        rest = length - first
        return [(first, N)] + rest_events(rest)
    if dur_text(length).startswith("/"):
        return [(length, N)]
    return [(F(1, 2), N), (length - F(1, 2), N)]


def rest_events(length):
    out = []
    for d in (F(1, 2), F(3, 8), F(1, 4), F(1, 8), F(1, 16)):
        while length >= d:
            out.append((d, R))
            length -= d
    assert length == 0
    return out


def _weighted(rng, pool, weights):
    if not pool:
        raise RuntimeError("empty cell pool")
    w = []
    for c in pool:
        wi = (weights or {}).get(c[1], 1.0)
        if c[1] in ("quarters", "compound", "irregular", "eighths"):
            wi *= 1.5
        if c[2] >= 3:
            wi *= 0.4  # whole-bar notes are for endings
        w.append(wi)
    total = sum(w)
    x = rng.random() * total
    for c, wi in zip(pool, w):
        x -= wi
        if x < 0:
            return c
    return pool[-1]


def rhythm(rng, meter_obj, bars, features, must=None, end_long=True, exclude=()):
    """A rhythm of `bars` measures; the feature `must` appears in one of the first bars."""
    where = rng.randrange(max(1, bars - 1)) if must else -1
    out = []
    for i in range(bars):
        last = i == bars - 1
        out.append(measure(rng, meter_obj, features, must=must if i == where else None,
                           final=last and end_long, exclude=exclude))
    return out


def percussive_gmn(measures, meter_obj, bpm):
    tokens = []
    for i, m in enumerate(measures):
        if i:
            tokens.append("|")
        for d, rest in m:
            tokens.append(("_" if rest else "x") + dur_text(d))
    return "[ \\percussive %s \\bpm<%d> %s ]" % (meter_obj.gmn_tags(), bpm, " ".join(tokens))


def rest_gmn(measures, meter_obj, bpm):
    """Silent measures of the same meter and length (the read-ahead of sight tapping)."""
    tokens = []
    for i, _ in enumerate(measures):
        if i:
            tokens.append("|")
        tokens += ["_" + dur_text(d) for d, _r in rest_events_for_bar(meter_obj)]
    return "[ %s \\bpm<%d> %s ]" % (meter_obj.gmn_tags(), bpm, " ".join(tokens))


def rest_events_for_bar(meter_obj):
    return [(g, R) for g in meter_obj.groups()]


def beat_events(meter_obj, bars):
    """The beats of `bars` measures as notes: what beat tapping expects."""
    return [[(g, N) for g in meter_obj.groups()] for _ in range(bars)]


def onsets(measures):
    return sum(1 for m in measures for _d, rest in m if not rest)
