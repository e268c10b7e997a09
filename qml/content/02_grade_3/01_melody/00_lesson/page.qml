import Tonwick.Pages 1.0

LearningPage {
    title: "Major and Minor Scales"
    text: "<p>The <b>major scale</b> follows the pattern whole – whole – half – whole – whole – whole – half. The <b>natural minor</b> scale starts on the sixth note of a major scale: A minor uses the notes of C major from A to A.</p><p>New intervals: the <b>perfect 4th</b> (<i>do – fa</i>) and the <b>octave</b> (<i>do – do</i>). Played together, intervals have a colour: octaves and fifths sound open, thirds sweet.</p><p>To sight-sing, find <i>do</i> in the key chord, then sing by steps and skips in your head before you sing aloud.</p>"
    examples: [
        { "caption": "C major scale", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> c1/4 d1/4 e1/4 f1/4 | g1/4 a1/4 b1/4 c2/4 ]" },
        { "caption": "A natural minor scale", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> a0/4 b0/4 c1/4 d1/4 | e1/4 f1/4 g1/4 a1/4 ]" },
        { "caption": "A major 3rd, a perfect 5th and an octave, played together", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {c1/1, e1/1} | {c1/1, g1/1} | {c1/1, c2/1} ]" }
    ]
}
