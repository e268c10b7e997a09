import Tonwick.Pages 1.0

LearningPage {
    title: "Harmony in Minor Keys"
    text: "<p>In a minor key the chords are i, ii°, III, iv, V, VI and VII (or vii°). The dominant V is major because the seventh degree is raised (harmonic minor); VII, on the unraised seventh, leads to III.</p><p>The dominant seventh has three inversions: V65 (third in the bass), V43 (fifth) and V42 (seventh).</p>"
    examples: [
        { "caption": "i – iv – V – i in A minor", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<0> \\solfege<\"minor\"> \\meter<\"4/4\"> \\bpm<80> {c1/1, e1/1, a1/1} | {d1/2, f1/2, a1/2} {b0/2, e1/2, g#1/2} | {c1/1, e1/1, a1/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<0> \\meter<\"4/4\"> a-1/1 d0/2 e0/2 a0/1 ] }" },
        { "caption": "i – VII – VI – V in E minor", "gmn": "{ [ \\staff<1> \\clef<\"g2\"> \\key<1> \\solfege<\"minor\"> \\meter<\"4/4\"> \\bpm<80> {b0/1, e1/1, g1/1} | {d1/2, f#1/2, a1/2} {e1/2, g1/2, e2/2} | {f#1/1, b1/1, d#2/1} ], [ \\staff<2> \\clef<\"f4\"> \\key<1> \\meter<\"4/4\"> e0/1 d0/2 c0/2 b-1/1 ] }" },
        { "caption": "G7 in root position and its three inversions", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {g0/1, b0/1, d1/1, f1/1} | {b0/1, d1/1, f1/1, g1/1} | {d1/1, f1/1, g1/1, b1/1} | {f1/1, g1/1, b1/1, d2/1} ]" }
    ]
}
