/*
 * Sums the six connection bands into TotalCalls, replacing its earlier value.
 */
#include "log/count/tally.h"

void ApplyTotalCallsRule(Tally& tally) {
  tally.TotalCalls = tally.Connects1200 + tally.Connects4800 + tally.Connects14400 +
                     tally.Connects19200 + tally.Connects24000 + tally.Connects28800;
}
