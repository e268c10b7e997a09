import Tonwick.Pages 1.0

LearningPage {
    title: "The Dominant Seventh and the Plagal Cadence"
    text: "<p>Add a minor seventh to a major triad and you get the <b>dominant seventh</b> chord, V7: G – B – D – F in C major. It wants to resolve to I: B rises to C, F falls to E.</p><p>The <b>augmented</b> triad stacks two major thirds: C – E – G♯.</p><p>The <b>plagal</b> cadence, IV – I, is the “Amen” at the end of a hymn. The chords ii and vi join I, IV and V in progressions.</p>"
    examples: [
        { "caption": "G7 resolving to C", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\meter<\"4/4\"> \\bpm<80> {f1/1, g1/1, b1/1} | {e1/1, g1/1, c2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> g-1/1 c0/1 ] }" },
        { "caption": "Plagal cadence in F major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<-1> \\meter<\"4/4\"> \\bpm<80> {a1/1, c2/1, f2/1} | {a1/2, d2/2, f2/2} {b&1/2, d2/2, f2/2} | {a1/1, c2/1, f2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<-1> \\meter<\"4/4\"> f0/1 d0/2 b&-1/2 f0/1 ] }" },
        { "caption": "I – vi – IV – V in D major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<2> \\meter<\"4/4\"> \\bpm<80> {f#1/1, a1/1, d2/1} | {f#1/2, b1/2, d2/2} {g1/2, b1/2, d2/2} | {e1/1, a1/1, c#2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<2> \\meter<\"4/4\"> d0/1 b-1/2 g-1/2 a-1/1 ] }" }
    ]
}
