import Tonwick.Pages 1.0

LearningPage {
    title: "Sixteenths and Compound Time"
    text: "<p>Four <b>sixteenth notes</b> fill one beat: count “1 e &amp; a”. An eighth and two sixteenths is “1 &amp; a”; two sixteenths and an eighth is “1 e &amp;”.</p><p>In <b>6/8</b> time there are two beats per bar, each a dotted quarter divided into three eighths: “1 trip let 2 trip let”. That is <b>compound</b> time; 2/4, 3/4 and 4/4 are <b>simple</b> time, where the beat divides in two.</p>"
    examples: [
        { "caption": "Sixteenth-note groups", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/16 x/16 x/16 x/16 x/8 x/16 x/16 | x/16 x/16 x/8 x/4 | x/8 x/8 x/8 x/8 | x/2 ]" },
        { "caption": "Off-beat eighths", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 _/8 x/8 x/4 _/8 x/8 | x/8 x/8 x/4 x/2 ]" },
        { "caption": "Two beats in 6/8", "gmn": "[ \\percussive \\meter<\"6/8\"> \\bpm<90> \\countIn \\countingOverlay x/4. x/4. | x/4 x/8 x/4 x/8 | x/8 x/8 x/8 x/4. | x/2. ]" }
    ]
}
