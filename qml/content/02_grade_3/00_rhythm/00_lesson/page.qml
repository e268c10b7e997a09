import Tonwick.Pages 1.0

LearningPage {
    title: "Dotted Rhythms"
    text: "<p>A <b>dot</b> adds half the note's value: a dotted quarter lasts one and a half beats. It is usually followed by an eighth note, which falls on the “&amp;” of the next beat: “1 (2) &amp;”.</p><p>When you read a rhythm, find the beats first and place every note on a beat or halfway between. Keep counting through rests.</p>"
    examples: [
        { "caption": "Dotted quarter and eighth", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4. x/8 x/4 x/4 | x/4. x/8 x/2 ]" },
        { "caption": "In 3/4", "gmn": "[ \\percussive \\meter<\"3/4\"> \\bpm<72> \\countIn \\countingOverlay x/4. x/8 x/4 | x/2 x/4 | x/4. x/8 x/4 | x/2. ]" },
        { "caption": "Eighths and rests", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/8 x/8 x/4 | x/4 _/4 | x/8 x/8 x/8 x/8 | x/2 ]" }
    ]
}
