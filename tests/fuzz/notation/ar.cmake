# Parser fuzzer, seeded with the GMN corpus.
tonwick_fuzzer(fuzz_gmn_parser TEST notation.FuzzParser
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_gmn_parser.cpp
  LIBS tw_notation
  SECONDS 20
  CORPUS ${CMAKE_SOURCE_DIR}/../shared/gmn-corpus)
