# Tests of the score subsystem (the painted item's own tests are in item.cmake).
set(D ${CMAKE_CURRENT_LIST_DIR})
if(TONWICK_FUZZ)
  return()
endif()
add_library(tw_score_testing STATIC ${D}/ScoreTestMain.cpp ${D}/ScoreTestSupport.h)
target_compile_options(tw_score_testing PRIVATE ${TONWICK_WARNINGS})
target_compile_definitions(tw_score_testing PRIVATE TONWICK_SOURCE_ROOT="${CMAKE_SOURCE_DIR}"
  TONWICK_BINARY_ROOT="${CMAKE_BINARY_DIR}")
target_link_libraries(tw_score_testing PUBLIC tw_score Qt5::Test GTest::gtest)

tonwick_test(score.Music SOURCES ${D}/MusicTest.cpp LIBS tw_score_testing SANITIZE asan)
tonwick_test(score.QmlGlobals SOURCES ${D}/QmlGlobalsTest.cpp LIBS tw_score_testing SANITIZE asan)
tonwick_test(score.Metronome SOURCES ${D}/MetronomeTest.cpp LIBS tw_score_testing SANITIZE asan)
tonwick_test(score.MidiSynth SOURCES ${D}/MidiSynthTest.cpp LIBS tw_score_testing SANITIZE asan tsan)
tonwick_test(score.Analysis SOURCES ${D}/AnalysisTest.cpp LIBS tw_score_testing SANITIZE asan)
tonwick_test(score.Sequence SOURCES ${D}/SequenceTest.cpp LIBS tw_score_testing SANITIZE asan)
tonwick_test(score.Playback SOURCES ${D}/PlaybackTest.cpp LIBS tw_score_testing RUN_SERIAL TIMEOUT 120)
# FluidSynth loads SoundFont samples with OpenMP threads, whose pool ThreadSanitizer cannot see
# into; one OpenMP thread keeps its reports to the program's own threads.
foreach(t score.MidiSynth score.Sequence score.Playback)
  if(TEST ${t})
    set_tests_properties(${t} PROPERTIES ENVIRONMENT "OMP_NUM_THREADS=1")
  endif()
endforeach()
tonwick_test(score.Sounds SOURCES ${D}/ScoreSoundsTest.cpp LIBS tw_score GTest::gtest SANITIZE asan)
tonwick_test(score.SoundFontSearch SOURCES ${D}/SoundFontSearchTest.cpp LIBS tw_score GTest::gtest_main SANITIZE asan)
