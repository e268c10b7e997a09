import Tonwick.Pages 1.0

LearningPage {
    title: "Major and Minor Chords"
    text: "<p>A <b>chord</b> is several notes sounding together. The simplest chord, the <b>triad</b>, stacks three notes a third apart: <i>do – mi – sol</i>.</p><p>A <b>major</b> chord sounds bright and settled; a <b>minor</b> chord sounds darker. Only the middle note differs: in C major it is E, in C minor it is E♭.</p>"
    examples: [
        { "caption": "C major: C – E – G", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 e1/4 g1/4 _/4 | {c1/1, e1/1, g1/1} ]" },
        { "caption": "C minor: C – E♭ – G", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 e&1/4 g1/4 _/4 | {c1/1, e&1/1, g1/1} ]" },
        { "caption": "Major, then minor on the same root", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {f1/1, a1/1, c2/1} | {f1/1, a&1/1, c2/1} ]" }
    ]
}
