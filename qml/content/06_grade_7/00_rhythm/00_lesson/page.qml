import Tonwick.Pages 1.0

LearningPage {
    title: "Syncopation, Triplets and Dotted Rhythms at Speed"
    text: "<p>Now the rhythms mix: syncopations inside and across beats, sixteenth-note syncopation (sixteenth – eighth – sixteenth), triplets next to duplets and dotted figures.</p><p>Keep the beat in your body and hear each figure as a whole shape rather than note by note.</p>"
    examples: [
        { "caption": "Sixteenth syncopation", "gmn": "[ \\percussive \\meter<\"2/4\"> \\bpm<72> \\countIn \\countingOverlay x/16 x/8 x/16 x/4 | x/16 x/8 x/16 x/16 x/8 x/16 | x/8 x/4 x/8 | x/2 ]" },
        { "caption": "Triplets against eighths", "gmn": "[ \\percussive \\meter<\"3/4\"> \\bpm<72> \\countIn \\countingOverlay x/12 x/12 x/12 x/8 x/8 x/4 | x/8. x/16 x/12 x/12 x/12 x/4 | x/2. ]" },
        { "caption": "Syncopation in 4/4", "gmn": "[ \\percussive \\meter<\"4/4\"> \\bpm<72> \\countIn \\countingOverlay x/4 x/2 x/4 | x/8 x/4 x/8 x/4 x/4 | x/1 ]" }
    ]
}
