# Layout fuzzer: any text the parser accepts is laid out and its first page drawn.
tonwick_fuzzer(fuzz_gmn_layout TEST notation.FuzzLayout
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_gmn_layout.cpp
  LIBS tw_notation_render
  SECONDS 20
  CORPUS ${CMAKE_SOURCE_DIR}/../shared/gmn-corpus)
