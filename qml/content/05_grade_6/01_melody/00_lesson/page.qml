import Tonwick.Pages 1.0

LearningPage {
    title: "Modes and the Full Set of Intervals"
    text: "<p>A <b>mode</b> uses the notes of a major scale starting on another degree. <b>Dorian</b> (from D on the white keys) is minor with a major sixth; <b>Mixolydian</b> (from G) is major with a minor seventh.</p><p>All intervals within the octave are now in play: the <b>tritone</b> (6 semitones, the augmented 4th or diminished 5th) and the <b>minor</b> and <b>major 7ths</b>.</p>"
    examples: [
        { "caption": "D Dorian up and down", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> d1/8 e1/8 f1/8 g1/8 a1/8 b1/8 c2/8 d2/8 | c2/8 b1/8 a1/8 g1/8 f1/8 e1/8 d1/4 ]" },
        { "caption": "G Mixolydian up and down", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> g0/8 a0/8 b0/8 c1/8 d1/8 e1/8 f1/8 g1/8 | f1/8 e1/8 d1/8 c1/8 b0/8 a0/8 g0/4 ]" },
        { "caption": "Tritone, minor 7th, major 7th from C", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 f#1/4 c1/4 b&1/4 | c1/2 b1/2 ]" }
    ]
}
