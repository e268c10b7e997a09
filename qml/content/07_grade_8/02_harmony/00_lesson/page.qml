import Tonwick.Pages 1.0

LearningPage {
    title: "Diminished Sevenths and Jazz Progressions"
    text: "<p>The <b>diminished 7th</b> chord stacks three minor thirds: B – D – F – A♭. In minor keys it is vii°7 and resolves to i.</p><p>In jazz, every chord tends to carry its seventh: the <b>ii7 – V7 – Imaj7</b> progression is the backbone of standards. Chains of roots a fifth apart make the <b>circle of fifths</b>.</p><p>The <b>Phrygian half cadence</b>, iv6 – V in minor, lets the bass fall a semitone onto the dominant.</p>"
    examples: [
        { "caption": "ii7 – V7 – Imaj7 in F major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<-1> \\meter<\"4/4\"> \\bpm<80> {b&1/2, d2/2, f2/2} {b&1/2, c2/2, e2/2} | {a1/1, e2/1, f2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<-1> \\meter<\"4/4\"> g-1/2 c0/2 f0/1 ] }" },
        { "caption": "The circle of fifths in C major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\meter<\"4/4\"> \\bpm<80> {e1/1, g1/1, c2/1} | {f1/2, a1/2, c2/2} {d1/2, f1/2, d2/2} | {b0/2, e1/2, g1/2} {c1/2, e1/2, a1/2} | {d1/2, f1/2, a1/2} {d1/2, g1/2, b1/2} | {e1/1, g1/1, c2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> c0/1 f0/2 b-1/2 e0/2 a-1/2 d0/2 g0/2 c0/1 ] }" },
        { "caption": "Phrygian half cadence in D minor", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<-1> \\solfege<\"minor\"> \\meter<\"4/4\"> \\bpm<80> {f1/2, a1/2, d2/2} {d1/2, g1/2, d2/2} | {e1/1, a1/1, c#2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<-1> \\meter<\"4/4\"> d0/2 b&-1/2 a-1/1 ] }" }
    ]
}
