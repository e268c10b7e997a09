# tw_score: score model and sequencing, music helpers, metronome, MIDI synthesis, interaction lock.
pkg_check_modules(FLUIDSYNTH REQUIRED IMPORTED_TARGET fluidsynth)

# The General MIDI SoundFont is not part of the sources: the build links Debian's copy into its
# own resource tree (content/install/FluidR3_GM.sf2) and the program finds it there.
set(TONWICK_SYSTEM_SOUNDFONT /usr/share/sounds/sf2/FluidR3_GM.sf2)
set(TONWICK_BUILD_SOUNDFONT ${CMAKE_BINARY_DIR}/content/install/FluidR3_GM.sf2)
if(EXISTS ${TONWICK_SYSTEM_SOUNDFONT} AND NOT EXISTS ${TONWICK_BUILD_SOUNDFONT})
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/content/install)
  file(CREATE_LINK ${TONWICK_SYSTEM_SOUNDFONT} ${TONWICK_BUILD_SOUNDFONT} SYMBOLIC)
endif()

set(SCORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Music.cpp ${CMAKE_CURRENT_LIST_DIR}/Music.h
  ${CMAKE_CURRENT_LIST_DIR}/QmlGlobals.cpp ${CMAKE_CURRENT_LIST_DIR}/QmlGlobals.h
  ${CMAKE_CURRENT_LIST_DIR}/Metronome.cpp ${CMAKE_CURRENT_LIST_DIR}/Metronome.h
  ${CMAKE_CURRENT_LIST_DIR}/metronome/metronome.qrc
  ${CMAKE_CURRENT_LIST_DIR}/MidiSynth.cpp ${CMAKE_CURRENT_LIST_DIR}/MidiSynth.h
  ${CMAKE_CURRENT_LIST_DIR}/ScoreTypes.h ${CMAKE_CURRENT_LIST_DIR}/ScoreAnalysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Score.cpp ${CMAKE_CURRENT_LIST_DIR}/Score.h
  ${CMAKE_CURRENT_LIST_DIR}/ScorePlayback.cpp ${CMAKE_CURRENT_LIST_DIR}/ScoreMarkerListener.h
  ${CMAKE_CURRENT_LIST_DIR}/RoleItemModel.cpp ${CMAKE_CURRENT_LIST_DIR}/RoleItemModel.h)

tonwick_library(score SOURCES ${SCORE_SOURCES}
  PUBLIC_LIBS tw_scoreitem tw_notation_render tw_notation tw_audio tw_debug Qt5::Quick Qt5::Gui PkgConfig::FLUIDSYNTH)
target_compile_definitions(tw_score PRIVATE
  TONWICK_BUILD_SOUNDFONT="${TONWICK_BUILD_SOUNDFONT}"
  TONWICK_SCORE_ASSETS="${CMAKE_SOURCE_DIR}/content/install/score")
