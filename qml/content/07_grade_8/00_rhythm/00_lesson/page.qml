import Tonwick.Pages 1.0

LearningPage {
    title: "Irregular Meters"
    text: "<p>In <b>5/8</b> and <b>7/8</b> the eighths group in twos and threes: 5/8 is 3 + 2 or 2 + 3, 7/8 is 2 + 2 + 3 or 3 + 2 + 2. The beats are unequal: long and short.</p><p>Count the groups: “1 2 3 1 2” for 3 + 2, and tap on the first eighth of each group.</p>"
    examples: [
        { "caption": "5/8 as 3 + 2", "gmn": "[ \\percussive \\meter<\"5/8\"> \\countingScheme<\"3+2\"> \\bpm<112> \\countIn \\countingOverlay x/4. x/4 | x/8 x/8 x/8 x/8 x/8 | x/4 x/8 x/4 | x/4. x/4 ]" },
        { "caption": "7/8 as 2 + 2 + 3", "gmn": "[ \\percussive \\meter<\"7/8\"> \\countingScheme<\"2+2+3\"> \\bpm<112> \\countIn \\countingOverlay x/4 x/4 x/4. | x/8 x/8 x/4 x/8 x/8 x/8 | x/4 x/4 x/4 x/8 | x/4 x/4 x/4. ]" },
        { "caption": "7/8 as 3 + 2 + 2", "gmn": "[ \\percussive \\meter<\"7/8\"> \\countingScheme<\"3+2+2\"> \\bpm<112> \\countIn \\countingOverlay x/4. x/4 x/4 | x/8 x/8 x/8 x/8 x/8 x/4 | x/4. x/4 x/4 ]" }
    ]
}
