/*
 * Expands the bulletins' own figure list into Tally members with JSON keys, without labels.
 */
#include "web/figure_names.h"

constinit const FigureName kFigureNames[kFigureCount] = {
#define CALLSUMS_FIGURE_NAME(field, json_key, label) {&Tally::field, json_key},
    CALLSUMS_BULLETIN_FIGURES(CALLSUMS_FIGURE_NAME)
#undef CALLSUMS_FIGURE_NAME
};
