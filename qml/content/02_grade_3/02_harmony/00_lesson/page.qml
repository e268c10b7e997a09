import Tonwick.Pages 1.0

LearningPage {
    title: "The Diminished Triad"
    text: "<p>Stack two <b>minor thirds</b> and you get a <b>diminished</b> triad: B – D – F. Its fifth is a semitone smaller than perfect, which makes it tense and restless.</p><p>In a major key the triads on the scale are: I major, ii minor, iii minor, IV major, V major, vi minor and vii° diminished.</p>"
    examples: [
        { "caption": "B diminished: B – D – F", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> b0/4 d1/4 f1/4 _/4 | {b0/1, d1/1, f1/1} ]" },
        { "caption": "The triads of C major", "gmn": "[ \\meter<\"4/4\"> \\bpm<80> {c1/2, e1/2, g1/2} {d1/2, f1/2, a1/2} | {e1/2, g1/2, b1/2} {f1/2, a1/2, c2/2} | {g1/2, b1/2, d2/2} {a1/2, c2/2, e2/2} | {b1/2, d2/2, f2/2} {c2/2, e2/2, g2/2} ]" },
        { "caption": "Major, minor, diminished", "gmn": "[ \\meter<\"4/4\"> \\bpm<60> {e1/1, g#1/1, b1/1} | {e1/1, g1/1, b1/1} | {e1/1, g1/1, b&1/1} ]" }
    ]
}
