#include "platform/random.h"

namespace {

uint64_t NextRandom(RandomGenerator& generator) {
  uint64_t x = generator.State;
  x ^= x >> 12;
  x ^= x << 25;
  x ^= x >> 27;
  generator.State = x;
  return x * 0x2545F4914F6CDD1Du;
}

}  // namespace

void SeedFromTimeOfDay(RandomGenerator& generator, const CalendarTime& now) {
  const uint64_t hundredths =
      ((static_cast<uint64_t>(now.Hour) * 60 + now.Minute) * 60 + now.Second) * 100 +
      now.Hundredths;
  // Spread the seed so that close times give unrelated sequences; never zero.
  uint64_t z = hundredths + 0x9E3779B97F4A7C15u;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  generator.State = z == 0 ? 1 : z;
}

int RandomBelow(RandomGenerator& generator, int bound) {
  // Rejection keeps every value equally likely.
  const uint64_t range = static_cast<uint64_t>(bound);
  const uint64_t limit = UINT64_MAX - UINT64_MAX % range;
  uint64_t value;
  do value = NextRandom(generator);
  while (value >= limit);
  return static_cast<int>(value % range);
}
