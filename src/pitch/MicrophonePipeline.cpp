#include "pitch/MicrophonePipeline.h"

#include "pitch/Heuristics.h"
#include "pitch/OnsetDetection.h"
#include "pitch/WaveletStrategy.h"

std::unique_ptr<PitchDetector> createMicrophonePitchDetector(PitchListener* listener)
{
    auto detector = std::make_unique<PitchDetector>();
    PitchDetector* d = detector.get();
    d->addHeuristic(std::make_unique<AveragingHeuristic>(d, 16, 8));
    d->addHeuristic(std::make_unique<SilenceFilterHeuristic>(d));
    d->addHeuristic(std::make_unique<ClosestOctaveHeuristic>(d));
    d->addHeuristic(std::make_unique<PitchQuantizationHeuristic>(d, 0.8));
    d->addHeuristic(std::make_unique<UniqueFilterHeuristic>(d, true, true, true));
    d->addHeuristic(std::make_unique<OnsetCoordinatorHeuristic>(d, 0.1, 0.8, true));
    d->setPitchDetectionStrategy(std::make_unique<WaveletStrategy>());
    d->setOnsetDetectionStrategy(std::make_unique<DefaultOnsetDetectionStrategy>(2048, 512, PitchDetector::kSamplingRate));
    d->setChunkSize(2048);
    d->setSubChunkCount(2);
    d->setListener(listener);
    return detector;
}
