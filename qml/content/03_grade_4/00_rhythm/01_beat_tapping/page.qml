import Tonwick.Pages 1.0

ExercisePage {}
