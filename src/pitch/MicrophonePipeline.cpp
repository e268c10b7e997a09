/*
 * Builds or rebuilds a PitchDetector for microphone input on one of two paths. The tracker path
 * uses a NoteTracker as its only strategy, with no onset strategy and no heuristics. The classic
 * path installs the wavelet and onset strategies and the heuristic chain. Both paths then set the
 * same chunking and reset the detector. The path in use is read back from the pitch strategy's
 * type, and it converts to and from text.
 */
#include "pitch/MicrophonePipeline.h"

#include "debug/Debugging.h"
#include "pitch/Heuristics.h"
#include "pitch/NoteTracker.h"
#include "pitch/OnsetDetection.h"
#include "pitch/WaveletStrategy.h"

TW_LOG_CHANNEL("pitch");

const char* inputDetectorName(InputDetector kind)
{
    return kind == InputDetector::Classic ? "classic" : "tracker";
}

bool inputDetectorFromName(const std::string& name, InputDetector* kind)
{
    if (name == "tracker") {
        *kind = InputDetector::Tracker;
        return true;
    }
    if (name == "classic") {
        *kind = InputDetector::Classic;
        return true;
    }
    return false;
}

void configureMicrophonePitchDetector(PitchDetector& detector, InputDetector kind)
{
    logDebug("microphone detection path: %s", inputDetectorName(kind));
    PitchDetector* d = &detector;
    // Clearing first keeps a repeated call from stacking a second chain, and it leaves the tracker
    // path with none.
    d->clearHeuristics();
    if (kind == InputDetector::Tracker) {
        d->setOnsetDetectionStrategy(nullptr);
        d->setPitchDetectionStrategy(std::make_unique<NoteTracker>());
    } else {
        // Each candidate passes these in the order they are added, so averaging votes before any
        // later filter rewrites or rejects it.
        d->addHeuristic(std::make_unique<AveragingHeuristic>(d, 16, 8));
        d->addHeuristic(std::make_unique<SilenceFilterHeuristic>(d));
        d->addHeuristic(std::make_unique<ClosestOctaveHeuristic>(d));
        d->addHeuristic(std::make_unique<PitchQuantizationHeuristic>(d, 0.8));
        d->addHeuristic(std::make_unique<UniqueFilterHeuristic>(d, true, true, true));
        d->addHeuristic(std::make_unique<OnsetCoordinatorHeuristic>(d, 0.1, 0.8, true));
        d->setPitchDetectionStrategy(std::make_unique<WaveletStrategy>());
        d->setOnsetDetectionStrategy(std::make_unique<DefaultOnsetDetectionStrategy>(2048, 512, PitchDetector::kSamplingRate));
    }
    // Both paths take chunks of 2048 samples; the tracker keeps its own frames within them and
    // ignores the sub-chunk count.
    d->setChunkSize(2048);
    d->setSubChunkCount(2);
    // Reset comes last, after the strategies and chunking are in place.
    d->reset();
}

InputDetector microphoneInputDetector(const PitchDetector& detector)
{
    // Any other strategy, or none, reads as Classic.
    return dynamic_cast<const NoteTracker*>(detector.getPitchDetectionStrategy()) ? InputDetector::Tracker
                                                                                  : InputDetector::Classic;
}

std::unique_ptr<PitchDetector> createMicrophonePitchDetector(PitchListener* listener, InputDetector kind)
{
    auto detector = std::make_unique<PitchDetector>();
    configureMicrophonePitchDetector(*detector, kind);
    detector->setListener(listener);
    return detector;
}
