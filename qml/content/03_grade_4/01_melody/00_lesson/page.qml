import Tonwick.Pages 1.0

LearningPage {
    title: "Harmonic Minor and Small Intervals"
    text: "<p>The <b>harmonic minor</b> scale raises the seventh note of the natural minor, so that it leads up to the tonic like the major scale does. Between its sixth and seventh notes lies a step and a half.</p><p>Intervals come in sizes: the <b>minor 2nd</b> (a semitone) and <b>minor 3rd</b> (three semitones) are one semitone smaller than the major ones.</p>"
    examples: [
        { "caption": "A harmonic minor: G♯ is the raised seventh", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> a0/4 b0/4 c1/4 d1/4 | e1/4 f1/4 g#1/4 a1/4 ]" },
        { "caption": "Minor 2nd and major 2nd", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> e1/4 f1/4 e1/4 f#1/4 ]" },
        { "caption": "Minor 3rd and major 3rd", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> a0/4 c1/4 a0/4 c#1/4 ]" }
    ]
}
