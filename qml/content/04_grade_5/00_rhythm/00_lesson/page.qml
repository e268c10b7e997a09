import Tonwick.Pages 1.0

LearningPage {
    title: "Syncopation"
    text: "<p><b>Syncopation</b> puts the accent where you do not expect it: on the “&amp;” between beats, held across the next beat. The pattern eighth – quarter – eighth is the classic example: “1 &amp; (2) &amp;”.</p><p>The <b>dotted eighth and sixteenth</b> makes a jumpy, dotted rhythm inside one beat: “1 (e &amp;) a”.</p><p>6/8 and 3/4 both hold six eighth notes, but 6/8 groups them 3 + 3 (two beats) and 3/4 groups them 2 + 2 + 2 (three beats).</p>"
    examples: [
        { "caption": "Eighth – quarter – eighth", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/8 x/4 x/8 x/4 x/4 | x/8 x/4 x/8 x/2 ]" },
        { "caption": "Dotted eighth and sixteenth", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/8. x/16 x/8. x/16 | x/4 x/4 | x/8. x/16 x/8 x/8 | x/2 ]" },
        { "caption": "Six eighths grouped 3 + 3: two beats in 6/8", "gmn": "[ \\percussive \\meter<\"6/8\"> \\bpm<96> \\countIn \\countingOverlay x/8 x/8 x/8 x/8 x/8 x/8 | x/4. x/4. ]" }
    ]
}
