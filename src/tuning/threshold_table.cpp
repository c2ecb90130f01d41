/*
 * Defines the run's live tuning state and keeps each color's sample list bounded.
 */
#include "tuning/threshold_table.h"

#include "tuning/ranges_content.h"

HsvRange thresholdTable[markerColorCount] = {
    defaultThresholds[Green],
    defaultThresholds[Red],
    defaultThresholds[Blue],
};

std::optional<ColorLock> colorLock;

std::vector<HsvRange> markerSamples[markerColorCount];

void addSample(MarkerColor color, const HsvRange& sample) {
    std::vector<HsvRange>& samples = markerSamples[color];
    if (samples.size() >= mostSamples) {
        // Erasing the second entry keeps the first, the teach's sample: were mostSamples 3,
        // samples [t,a,b] plus c become [t,b,c].
        samples.erase(samples.begin() + 1);
    }
    samples.push_back(sample);
}

std::string formatThresholdTable() {
    return formatThresholdTable(thresholdTable);
}
