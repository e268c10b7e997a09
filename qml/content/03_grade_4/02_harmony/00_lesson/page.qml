import Tonwick.Pages 1.0

LearningPage {
    title: "Primary Chords, Inversions and Cadences"
    text: "<p>The three <b>primary chords</b> of a key are I (tonic), IV (subdominant) and V (dominant). Together they contain every note of the scale.</p><p>A chord is <b>inverted</b> when a note other than the root is in the bass: the third gives <b>first inversion</b> (I6), the fifth <b>second inversion</b> (I64).</p><p>A <b>cadence</b> ends a phrase. <b>Perfect</b>: V – I, the music comes home. <b>Imperfect</b>: the phrase stops on V and waits.</p>"
    examples: [
        { "caption": "I – IV – V – I in C major (perfect cadence)", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\meter<\"4/4\"> \\bpm<80> {e1/1, g1/1, c2/1} | {f1/2, a1/2, c2/2} {d1/2, g1/2, b1/2} | {e1/1, g1/1, c2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> c0/1 f0/2 g0/2 c0/1 ] }" },
        { "caption": "I – IV – I – V in G major (imperfect cadence)", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<1> \\meter<\"4/4\"> \\bpm<80> {d1/1, g1/1, b1/1} | {e1/2, g1/2, c2/2} {d1/2, g1/2, b1/2} | {d1/1, f#1/1, a1/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<1> \\meter<\"4/4\"> g-1/1 c0/2 g0/2 d0/1 ] }" },
        { "caption": "C major in root position, first and second inversion", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {c1/1, e1/1, g1/1} | {e1/1, g1/1, c2/1} | {g1/1, c2/1, e2/1} ]" }
    ]
}
