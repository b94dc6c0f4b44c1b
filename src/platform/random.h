#pragma once

#include <cstdint>

#include "platform/clock.h"

/// The run's one pseudo-random generator (xorshift64*).
struct RandomGenerator {
  uint64_t State = 0x9E3779B97F4A7C15u;
};

/// Seeds from the time of day: hour, minute, second and hundredths.
void SeedFromTimeOfDay(RandomGenerator& generator, const CalendarTime& now);

/// A number from 0 to `bound - 1`, each equally likely.
int RandomBelow(RandomGenerator& generator, int bound);
