#include "tuning/threshold_table.h"

HsvRange thresholdTable[markerColorCount] = {
    defaultThresholds[Green],
    defaultThresholds[Red],
    defaultThresholds[Blue],
};

std::string formatThresholdTable() {
    return formatThresholdTable(thresholdTable);
}
