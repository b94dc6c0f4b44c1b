/*
 * Answers lease calls with -EINVAL and F_UNLCK, unless RealLeases sends them to SwapSystem.
 */
#include "support/instant_swap_system.h"

#include <fcntl.h>

#include <cerrno>

int InstantSwapSystem::SetLease(int fd, int type) {
  return RealLeases ? SwapSystem::SetLease(fd, type) : -EINVAL;
}

int InstantSwapSystem::LeaseState(int fd) {
  return RealLeases ? SwapSystem::LeaseState(fd) : F_UNLCK;
}
