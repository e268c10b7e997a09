# Layout and drawing of the GMN engine (offscreen Qt: no display needed).
if(TARGET tw_notation_render)
  tonwick_test(notation.RenderLayout SOURCES RenderLayoutTest.cpp RenderTestMain.cpp
    LIBS tw_notation_render SANITIZE asan)
  tonwick_test(notation.RenderDraw SOURCES RenderDrawTest.cpp RenderTestMain.cpp
    LIBS tw_notation_render SANITIZE asan)
endif()
# The whole shared corpus through the layout (a few seconds; not in the sanitizer build).
if(TARGET tw_notation_render AND EXISTS ${CMAKE_SOURCE_DIR}/../shared/gmn-corpus)
  tonwick_test(notation.RenderCorpus SOURCES RenderCorpusTest.cpp RenderTestMain.cpp LIBS tw_notation_render)
endif()
