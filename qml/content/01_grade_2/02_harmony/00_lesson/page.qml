import Tonwick.Pages 1.0

LearningPage {
    title: "The Third Makes the Difference"
    text: "<p>A triad has a <b>root</b> (the note it is built on), a <b>third</b> and a <b>fifth</b>.</p><p>Major: a major third (4 semitones) with a minor third on top. Minor: a minor third (3 semitones) with a major third on top. Both have a perfect fifth from root to top.</p><p>Sing chords note by note, up and back down, to feel the difference.</p>"
    examples: [
        { "caption": "G major: G – B – D", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> g0/4 b0/4 d1/4 _/4 | {g0/1, b0/1, d1/1} ]" },
        { "caption": "G minor: G – B♭ – D", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> g0/4 b&0/4 d1/4 _/4 | {g0/1, b&0/1, d1/1} ]" },
        { "caption": "D major, then D minor", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {d1/1, f#1/1, a1/1} | {d1/1, f1/1, a1/1} ]" }
    ]
}
