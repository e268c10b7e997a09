import Tonwick.Pages 1.0

LearningPage {
    title: "Secondary Dominants"
    text: "<p>A <b>secondary dominant</b> is the dominant of a chord other than I: V7/V in C major is D7, which leads to G as if G were a tonic. Its third (F♯) is the leading tone of the chord it announces.</p><p>Secondary dominants bring notes from outside the key for a moment and strengthen the arrival on the next chord; they are the first step towards modulation.</p>"
    examples: [
        { "caption": "I – V7/V – V – I in C major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\meter<\"4/4\"> \\bpm<80> {e1/1, g1/1, c2/1} | {d1/2, f#1/2, c2/2} {d1/2, g1/2, b1/2} | {e1/1, g1/1, c2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> c0/1 d0/2 g0/2 c0/1 ] }" },
        { "caption": "I – V7/IV – IV – V – I in G major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<1> \\meter<\"4/4\"> \\bpm<80> {b0/2, d1/2, g1/2} {b0/2, f1/2, g1/2} | {c1/2, e1/2, g1/2} {a0/2, d1/2, f#1/2} | {b0/1, d1/1, g1/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<1> \\meter<\"4/4\"> g-1/2 g-1/2 c0/2 d0/2 g0/1 ] }" },
        { "caption": "I – V7/vi – vi – V – I in F major", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<-1> \\meter<\"4/4\"> \\bpm<80> {f1/2, a1/2, c2/2} {g1/2, a1/2, c#2/2} | {f1/2, a1/2, d2/2} {g1/2, c2/2, e2/2} | {a1/1, c2/1, f2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<-1> \\meter<\"4/4\"> f-1/2 a-1/2 d0/2 c0/2 f0/1 ] }" }
    ]
}
