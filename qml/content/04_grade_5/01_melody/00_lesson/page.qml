import Tonwick.Pages 1.0

LearningPage {
    title: "Melodic Minor, Sixths and Falling Intervals"
    text: "<p>The <b>melodic minor</b> scale raises its sixth and seventh on the way up, for a smooth climb to the tonic, and uses the natural minor on the way down.</p><p>The <b>major 6th</b> (9 semitones) and <b>minor 6th</b> (8) are wide, singing intervals. From now on intervals are also played downwards: hear both notes, then measure the distance.</p>"
    examples: [
        { "caption": "D melodic minor up and down", "gmn": "[ \\meter<\"4/4\"> \\bpm<96> d1/8 e1/8 f1/8 g1/8 a1/8 b1/8 c#2/8 d2/8 | c2/8 b&1/8 a1/8 g1/8 f1/8 e1/8 d1/4 ]" },
        { "caption": "Major 6th and minor 6th from C", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 a1/4 c1/4 a&1/4 ]" },
        { "caption": "A perfect 5th and a major 3rd downwards", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> g1/4 c1/4 e1/4 c1/4 ]" }
    ]
}
