import Tonwick.Pages 1.0

LearningPage {
    title: "High and Low, Steps and Skips"
    text: "<p>Notes are <b>higher</b> or <b>lower</b> than each other. On the staff, higher notes sit higher.</p><p>A tune moves in three ways: it <b>repeats</b> a note, it moves by <b>step</b> to the next note of the scale, or it <b>skips</b> over one or more notes.</p><p>When you sing a note back, listen first, then match it exactly. The first three notes of the major scale are <i>do – re – mi</i>; many tunes end on <i>do</i>, the home note.</p>"
    examples: [
        { "caption": "Up by step, do re mi, and back down", "gmn": "[ \\meter<\"4/4\"> \\bpm<76> \\solfegeOverlay c1/4 d1/4 e1/2 | e1/4 d1/4 c1/2 ]" },
        { "caption": "Higher, then lower", "gmn": "[ \\meter<\"4/4\"> \\bpm<76> c1/2 g1/2 | g1/2 c1/2 ]" },
        { "caption": "Steps and a skip", "gmn": "[ \\meter<\"4/4\"> \\bpm<76> \\solfegeOverlay e1/4 d1/4 c1/4 e1/4 | d1/2 c1/2 ]" }
    ]
}
