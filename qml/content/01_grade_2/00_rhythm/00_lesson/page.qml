import Tonwick.Pages 1.0

LearningPage {
    title: "Eighth Notes and Three Beats"
    text: "<p>Two <b>eighth notes</b> share one beat. Count them “1 &amp; 2 &amp;”: the number on the beat, “&amp;” halfway between.</p><p>In <b>3/4</b> time every bar has three beats, strong – weak – weak, the feel of a waltz. A <b>dotted half note</b> lasts all three.</p><p>To find the meter of a piece, listen for the strong first beat of each bar and count the beats up to the next one.</p>"
    examples: [
        { "caption": "Quarters and eighths in 2/4", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/4 | x/8 x/8 x/4 | x/8 x/8 x/8 x/8 | x/2 ]" },
        { "caption": "Three beats in a bar", "gmn": "[ \\percussive \\meter<\"3/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/4 x/4 | x/2 x/4 | x/8 x/8 x/4 x/4 | x/2. ]" },
        { "caption": "Rests in 4/4", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/4 _/4 x/4 | x/8 x/8 x/8 x/8 _/2 | x/4 x/4 x/2 ]" }
    ]
}
