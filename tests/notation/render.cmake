# Layout and drawing of the GMN engine (offscreen Qt: no display needed).
if(TARGET tw_notation_render)
  tonwick_test(notation.RenderLayout SOURCES RenderLayoutTest.cpp RenderTestMain.cpp
    LIBS tw_notation_render SANITIZE asan)
  tonwick_test(notation.RenderDraw SOURCES RenderDrawTest.cpp RenderTestMain.cpp
    LIBS tw_notation_render SANITIZE asan)
endif()
