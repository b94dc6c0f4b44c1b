/*
 * Walks kTallyFigures by member pointer; an all-zero tally prints as "{ }".
 */
#include "support/tally_print.h"

void PrintTo(const Tally& tally, std::ostream* out) {
  *out << "{";
  for (const TallyFigure& figure : kTallyFigures) {
    if (tally.*figure.Field != 0) *out << " " << figure.Name << "=" << tally.*figure.Field;
  }
  *out << " }";
}
