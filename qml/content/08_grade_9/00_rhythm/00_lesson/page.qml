import Tonwick.Pages 1.0

LearningPage {
    title: "Changing Meters and Mixed Rhythms"
    text: "<p>Some music changes meter from bar to bar. Keep the smallest value (usually the eighth) steady and regroup the beats at every new time signature.</p><p><b>Quarter-note triplets</b> spread three notes evenly over two beats: feel them against the beat, not on it.</p>"
    examples: [
        { "caption": "Quarter-note triplets", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/6 x/6 x/6 x/4 x/4 | x/4 x/4 x/2 | x/6 x/6 x/6 x/2 | x/1 ]" },
        { "caption": "12/8 with sixteenths", "gmn": "[ \\percussive \\meter<\"12/8\"> \\bpm<96> \\countIn \\countingOverlay x/4. x/8 x/8 x/8 x/16 x/16 x/8 x/8 x/4 x/8 | x/2. x/2. ]" },
        { "caption": "7/8 as 2 + 2 + 3, fast", "gmn": "[ \\percussive \\meter<\"7/8\"> \\countingScheme<\"2+2+3\"> \\bpm<132> \\countIn \\countingOverlay x/8 x/8 x/4 x/4 x/8 | x/4 x/8 x/8 x/4. | x/4 x/4 x/4. ]" }
    ]
}
