#pragma once

#include <cstdint>
#include <string>

#include "platform/cp437.h"

/// Appends the UTF-8 form of the glyph of `byte`.
void AppendCp437AsUtf8(std::string& out, uint8_t byte);
