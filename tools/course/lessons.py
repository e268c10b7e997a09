"""The lesson that opens every subject of every grade: a title, a short text and examples."""

from fractions import Fraction as F

from . import rhythm as R
from .harmony import progression_gmn, chord_gmn, chord_token
from .melody_items import line_gmn, scale_pitches
from .music import Pitch, Key, chord_tones, close_voicing, transpose, dur_text, SCALES, scale_notes


def P(text):
    return Pitch.parse(text)


def rhythm_example(meter_text, bars, bpm=72, counting=True):
    """Percussive rhythm from a compact text: bars separated by '|', values q h w e s q. h. e. t
    (a triplet eighth), r for a quarter rest, hr for a half rest, er for an eighth rest."""
    values = {"w": F(1), "h.": F(3, 4), "h": F(1, 2), "q.": F(3, 8), "q": F(1, 4), "e.": F(3, 16),
              "e": F(1, 8), "s": F(1, 16), "t": F(1, 12), "qt": F(1, 6)}
    rests = {"r": F(1, 4), "hr": F(1, 2), "er": F(1, 8), "q.r": F(3, 8), "wr": F(1)}
    m = R.meter(meter_text)
    tokens = []
    for i, bar in enumerate(bars.split("|")):
        if i:
            tokens.append("|")
        total = F(0)
        for v in bar.split():
            if v in rests:
                tokens.append("_" + dur_text(rests[v]))
                total += rests[v]
            else:
                tokens.append("x" + dur_text(values[v]))
                total += values[v]
        assert total == m.length, (bars, bar, total)
    extra = " \\countIn" + (" \\countingOverlay" if counting else "")
    return "[ \\percussive %s \\bpm<%d>%s %s ]" % (m.gmn_tags(), bpm, extra, " ".join(tokens))


def notes_example(notes, meter_text="4/4", bpm=76, header="", solfege=False):
    """A tune from 'c1/4 d1/4 e1/2 | ...' text (checked against the meter)."""
    m = R.meter(meter_text)
    for bar in notes.split("|"):
        total = F(0)
        for tok in bar.split():
            dur = tok[tok.index("/"):] if "/" in tok else None
            assert dur, tok
            base = F(1, int(dur[1:].rstrip(".")))
            dots = dur.count(".")
            total += base * (2 - F(1, 2 ** dots))
        assert total == m.length, (notes, bar, total)
    extra = " \\solfegeOverlay" if solfege else ""
    return "[ %s %s \\bpm<%d>%s %s ]" % (header, m.gmn_tags(), bpm, extra, notes) if header else \
        "[ %s \\bpm<%d>%s %s ]" % (m.gmn_tags(), bpm, extra, notes)


def scale_example(tonic, name, both=False, bpm=96):
    ps = scale_pitches(P(tonic), name, both)
    unit = F(1, 8) if both else F(1, 4)
    durs = [unit] * (len(ps) - 1)
    durs.append(F(1) - sum(durs) % 1)
    return line_gmn(list(zip(ps, durs)), "4/4", bpm)


def chord_example(root, quality, inversion=0, arpeggio=True):
    ps = close_voicing(P(root), quality, inversion)
    return chord_gmn(ps, F(1), '\\meter<"4/4"> \\bpm<72>', arpeggiate_first=arpeggio)


def chords_in_row(items, bpm=60):
    """Several chords one after another: items are (root, quality, inversion)."""
    events = [(close_voicing(P(r), q, inv), F(1)) for r, q, inv in items]
    return line_gmn(events, "4/4", bpm)


def interval_example(low, code, harmonic=False):
    a = P(low)
    b = a.up(code)
    if harmonic:
        return line_gmn([([a, b], F(1))], "4/4", 60)
    return line_gmn([(a, F(1, 2)), (b, F(1, 2))], "4/4", 60)


def progression_example(numerals, fifths=0, mode="major", bpm=80):
    return progression_gmn(numerals, Key(fifths, mode), bpm)[0]


def ex(caption, gmn):
    return {"caption": caption, "gmn": gmn}


LESSONS = {}


def lesson(grade, subject, title, text, examples):
    LESSONS[(grade, subject)] = {"title": title, "text": text, "examples": examples}


# --- Grade 1 ---------------------------------------------------------------------------------

lesson(1, "Rhythm", "The Steady Beat",
       "<p>Under almost every piece of music there is a <b>beat</b>: a steady pulse you can tap your foot to. "
       "How fast it goes is the <b>tempo</b>.</p>"
       "<p>Notes last for a number of beats. A <b>quarter note</b> lasts one beat, a <b>half note</b> two, "
       "a <b>whole note</b> four. A <b>quarter rest</b> is one beat of silence.</p>"
       "<p>Beats come in groups called <b>bars</b> (measures). The time signature tells you how many: "
       "<b>2/4</b> has two quarter-note beats in a bar, <b>4/4</b> has four. Count them aloud: "
       "\u201c1 2 3 4\u201d.</p>",
       [ex("Four steady beats in every bar", rhythm_example("4/4", "q q q q | q q q q")),
        ex("Quarter, half and whole notes", rhythm_example("4/4", "q q h | h q q | w")),
        ex("A quarter rest: one beat of silence", rhythm_example("2/4", "q r | q q | h"))])

lesson(1, "Melody", "High and Low, Steps and Skips",
       "<p>Notes are <b>higher</b> or <b>lower</b> than each other. On the staff, higher notes sit higher.</p>"
       "<p>A tune moves in three ways: it <b>repeats</b> a note, it moves by <b>step</b> to the next note "
       "of the scale, or it <b>skips</b> over one or more notes.</p>"
       "<p>When you sing a note back, listen first, then match it exactly. The first three notes of the "
       "major scale are <i>do \u2013 re \u2013 mi</i>; many tunes end on <i>do</i>, the home note.</p>",
       [ex("Up by step, do re mi, and back down", notes_example("c1/4 d1/4 e1/2 | e1/4 d1/4 c1/2", solfege=True)),
        ex("Higher, then lower", notes_example("c1/2 g1/2 | g1/2 c1/2")),
        ex("Steps and a skip", notes_example("e1/4 d1/4 c1/4 e1/4 | d1/2 c1/2", solfege=True))])

lesson(1, "Harmony", "Major and Minor Chords",
       "<p>A <b>chord</b> is several notes sounding together. The simplest chord, the <b>triad</b>, stacks "
       "three notes a third apart: <i>do \u2013 mi \u2013 sol</i>.</p>"
       "<p>A <b>major</b> chord sounds bright and settled; a <b>minor</b> chord sounds darker. "
       "Only the middle note differs: in C major it is E, in C minor it is E\u266d.</p>",
       [ex("C major: C \u2013 E \u2013 G", chord_example("c1", "major")),
        ex("C minor: C \u2013 E\u266d \u2013 G", chord_example("c1", "minor")),
        ex("Major, then minor on the same root", chords_in_row([("f1", "major", 0), ("f1", "minor", 0)]))])

# --- Grade 2 ---------------------------------------------------------------------------------

lesson(2, "Rhythm", "Eighth Notes and Three Beats",
       "<p>Two <b>eighth notes</b> share one beat. Count them \u201c1 &amp; 2 &amp;\u201d: the number on the "
       "beat, \u201c&amp;\u201d halfway between.</p>"
       "<p>In <b>3/4</b> time every bar has three beats, strong \u2013 weak \u2013 weak, the feel of a waltz. "
       "A <b>dotted half note</b> lasts all three.</p>"
       "<p>To find the meter of a piece, listen for the strong first beat of each bar and count the beats "
       "up to the next one.</p>",
       [ex("Quarters and eighths in 2/4", rhythm_example("2/4", "q q | e e q | e e e e | h")),
        ex("Three beats in a bar", rhythm_example("3/4", "q q q | h q | e e q q | h.")),
        ex("Rests in 4/4", rhythm_example("4/4", "q q r q | e e e e hr | q q h"))])

lesson(2, "Melody", "Steps, Skips and the First Intervals",
       "<p>The distance between two notes is an <b>interval</b>, counted in letter names: C to D is a "
       "<b>2nd</b>, C to E a <b>3rd</b>, C to G a <b>5th</b>.</p>"
       "<p>A step is a 2nd; a skip is a 3rd. The <b>major 2nd</b> is a whole tone, the <b>major 3rd</b> two "
       "whole tones, the <b>perfect 5th</b> the open sound of <i>do \u2013 sol</i>.</p>"
       "<p>The first five notes of a scale, the <b>pentachord</b>, are a good first scale to sing: "
       "<i>do re mi fa sol</i>.</p>",
       [ex("Major 2nd, major 3rd, perfect 5th from C", line_gmn([(P("c1"), F(1, 4)), (P("d1"), F(1, 4)), (P("c1"), F(1, 4)),
                                                                   (P("e1"), F(1, 4)), (P("c1"), F(1, 2)), (P("g1"), F(1, 2))], "4/4", 72)),
        ex("The major pentachord up and down", notes_example("g1/4 a1/4 b1/4 c2/4 | d2/4 c2/4 b1/4 a1/4 | g1/1", header="\\key<1>", solfege=True)),
        ex("The minor pentachord", notes_example("a1/4 b1/4 c2/4 d2/4 | e2/4 d2/4 c2/4 b1/4 | a1/1", header='\\key<0> \\solfege<"minor">'))])

lesson(2, "Harmony", "The Third Makes the Difference",
       "<p>A triad has a <b>root</b> (the note it is built on), a <b>third</b> and a <b>fifth</b>.</p>"
       "<p>Major: a major third (4 semitones) with a minor third on top. Minor: a minor third (3 semitones) "
       "with a major third on top. Both have a perfect fifth from root to top.</p>"
       "<p>Sing chords note by note, up and back down, to feel the difference.</p>",
       [ex("G major: G \u2013 B \u2013 D", chord_example("g0", "major")),
        ex("G minor: G \u2013 B\u266d \u2013 D", chord_example("g0", "minor")),
        ex("D major, then D minor", chords_in_row([("d1", "major", 0), ("d1", "minor", 0)]))])

# --- Grade 3 ---------------------------------------------------------------------------------

lesson(3, "Rhythm", "Dotted Rhythms",
       "<p>A <b>dot</b> adds half the note's value: a dotted quarter lasts one and a half beats. It is "
       "usually followed by an eighth note, which falls on the \u201c&amp;\u201d of the next beat: "
       "\u201c1 (2) &amp;\u201d.</p>"
       "<p>When you read a rhythm, find the beats first and place every note on a beat or halfway "
       "between. Keep counting through rests.</p>",
       [ex("Dotted quarter and eighth", rhythm_example("4/4", "q. e q q | q. e h")),
        ex("In 3/4", rhythm_example("3/4", "q. e q | h q | q. e q | h.")),
        ex("Eighths and rests", rhythm_example("2/4", "e e q | q r | e e e e | h"))])

lesson(3, "Melody", "Major and Minor Scales",
       "<p>The <b>major scale</b> follows the pattern whole \u2013 whole \u2013 half \u2013 whole \u2013 whole \u2013 whole \u2013 half. "
       "The <b>natural minor</b> scale starts on the sixth note of a major scale: A minor uses the notes of "
       "C major from A to A.</p>"
       "<p>New intervals: the <b>perfect 4th</b> (<i>do \u2013 fa</i>) and the <b>octave</b> (<i>do \u2013 do</i>). "
       "Played together, intervals have a colour: octaves and fifths sound open, thirds sweet.</p>"
       "<p>To sight-sing, find <i>do</i> in the key chord, then sing by steps and skips in your head before "
       "you sing aloud.</p>",
       [ex("C major scale", scale_example("c1", "major")),
        ex("A natural minor scale", scale_example("a0", "natural_minor")),
        ex("A major 3rd, a perfect 5th and an octave, played together",
           line_gmn([([P("c1"), P("e1")], F(1)), ([P("c1"), P("g1")], F(1)), ([P("c1"), P("c2")], F(1))], "4/4", 60))])

lesson(3, "Harmony", "The Diminished Triad",
       "<p>Stack two <b>minor thirds</b> and you get a <b>diminished</b> triad: B \u2013 D \u2013 F. Its fifth is "
       "a semitone smaller than perfect, which makes it tense and restless.</p>"
       "<p>In a major key the triads on the scale are: I major, ii minor, iii minor, IV major, V major, "
       "vi minor and vii\u00b0 diminished.</p>",
       [ex("B diminished: B \u2013 D \u2013 F", chord_example("b0", "diminished")),
        ex("The triads of C major", line_gmn([(close_voicing(P(r), q), F(1, 2)) for r, q in
                                             [("c1", "major"), ("d1", "minor"), ("e1", "minor"), ("f1", "major"),
                                              ("g1", "major"), ("a1", "minor"), ("b1", "diminished"), ("c2", "major")]], "4/4", 80)),
        ex("Major, minor, diminished", chords_in_row([("e1", "major", 0), ("e1", "minor", 0), ("e1", "diminished", 0)]))])

# --- Grade 4 ---------------------------------------------------------------------------------

lesson(4, "Rhythm", "Sixteenths and Compound Time",
       "<p>Four <b>sixteenth notes</b> fill one beat: count \u201c1 e &amp; a\u201d. An eighth and two sixteenths "
       "is \u201c1 &amp; a\u201d; two sixteenths and an eighth is \u201c1 e &amp;\u201d.</p>"
       "<p>In <b>6/8</b> time there are two beats per bar, each a dotted quarter divided into three "
       "eighths: \u201c1 trip let 2 trip let\u201d. That is <b>compound</b> time; 2/4, 3/4 and 4/4 are "
       "<b>simple</b> time, where the beat divides in two.</p>",
       [ex("Sixteenth-note groups", rhythm_example("2/4", "s s s s e s s | s s e q | e e e e | h")),
        ex("Off-beat eighths", rhythm_example("4/4", "q er e q er e | e e q h")),
        ex("Two beats in 6/8", rhythm_example("6/8", "q. q. | q e q e | e e e q. | h.", bpm=90))])

lesson(4, "Melody", "Harmonic Minor and Small Intervals",
       "<p>The <b>harmonic minor</b> scale raises the seventh note of the natural minor, so that it leads up "
       "to the tonic like the major scale does. Between its sixth and seventh notes lies a step and a half.</p>"
       "<p>Intervals come in sizes: the <b>minor 2nd</b> (a semitone) and <b>minor 3rd</b> (three semitones) "
       "are one semitone smaller than the major ones.</p>",
       [ex("A harmonic minor: G\u266f is the raised seventh", scale_example("a0", "harmonic_minor")),
        ex("Minor 2nd and major 2nd", line_gmn([(P("e1"), F(1, 4)), (P("f1"), F(1, 4)), (P("e1"), F(1, 4)), (P("f#1"), F(1, 4))], "4/4", 72)),
        ex("Minor 3rd and major 3rd", line_gmn([(P("a0"), F(1, 4)), (P("c1"), F(1, 4)), (P("a0"), F(1, 4)), (P("c#1"), F(1, 4))], "4/4", 72))])

lesson(4, "Harmony", "Primary Chords, Inversions and Cadences",
       "<p>The three <b>primary chords</b> of a key are I (tonic), IV (subdominant) and V (dominant). "
       "Together they contain every note of the scale.</p>"
       "<p>A chord is <b>inverted</b> when a note other than the root is in the bass: the third gives "
       "<b>first inversion</b> (I6), the fifth <b>second inversion</b> (I64).</p>"
       "<p>A <b>cadence</b> ends a phrase. <b>Perfect</b>: V \u2013 I, the music comes home. "
       "<b>Imperfect</b>: the phrase stops on V and waits.</p>",
       [ex("I \u2013 IV \u2013 V \u2013 I in C major (perfect cadence)", progression_example(["I", "IV", "V", "I"])),
        ex("I \u2013 IV \u2013 I \u2013 V in G major (imperfect cadence)", progression_example(["I", "IV", "I", "V"], 1)),
        ex("C major in root position, first and second inversion",
           chords_in_row([("c1", "major", 0), ("c1", "major", 1), ("c1", "major", 2)]))])

# --- Grade 5 ---------------------------------------------------------------------------------

lesson(5, "Rhythm", "Syncopation",
       "<p><b>Syncopation</b> puts the accent where you do not expect it: on the \u201c&amp;\u201d between beats, "
       "held across the next beat. The pattern eighth \u2013 quarter \u2013 eighth is the classic example: "
       "\u201c1 &amp; (2) &amp;\u201d.</p>"
       "<p>The <b>dotted eighth and sixteenth</b> makes a jumpy, dotted rhythm inside one beat: "
       "\u201c1 (e &amp;) a\u201d.</p>"
       "<p>6/8 and 3/4 both hold six eighth notes, but 6/8 groups them 3 + 3 (two beats) and 3/4 groups "
       "them 2 + 2 + 2 (three beats).</p>",
       [ex("Eighth \u2013 quarter \u2013 eighth", rhythm_example("4/4", "e q e q q | e q e h")),
        ex("Dotted eighth and sixteenth", rhythm_example("2/4", "e. s e. s | q q | e. s e e | h")),
        ex("Six eighths grouped 3 + 3: two beats in 6/8", rhythm_example("6/8", "e e e e e e | q. q.", bpm=96))])

lesson(5, "Melody", "Melodic Minor, Sixths and Falling Intervals",
       "<p>The <b>melodic minor</b> scale raises its sixth and seventh on the way up, for a smooth climb to "
       "the tonic, and uses the natural minor on the way down.</p>"
       "<p>The <b>major 6th</b> (9 semitones) and <b>minor 6th</b> (8) are wide, singing intervals. From now "
       "on intervals are also played downwards: hear both notes, then measure the distance.</p>",
       [ex("D melodic minor up and down", scale_example("d1", "melodic_minor", True)),
        ex("Major 6th and minor 6th from C", line_gmn([(P("c1"), F(1, 4)), (P("a1"), F(1, 4)), (P("c1"), F(1, 4)), (P("a&1"), F(1, 4))], "4/4", 72)),
        ex("A perfect 5th and a major 3rd downwards", line_gmn([(P("g1"), F(1, 4)), (P("c1"), F(1, 4)), (P("e1"), F(1, 4)), (P("c1"), F(1, 4))], "4/4", 72))])

lesson(5, "Harmony", "The Dominant Seventh and the Plagal Cadence",
       "<p>Add a minor seventh to a major triad and you get the <b>dominant seventh</b> chord, V7: "
       "G \u2013 B \u2013 D \u2013 F in C major. It wants to resolve to I: B rises to C, F falls to E.</p>"
       "<p>The <b>augmented</b> triad stacks two major thirds: C \u2013 E \u2013 G\u266f.</p>"
       "<p>The <b>plagal</b> cadence, IV \u2013 I, is the \u201cAmen\u201d at the end of a hymn. "
       "The chords ii and vi join I, IV and V in progressions.</p>",
       [ex("G7 resolving to C", progression_example(["V7", "I"])),
        ex("Plagal cadence in F major", progression_example(["I", "vi", "IV", "I"], -1)),
        ex("I \u2013 vi \u2013 IV \u2013 V in D major", progression_example(["I", "vi", "IV", "V"], 2))])

# --- Grade 6 ---------------------------------------------------------------------------------

lesson(6, "Rhythm", "Compound Meters and Triplets",
       "<p>Compound meters have dotted-quarter beats divided in three: <b>6/8</b> has two beats, "
       "<b>9/8</b> three and <b>12/8</b> four. Count \u201c1 trip let\u201d on every beat.</p>"
       "<p>A <b>triplet</b> borrows the three-way division in simple time: three triplet eighths fill one "
       "quarter-note beat, \u201c1 trip let\u201d.</p>"
       "<p>Tap the beat of compound music on the dotted quarters, not on every eighth.</p>",
       [ex("9/8: three beats, each in three", rhythm_example("9/8", "q. e e e q e | q e q. q. | h. q.", bpm=108)),
        ex("12/8 with a dotted rhythm", rhythm_example("12/8", "q e q e q. q. | e. s e q e h.", bpm=96)),
        ex("Triplets in 2/4", rhythm_example("2/4", "t t t q | e e t t t | q q | h"))])

lesson(6, "Melody", "Modes and the Full Set of Intervals",
       "<p>A <b>mode</b> uses the notes of a major scale starting on another degree. <b>Dorian</b> (from D on "
       "the white keys) is minor with a major sixth; <b>Mixolydian</b> (from G) is major with a minor "
       "seventh.</p>"
       "<p>All intervals within the octave are now in play: the <b>tritone</b> (6 semitones, the augmented "
       "4th or diminished 5th) and the <b>minor</b> and <b>major 7ths</b>.</p>",
       [ex("D Dorian up and down", scale_example("d1", "dorian", True)),
        ex("G Mixolydian up and down", scale_example("g0", "mixolydian", True)),
        ex("Tritone, minor 7th, major 7th from C", line_gmn([(P("c1"), F(1, 4)), (P("f#1"), F(1, 4)), (P("c1"), F(1, 4)), (P("b&1"), F(1, 4)),
                                                              (P("c1"), F(1, 2)), (P("b1"), F(1, 2))], "4/4", 72))])

lesson(6, "Harmony", "Harmony in Minor Keys",
       "<p>In a minor key the chords are i, ii\u00b0, III, iv, V, VI and VII (or vii\u00b0). The dominant V is "
       "major because the seventh degree is raised (harmonic minor); VII, on the unraised seventh, leads to "
       "III.</p>"
       "<p>The dominant seventh has three inversions: V65 (third in the bass), V43 (fifth) and V42 "
       "(seventh).</p>",
       [ex("i \u2013 iv \u2013 V \u2013 i in A minor", progression_example(["i", "iv", "V", "i"], 0, "minor")),
        ex("i \u2013 VII \u2013 VI \u2013 V in E minor", progression_example(["i", "VII", "VI", "V"], 1, "minor")),
        ex("G7 in root position and its three inversions",
           chords_in_row([("g0", "dominant_7th", 0), ("g0", "dominant_7th", 1), ("g0", "dominant_7th", 2), ("g0", "dominant_7th", 3)]))])

# --- Grade 7 ---------------------------------------------------------------------------------

lesson(7, "Rhythm", "Syncopation, Triplets and Dotted Rhythms at Speed",
       "<p>Now the rhythms mix: syncopations inside and across beats, sixteenth-note syncopation "
       "(sixteenth \u2013 eighth \u2013 sixteenth), triplets next to duplets and dotted figures.</p>"
       "<p>Keep the beat in your body and hear each figure as a whole shape rather than note by note.</p>",
       [ex("Sixteenth syncopation", rhythm_example("2/4", "s e s q | s e s s e s | e q e | h")),
        ex("Triplets against eighths", rhythm_example("3/4", "t t t e e q | e. s t t t q | h.")),
        ex("Syncopation in 4/4", rhythm_example("4/4", "q h q | e q e q q | w"))])

lesson(7, "Melody", "Lydian, Phrygian and Pitch Memory",
       "<p><b>Lydian</b> is major with a raised fourth (F to F on the white keys); <b>Phrygian</b> is minor "
       "with a lowered second (E to E).</p>"
       "<p>Pitch memory: keep a note in mind through other notes and compare. Sing it silently to "
       "yourself while the others sound.</p>",
       [ex("F Lydian", scale_example("f1", "lydian", True)),
        ex("E Phrygian", scale_example("e1", "phrygian", True)),
        ex("Remember the first note", line_gmn([(P("a1"), F(1, 4)), (P("c2"), F(1, 4)), (P("e1"), F(1, 4)), (P("f1"), F(1, 4)), (P("a1"), F(1))], "4/4", 72))])

lesson(7, "Harmony", "Seventh Chords and the Interrupted Cadence",
       "<p>Four seventh chords are common: <b>dominant 7th</b> (major triad, minor 7th), <b>major 7th</b> "
       "(major triad, major 7th), <b>minor 7th</b> (minor triad, minor 7th) and <b>half-diminished 7th</b> "
       "(diminished triad, minor 7th).</p>"
       "<p>The <b>interrupted</b> (deceptive) cadence goes from V to vi instead of I: the ear expects home "
       "and gets a surprise. The <b>cadential 6/4</b>, I64 \u2013 V, decorates the dominant before the end.</p>",
       [ex("Cmaj7, Cm7, C7 and C\u00f87", chords_in_row([("c1", "major_7th", 0), ("c1", "minor_7th", 0), ("c1", "dominant_7th", 0),
                                                       ("c1", "half_diminished_7th", 0)])),
        ex("Interrupted cadence in C major", progression_example(["I", "IV", "V", "vi"])),
        ex("I \u2013 IV \u2013 I64 \u2013 V7 \u2013 I in B\u266d major", progression_example(["I", "IV", "I64", "V7", "I"], -2))])

# --- Grade 8 ---------------------------------------------------------------------------------

lesson(8, "Rhythm", "Irregular Meters",
       "<p>In <b>5/8</b> and <b>7/8</b> the eighths group in twos and threes: 5/8 is 3 + 2 or 2 + 3, 7/8 is "
       "2 + 2 + 3 or 3 + 2 + 2. The beats are unequal: long and short.</p>"
       "<p>Count the groups: \u201c1 2 3 1 2\u201d for 3 + 2, and tap on the first eighth of each group.</p>",
       [ex("5/8 as 3 + 2", rhythm_example("5/8(3+2)", "q. q | e e e e e | q e q | q. q", bpm=112)),
        ex("7/8 as 2 + 2 + 3", rhythm_example("7/8(2+2+3)", "q q q. | e e q e e e | q q q e | q q q.", bpm=112)),
        ex("7/8 as 3 + 2 + 2", rhythm_example("7/8(3+2+2)", "q. q q | e e e e e q | q. q q", bpm=112))])

lesson(8, "Melody", "Chromatic Notes and Locrian",
       "<p>A <b>chromatic</b> note lies outside the key. The most common is the chromatic <b>lower neighbour</b>: "
       "G \u2013 F\u266f \u2013 G in C major, the F\u266f pulling up to G like a leading tone.</p>"
       "<p><b>Locrian</b> (B to B on the white keys) has a minor second and a diminished fifth above its "
       "tonic; it is the rarest of the modes.</p>",
       [ex("A chromatic lower neighbour", notes_example("e1/4 g1/4 f#1/4 g1/4 | a1/4 g1/4 e1/4 d1/4 | c1/1")),
        ex("B Locrian", scale_example("b0", "locrian", True)),
        ex("E Phrygian: the white keys from E to E",
           line_gmn(list(zip(scale_pitches(P("e1"), "phrygian"), [F(1, 4)] * 7 + [F(1, 4)])), "4/4", 96))])

lesson(8, "Harmony", "Diminished Sevenths and Jazz Progressions",
       "<p>The <b>diminished 7th</b> chord stacks three minor thirds: B \u2013 D \u2013 F \u2013 A\u266d. In minor keys "
       "it is vii\u00b07 and resolves to i.</p>"
       "<p>In jazz, every chord tends to carry its seventh: the <b>ii7 \u2013 V7 \u2013 Imaj7</b> progression is "
       "the backbone of standards. Chains of roots a fifth apart make the <b>circle of fifths</b>.</p>"
       "<p>The <b>Phrygian half cadence</b>, iv6 \u2013 V in minor, lets the bass fall a semitone onto the dominant.</p>",
       [ex("ii7 \u2013 V7 \u2013 Imaj7 in F major", progression_example(["ii7", "V7", "Imaj7"], -1)),
        ex("The circle of fifths in C major", progression_example(["I", "IV", "viio", "iii", "vi", "ii", "V", "I"])),
        ex("Phrygian half cadence in D minor", progression_example(["i", "iv6", "V"], -1, "minor"))])

# --- Grade 9 ---------------------------------------------------------------------------------

lesson(9, "Rhythm", "Changing Meters and Mixed Rhythms",
       "<p>Some music changes meter from bar to bar. Keep the smallest value (usually the eighth) steady "
       "and regroup the beats at every new time signature.</p>"
       "<p><b>Quarter-note triplets</b> spread three notes evenly over two beats: feel them against the "
       "beat, not on it.</p>",
       [ex("Quarter-note triplets", rhythm_example("4/4", "qt qt qt q q | q q h | qt qt qt h | w")),
        ex("12/8 with sixteenths", rhythm_example("12/8", "q. e e e s s e e q e | h. h.", bpm=96)),
        ex("7/8 as 2 + 2 + 3, fast", rhythm_example("7/8(2+2+3)", "e e q q e | q e e q. | q q q.", bpm=132))])

lesson(9, "Melody", "Modulation, Compound Intervals and Other Scales",
       "<p>A melody <b>modulates</b> when it moves to a new key. The most common move is to the key of the "
       "dominant: a raised fourth (F\u266f in C major) becomes the new leading tone and leads to the new "
       "tonic, G.</p>"
       "<p><b>Compound intervals</b> are larger than an octave: a 9th is an octave plus a 2nd, a 10th an "
       "octave plus a 3rd.</p>"
       "<p>Beyond major and minor: the <b>pentatonic</b> scales (five notes, no semitones), the <b>blues</b> "
       "scale (minor pentatonic with a flattened fifth) and the <b>whole-tone</b> scale (six whole tones).</p>",
       [ex("A melody that moves to the dominant", notes_example("c1/4 e1/4 g1/4 c2/4 | b1/4 d2/4 a1/4 f#1/4 | g1/1")),
        ex("Major 9th and major 10th from C", line_gmn([(P("c1"), F(1, 4)), (P("d2"), F(1, 4)), (P("c1"), F(1, 4)), (P("e2"), F(1, 4))], "4/4", 72)),
        ex("A blues scale", scale_example("a0", "blues", True))])

lesson(9, "Harmony", "Secondary Dominants",
       "<p>A <b>secondary dominant</b> is the dominant of a chord other than I: V7/V in C major is D7, which "
       "leads to G as if G were a tonic. Its third (F\u266f) is the leading tone of the chord it announces.</p>"
       "<p>Secondary dominants bring notes from outside the key for a moment and strengthen the arrival "
       "on the next chord; they are the first step towards modulation.</p>",
       [ex("I \u2013 V7/V \u2013 V \u2013 I in C major", progression_example(["I", "V7/V", "V", "I"])),
        ex("I \u2013 V7/IV \u2013 IV \u2013 V \u2013 I in G major", progression_example(["I", "V7/IV", "IV", "V", "I"], 1)),
        ex("I \u2013 V7/vi \u2013 vi \u2013 V \u2013 I in F major", progression_example(["I", "V7/vi", "vi", "V", "I"], -1))])
