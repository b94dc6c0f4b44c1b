#pragma once

/// The number of processors this program may run on: those of its CPU
/// affinity where the system tells, else those online; at least 1.
int ProcessorsAvailable();
