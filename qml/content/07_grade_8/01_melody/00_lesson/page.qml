import Tonwick.Pages 1.0

LearningPage {
    title: "Chromatic Notes and Locrian"
    text: "<p>A <b>chromatic</b> note lies outside the key. The most common is the chromatic <b>lower neighbour</b>: G – F♯ – G in C major, the F♯ pulling up to G like a leading tone.</p><p><b>Locrian</b> (B to B on the white keys) has a minor second and a diminished fifth above its tonic; it is the rarest of the modes.</p>"
    examples: [
        { "caption": "A chromatic lower neighbour", "gmn": "[ \\meter<\"4/4\"> \\bpm<76> e1/4 g1/4 f#1/4 g1/4 | a1/4 g1/4 e1/4 d1/4 | c1/1 ]" },
        { "caption": "B Locrian", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> b0/8 c1/8 d1/8 e1/8 f1/8 g1/8 a1/8 b1/8 | a1/8 g1/8 f1/8 e1/8 d1/8 c1/8 b0/4 ]" },
        { "caption": "E Phrygian: the white keys from E to E", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> e1/4 f1/4 g1/4 a1/4 | b1/4 c2/4 d2/4 e2/4 ]" }
    ]
}
