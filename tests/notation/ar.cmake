# Abstract layer of the GMN engine: parsing, timing, MIDI export.
tonwick_test(notation.Rational SOURCES RationalTest.cpp LIBS tw_notation GTest::gtest_main SANITIZE asan)
tonwick_test(notation.GmnParser SOURCES GmnParserTest.cpp LIBS tw_notation GTest::gtest_main SANITIZE asan)
tonwick_test(notation.ArQueries SOURCES ArQueriesTest.cpp LIBS tw_notation GTest::gtest_main SANITIZE asan)
tonwick_test(notation.MidiExport SOURCES MidiExportTest.cpp LIBS tw_notation GTest::gtest_main SANITIZE asan)

# Agreement with the reference engine over the shared corpus.
set(TONWICK_GMN_CORPUS ${CMAKE_SOURCE_DIR}/../shared/gmn-corpus)
if(TARGET gmninfo AND EXISTS ${TONWICK_GMN_CORPUS}/reference.jsonl)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_FOUND)
    add_test(NAME notation.CorpusAgreement
      COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_agreement.py
        --gmninfo $<TARGET_FILE:gmninfo> --corpus ${TONWICK_GMN_CORPUS}
        --compare ${CMAKE_SOURCE_DIR}/../shared/tools/gmn-compare.py
        --out ${CMAKE_CURRENT_BINARY_DIR}/corpus-ours.jsonl)
    set_tests_properties(notation.CorpusAgreement PROPERTIES TIMEOUT 300)
  endif()
endif()

# gmninfo tells a failed parse by its exit status.
if(TARGET gmninfo AND NOT TONWICK_FUZZ)
  add_test(NAME notation.GmnInfoExitStatus
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/gmninfo_exit_status.sh $<TARGET_FILE:gmninfo>)
endif()
