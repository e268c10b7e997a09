# The painted score item over the notation engine (offscreen Qt: no display needed).
if(TARGET tw_scoreitem)
  tonwick_test(score.Item SOURCES QGuidoItemTest.cpp LIBS tw_scoreitem Qt5::Test SANITIZE asan)
endif()
