// Build constants of the program. The edition code comes from the build (CMake cache variable
// TONWICK_SKU) so that each edition is its own build.
#pragma once

#define TONWICK_APP_NAME "QTR-Zoz2"
#define TONWICK_VERSION "1.5.543-6"
#define TONWICK_FAMILY_NAME "Quintaro"

#ifndef TONWICK_SKU
#define TONWICK_SKU "QTRv2"
#endif

// The class service of the classroom edition ("EDU"), from the build (CMake cache variable
// TONWICK_CLOUD_URL); "--cloud-url=URL" overrides it at start.
#ifndef TONWICK_CLOUD_URL
#define TONWICK_CLOUD_URL "http://127.0.0.1:8080"
#endif

// The single-instance message a second start sends to the running one.
#define TONWICK_INSTANCE_MESSAGE "Do I exist?"
#define TONWICK_INSTANCE_TIMEOUT_MS 5000

// The General MIDI SoundFont expected in the resource directory.
#define TONWICK_SOUNDFONT_FILE "FluidR3_GM.sf2"
