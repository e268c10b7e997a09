import Tonwick.Pages 1.0

LearningPage {
    title: "Modulation, Compound Intervals and Other Scales"
    text: "<p>A melody <b>modulates</b> when it moves to a new key. The most common move is to the key of the dominant: a raised fourth (F♯ in C major) becomes the new leading tone and leads to the new tonic, G.</p><p><b>Compound intervals</b> are larger than an octave: a 9th is an octave plus a 2nd, a 10th an octave plus a 3rd.</p><p>Beyond major and minor: the <b>pentatonic</b> scales (five notes, no semitones), the <b>blues</b> scale (minor pentatonic with a flattened fifth) and the <b>whole-tone</b> scale (six whole tones).</p>"
    examples: [
        { "caption": "A melody that moves to the dominant", "gmn": "[ \\meter<\"4/4\"> \\bpm<76> c1/4 e1/4 g1/4 c2/4 | b1/4 d2/4 a1/4 f#1/4 | g1/1 ]" },
        { "caption": "Major 9th and major 10th from C", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 d2/4 c1/4 e2/4 ]" },
        { "caption": "A blues scale", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> a0/8 c1/8 d1/8 e&1/8 e1/8 g1/8 a1/8 g1/8 | e1/8 e&1/8 d1/8 c1/8 a0/2 ]" }
    ]
}
