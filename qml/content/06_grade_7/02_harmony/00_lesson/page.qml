import Tonwick.Pages 1.0

LearningPage {
    title: "Seventh Chords and the Interrupted Cadence"
    text: "<p>Four seventh chords are common: <b>dominant 7th</b> (major triad, minor 7th), <b>major 7th</b> (major triad, major 7th), <b>minor 7th</b> (minor triad, minor 7th) and <b>half-diminished 7th</b> (diminished triad, minor 7th).</p><p>The <b>interrupted</b> (deceptive) cadence goes from V to vi instead of I: the ear expects home and gets a surprise. The <b>cadential 6/4</b>, I64 – V, decorates the dominant before the end.</p>"
    examples: [
        { "caption": "Cmaj7, Cm7, C7 and Cø7", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {c1/1, e1/1, g1/1, b1/1} | {c1/1, e&1/1, g1/1, b&1/1} | {c1/1, e1/1, g1/1, b&1/1} | {c1/1, e&1/1, g&1/1, b&1/1} ]" },
        { "caption": "Interrupted cadence in C major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\meter<\"4/4\"> \\bpm<80> {e1/1, g1/1, c2/1} | {f1/2, a1/2, c2/2} {d1/2, g1/2, b1/2} | {c1/1, e1/1, c2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> c0/1 f0/2 g0/2 a0/1 ] }" },
        { "caption": "I – IV – I64 – V7 – I in B♭ major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<-2> \\meter<\"4/4\"> \\bpm<80> {d1/2, f1/2, b&1/2} {e&1/2, g1/2, b&1/2} | {d1/2, f1/2, b&1/2} {e&1/2, f1/2, a1/2} | {d1/1, f1/1, b&1/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<-2> \\meter<\"4/4\"> b&-1/2 e&0/2 f0/2 f0/2 b&-1/1 ] }" }
    ]
}
