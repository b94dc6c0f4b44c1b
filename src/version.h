#pragma once

#include <string_view>

/// The version as the banner, the stamp line and the bulletin footers show
/// it, trailing blank included.
constexpr std::string_view kVersionText = "v2.6 ";
