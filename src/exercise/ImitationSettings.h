// The settings of one imitation question, read from the question's attribute map.
#pragma once

#include <QString>
#include <QVariantMap>

struct ImitationSettings {
    enum CaptureType { CaptureNone = 0,
                       CaptureRhythm = 1,
                       CapturePitch = 2,
                       CaptureRhythmAndPitch = 3 };

    bool playbackMetronomeCountIn = false;
    bool playbackMetronome = false;
    bool captureMetronomeCountIn = false;
    bool captureMetronome = false;
    bool capturePlayback = false;
    int captureType = CaptureNone;

    // Reads every attribute in order; the first missing, null or unconvertible one is logged and
    // ends the reading with false (the record then holds what was read before it).
    bool load(const QVariantMap& map);

    // "none", "rhythm", "pitch", "rhythm_and_pitch"; "unknown" for anything else.
    static const char* captureTypeName(int type);
};
