import Tonwick.Pages 1.0

LearningPage {
    title: "Steps, Skips and the First Intervals"
    text: "<p>The distance between two notes is an <b>interval</b>, counted in letter names: C to D is a <b>2nd</b>, C to E a <b>3rd</b>, C to G a <b>5th</b>.</p><p>A step is a 2nd; a skip is a 3rd. The <b>major 2nd</b> is a whole tone, the <b>major 3rd</b> two whole tones, the <b>perfect 5th</b> the open sound of <i>do – sol</i>.</p><p>The first five notes of a scale, the <b>pentachord</b>, are a good first scale to sing: <i>do re mi fa sol</i>.</p>"
    examples: [
        { "caption": "Major 2nd, major 3rd, perfect 5th from C", "gmn": "[ \\meter<\"4/4\"> \\bpm<72> c1/4 d1/4 c1/4 e1/4 | c1/2 g1/2 ]" },
        { "caption": "The major pentachord up and down", "gmn": "[ \\key<1> \\meter<\"4/4\"> \\bpm<76> \\solfegeOverlay g1/4 a1/4 b1/4 c2/4 | d2/4 c2/4 b1/4 a1/4 | g1/1 ]" },
        { "caption": "The minor pentachord", "gmn": "[ \\key<0> \\solfege<\"minor\"> \\meter<\"4/4\"> \\bpm<76> a1/4 b1/4 c2/4 d2/4 | e2/4 d2/4 c2/4 b1/4 | a1/1 ]" }
    ]
}
