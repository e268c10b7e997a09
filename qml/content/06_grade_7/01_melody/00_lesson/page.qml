import Tonwick.Pages 1.0

LearningPage {
    title: "Lydian, Phrygian and Pitch Memory"
    text: "<p><b>Lydian</b> is major with a raised fourth (F to F on the white keys); <b>Phrygian</b> is minor with a lowered second (E to E).</p><p>Pitch memory: keep a note in mind through other notes and compare. Sing it silently to yourself while the others sound.</p>"
    examples: [
        { "caption": "F Lydian", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> f1/8 g1/8 a1/8 b1/8 c2/8 d2/8 e2/8 f2/8 | e2/8 d2/8 c2/8 b1/8 a1/8 g1/8 f1/4 ]" },
        { "caption": "E Phrygian", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> e1/8 f1/8 g1/8 a1/8 b1/8 c2/8 d2/8 e2/8 | d2/8 c2/8 b1/8 a1/8 g1/8 f1/8 e1/4 ]" },
        { "caption": "Remember the first note", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> a1/4 c2/4 e1/4 f1/4 | a1/1 ]" }
    ]
}
