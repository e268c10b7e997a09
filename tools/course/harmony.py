"""Roman numerals, four-part keyboard-style voice leading and the GMN of chords.

A progression is voiced as a bass line (bass clef) under three upper voices in close position
(treble clef). The upper voices are chosen by a shortest-path search over every correct voicing
of each chord: no parallel fifths or octaves, no doubled leading tone, the leading tone rises to
the tonic in the soprano, a chord seventh falls by step, and the upper voices move as little as
they can.
"""

import itertools

from .music import Pitch, Key, transpose, scale_degree, SCALES, CHORDS, dur_text, interval_between

FIGURES_TRIAD = {"": 0, "6": 1, "64": 2}
FIGURES_SEVENTH = {"7": 0, "65": 1, "43": 2, "42": 3}


class RomanChord:
    def __init__(self, text, key):
        self.text = text
        self.key = key
        numeral = text
        applied = None
        if "/" in numeral:
            numeral, applied = numeral.split("/")
        # Figures (inversion and seventh) and quality marks.
        body = numeral.rstrip("0123456789")
        figure = numeral[len(body):]
        maj7 = False
        if body.endswith("maj"):
            body = body[:-3]
            maj7 = True
            figure = figure or "7"
        mark = ""
        if body and body[-1] in "o+h":
            mark = body[-1]
            body = body[:-1]
        roman = body
        upper = roman.isupper()
        degree = ["I", "II", "III", "IV", "V", "VI", "VII"].index(roman.upper()) + 1
        seventh = figure in FIGURES_SEVENTH
        self.inversion = FIGURES_SEVENTH[figure] if seventh else FIGURES_TRIAD[figure]
        if applied:
            target = RomanChord(applied, key)
            root = transpose(target.root, 4, 7)  # the dominant of the target
        else:
            root = self._degree_root(degree, upper, mark)
        if mark == "o":
            quality = "diminished_7th" if seventh else "diminished"
        elif mark == "h":
            quality = "half_diminished_7th"
        elif mark == "+":
            quality = "augmented"
        elif upper:
            quality = ("major_7th" if maj7 else "dominant_7th") if seventh else "major"
        else:
            quality = "minor_7th" if seventh else "minor"
        self.root = Pitch(root.step % 7 + 7, root.alter)  # octave 1, normalised
        self.quality = quality
        self.tones = [transpose(self.root, s, t) for s, t in CHORDS[quality]]
        self.applied = applied is not None
        self.degree = degree

    def _degree_root(self, degree, upper, mark):
        key = self.key
        if key.mode == "major":
            return scale_degree(key.tonic(1), SCALES["major"], degree)
        # Minor: natural minor, but V and vii° take the leading tone (harmonic minor).
        root = scale_degree(key.tonic(1), SCALES["natural_minor"], degree)
        if degree == 7 and not upper:
            root = transpose(root, 0, 1)
        return root

    def bass_tone(self):
        return self.tones[self.inversion]

    def label(self):
        return self.text.replace("o", "\u00b0").replace("h7", "\u00f87").replace("h", "\u00f8")


def key_pitch_classes(key):
    tonic = key.tonic(1)
    if key.mode == "major":
        scale = SCALES["major"]
        pcs = {transpose(tonic, s, t).pc for s, t in scale}
    else:
        pcs = {transpose(tonic, s, t).pc for s, t in SCALES["natural_minor"]}
        pcs |= {transpose(tonic, 6, 11).pc}  # the leading tone
    return pcs


def check_diatonic(chords, key):
    """Every chord that is not an applied dominant uses only tones of the key."""
    pcs = key_pitch_classes(key)
    for c in chords:
        if c.applied:
            continue
        for t in c.tones:
            if t.pc not in pcs:
                raise ValueError("%s in %s: %s is not in the key" % (c.text, key.name(), t.name()))


# ---------------------------------------------------------------------------------------------
# Voice leading

BASS_LOW, BASS_HIGH = 40, 62      # E2 .. D4
UPPER_LOW, UPPER_HIGH = 55, 79    # G3 .. G5 (soprano at least C4)


def _instances(tone, low, high):
    out = []
    for octave in range(-2, 4):
        p = Pitch(tone.letter + 7 * octave, tone.alter)
        if low <= p.midi <= high:
            out.append(p)
    return out


def upper_voicings(chord, bass):
    """Sets of three upper voices (ascending) for `chord` above `bass`."""
    tones = chord.tones
    roles = list(range(len(tones)))
    if len(tones) == 4:
        needed = [r for r in roles if r != chord.inversion]
        multisets = [needed]
        if chord.inversion == 0:
            multisets.append([0, 1, 3])  # fifth left out, root doubled
    else:
        multisets = []
        for combo in itertools.combinations_with_replacement(roles, 3):
            c = list(combo)
            if 1 not in c and chord.inversion != 1:
                continue  # the third must sound
            present = set(c) | {chord.inversion}
            if present != set(roles):
                continue  # complete triads only
            multisets.append(c)
    out = []
    for ms in multisets:
        choices = [_instances(tones[r], UPPER_LOW, UPPER_HIGH) for r in ms]
        for combo in itertools.product(*choices):
            pairs = sorted(zip(combo, ms), key=lambda pr: pr[0].midi)
            ps = [pr[0] for pr in pairs]
            mids = [p.midi for p in ps]
            if len(set(mids)) < 3:
                continue
            if mids[0] <= bass.midi:
                continue
            if mids[2] - mids[0] > 12:
                continue  # one hand
            if mids[2] < 60:
                continue
            out.append((tuple(ps), tuple(pr[1] for pr in pairs)))
    return out


def _parallel(a1, a2, b1, b2):
    """Voices a and b move from (a1, b1) to (a2, b2) in consecutive fifths or octaves."""
    if a1 == a2 and b1 == b2:
        return False
    i1 = abs(a1 - b1) % 12
    i2 = abs(a2 - b2) % 12
    # Consecutive perfect fifths or octaves, in similar or in contrary motion.
    return i1 == i2 and i1 in (0, 7) and a1 != a2 and b1 != b2


def _cost(prev, cur, prev_chord, chord, key, final):
    """Cost of moving from voicing `prev` to `cur` (each: (bass, upper pitches, upper roles)),
    None when a rule is broken."""
    pb, pu, pr = prev
    cb, cu, cr = cur
    voices_prev = [pb.midi] + [p.midi for p in pu]
    voices_cur = [cb.midi] + [p.midi for p in cu]
    for i in range(4):
        for j in range(i + 1, 4):
            if _parallel(voices_prev[i], voices_cur[i], voices_prev[j], voices_cur[j]):
                return None
    cost = sum(abs(a - b) for a, b in zip(voices_prev[1:], voices_cur[1:]))
    leap = abs(cb.midi - pb.midi)
    cost += 0.3 * leap + (6 if leap > 12 else 0)
    for a, b in zip(pu, cu):
        if a.step == b.step:
            if a.alter != b.alter:
                cost += 10  # a chromatic inflection in one voice
            continue
        low, high = (a, b) if a.midi < b.midi else (b, a)
        code = interval_between(low, high)
        if code is None or code in ("A4", "d5") or abs(b.midi - a.midi) > 9:
            return None  # augmented or diminished steps, tritones and big leaps are not sung
    leading = transpose(key.tonic(1), 6, 11).pc
    # The leading tone of a dominant chord resolves up to the tonic when the tonic chord follows.
    if prev_chord.degree == 5 and not prev_chord.applied and chord.degree in (1, 6):
        for k in range(3):
            if pu[k].pc == leading:
                if cu[k].midi - pu[k].midi != 1:
                    if k == 2:
                        return None
                    cost += 6  # inner voices may fall to the fifth (keyboard style), at a price
    # The third of an applied dominant is the leading tone of the chord it leads to.
    if prev_chord.applied:
        for k in range(3):
            if pr[k] == 1 and cu[k].midi - pu[k].midi != 1:
                if k == 2:
                    return None
                cost += 15
    # A chord seventh falls by step.
    if len(prev_chord.tones) == 4:
        for k in range(3):
            if pr[k] == 3:
                step = pu[k].midi - cu[k].midi
                if step not in (1, 2):
                    cost += 20
    # Hidden octaves and fifths in the outer voices with a leaping soprano.
    if (cb.midi - pb.midi) * (cu[2].midi - pu[2].midi) > 0:
        if abs(cu[2].midi - cb.midi) % 12 in (0, 7) and abs(cu[2].midi - pu[2].midi) > 2:
            cost += 8
    if final and chord.degree == 1 and cu[2].pc != key.tonic(1).pc:
        cost += 10  # a perfect cadence ends with the tonic on top
    return cost


def _static_cost(chord, voicing, key):
    bass, upper, roles = voicing
    cost = 0
    leading = transpose(key.tonic(1), 6, 11).pc
    count_leading = sum(1 for p in (bass,) + upper if p.pc == leading)
    if count_leading > 1:
        return None
    # Doubling: root preferred; a doubled third only in minor and diminished chords.
    doubled = [r for r in set(roles) if list(roles).count(r) + (1 if r == chord.inversion else 0) > 1]
    if len(chord.tones) == 3:
        if 1 in doubled and chord.quality == "major" and chord.degree not in (6,):
            cost += 6
        if 2 in doubled and chord.inversion != 2:
            cost += 2
    return cost


def voice_progression(chords, key):
    """The four voices of every chord: list of (bass, (alto?, tenor?, soprano)) pitches."""
    layers = []
    for chord in chords:
        tone = chord.bass_tone()
        layer = []
        for bass in _instances(tone, BASS_LOW, BASS_HIGH):
            for upper, roles in upper_voicings(chord, bass):
                v = (bass, upper, roles)
                sc = _static_cost(chord, v, key)
                if sc is not None:
                    # A bass in its middle register; above B3 only when it must.
                    sc += abs(bass.midi - 50) * 0.15 + (4 if bass.midi > 59 else 0)
                    layer.append((v, sc))
        if not layer:
            raise ValueError("no voicing for %s" % chord.text)
        layers.append(layer)
    # Shortest path.
    best = []
    first = []
    for v, sc in layers[0]:
        top = v[1][2].midi
        c = sc + abs(top - 72) * 0.5
        first.append((c, None))
    best.append(first)
    for i in range(1, len(layers)):
        row = []
        for v, sc in layers[i]:
            choice = (None, None)
            for j, (pv, _psc) in enumerate(layers[i - 1]):
                if best[i - 1][j][0] is None:
                    continue
                step = _cost(pv, v, chords[i - 1], chords[i], key, i == len(layers) - 1)
                if step is None:
                    continue
                total = best[i - 1][j][0] + step + sc
                if choice[0] is None or total < choice[0]:
                    choice = (total, j)
            row.append(choice)
        best.append(row)
    last = [(c, k) for k, (c, _j) in enumerate(best[-1]) if c is not None]
    if not last:
        raise ValueError("no voice leading for %s" % " ".join(c.text for c in chords))
    _c, k = min(last)
    path = []
    for i in range(len(layers) - 1, -1, -1):
        path.append(layers[i][k][0])
        k = best[i][k][1]
    path.reverse()
    return [(v[0], v[1]) for v in path]


def chord_token(pitches, d):
    ps = sorted(pitches, key=lambda p: p.midi)
    if len(ps) == 1:
        return ps[0].gmn() + dur_text(d)
    return "{" + ", ".join(p.gmn() + dur_text(d) for p in ps) + "}"


def grand_staff_gmn(columns, header_treble, header_bass, bar_after):
    """Two staves: `columns` is a list of (bass pitches, upper pitches, duration); a bar line is
    written in the upper voice after the columns whose index is in `bar_after`."""
    up, low = [], []
    for i, (bass, upper, d) in enumerate(columns):
        up.append(chord_token(upper, d) if upper else "_" + dur_text(d))
        low.append(chord_token(bass, d) if bass else "_" + dur_text(d))
        if i in bar_after:
            up.append("|")
    return ('{ [ \\staff<1> \\clef<"g2"> %s %s ], [ \\staff<2> \\clef<"f4"> %s %s ] }'
            % (header_treble, " ".join(up), header_bass, " ".join(low)))


def progression_rhythm(n):
    """Durations for n chords in 4/4: the final chord a whole bar on a downbeat, the others
    half notes (the first a whole bar when needed to keep the final on the downbeat)."""
    from fractions import Fraction as F
    durs = [F(1, 2)] * (n - 1) + [F(1)]
    if (n - 1) % 2 == 1:
        durs[0] = F(1)
    bars = set()
    t = F(0)
    for i, d in enumerate(durs[:-1]):
        t += d
        if t.denominator == 1:
            bars.add(i)
    return durs, bars


def progression_gmn(numerals, key, bpm):
    chords = [RomanChord(t, key) for t in numerals]
    check_diatonic(chords, key)
    voicing = voice_progression(chords, key)
    durs, bars = progression_rhythm(len(chords))
    columns = [([b], list(u), d) for (b, u), d in zip(voicing, durs)]
    kt = key.gmn_tags()
    treble = '%s \\meter<"4/4"> \\bpm<%d>' % (kt, bpm)
    bass = '\\key<%d> \\meter<"4/4">' % key.fifths
    return grand_staff_gmn(columns, treble, bass, bars), chords, voicing


def chord_gmn(pitches, d, header, arpeggiate_first=False):
    """One chord (single staff when every note is at or above G3, else on two staves)."""
    from fractions import Fraction as F
    ps = sorted(pitches, key=lambda p: p.midi)
    if ps[0].midi >= 55:
        tokens = []
        if arpeggiate_first:
            for p in ps:
                tokens.append(p.gmn() + "/4")
            pad = 4 - len(ps) % 4 if len(ps) % 4 else 0
            tokens += ["_/4"] * pad
            tokens.append("|")
        tokens.append(chord_token(ps, d))
        return '[ %s %s ]' % (header, " ".join(tokens))
    low = [p for p in ps if p.midi < 60]
    high = [p for p in ps if p.midi >= 60]
    columns = [(low, high, d)]
    return grand_staff_gmn(columns, header, '\\meter<"4/4">', set())
