import Tonwick.Pages 1.0

LearningPage {
    title: "Compound Meters and Triplets"
    text: "<p>Compound meters have dotted-quarter beats divided in three: <b>6/8</b> has two beats, <b>9/8</b> three and <b>12/8</b> four. Count “1 trip let” on every beat.</p><p>A <b>triplet</b> borrows the three-way division in simple time: three triplet eighths fill one quarter-note beat, “1 trip let”.</p><p>Tap the beat of compound music on the dotted quarters, not on every eighth.</p>"
    examples: [
        { "caption": "9/8: three beats, each in three", "gmn": "[ \\percussive \\meter<\"9/8\"> \\bpm<108> \\countIn \\countingOverlay x/4. x/8 x/8 x/8 x/4 x/8 | x/4 x/8 x/4. x/4. | x/2. x/4. ]" },
        { "caption": "12/8 with a dotted rhythm", "gmn": "[ \\percussive \\meter<\"12/8\"> \\bpm<96> \\countIn \\countingOverlay x/4 x/8 x/4 x/8 x/4. x/4. | x/8. x/16 x/8 x/4 x/8 x/2. ]" },
        { "caption": "Triplets in 2/4", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/12 x/12 x/12 x/4 | x/8 x/8 x/12 x/12 x/12 | x/4 x/4 | x/2 ]" }
    ]
}
