import Tonwick.Pages 1.0

LearningPage {
    title: "The Steady Beat"
    text: "<p>Under almost every piece of music there is a <b>beat</b>: a steady pulse you can tap your foot to. How fast it goes is the <b>tempo</b>.</p><p>Notes last for a number of beats. A <b>quarter note</b> lasts one beat, a <b>half note</b> two, a <b>whole note</b> four. A <b>quarter rest</b> is one beat of silence.</p><p>Beats come in groups called <b>bars</b> (measures). The time signature tells you how many: <b>2/4</b> has two quarter-note beats in a bar, <b>4/4</b> has four. Count them aloud: “1 2 3 4”.</p>"
    examples: [
        { "caption": "Four steady beats in every bar", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/4 x/4 x/4 | x/4 x/4 x/4 x/4 ]" },
        { "caption": "Quarter, half and whole notes", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/4 x/2 | x/2 x/4 x/4 | x/1 ]" },
        { "caption": "A quarter rest: one beat of silence", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 _/4 | x/4 x/4 | x/2 ]" }
    ]
}
