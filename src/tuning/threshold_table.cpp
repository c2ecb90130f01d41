#include "tuning/threshold_table.h"

HsvRange thresholdTable[markerColorCount] = {
    defaultThresholds[Green],
    defaultThresholds[Red],
    defaultThresholds[Blue],
};

std::optional<ColorLock> colorLock;

std::string formatThresholdTable() {
    return formatThresholdTable(thresholdTable);
}
