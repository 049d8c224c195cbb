// Colours as form descriptions give them: $00BBGGRR values, or system colours, which carry the
// top bit and a system colour index and follow the application palette here.
#pragma once

#include <QColor>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/vcl/core/property_value.h"

namespace vcl {

using TColor = std::int32_t;

inline constexpr TColor kSystemColor = static_cast<TColor>(0x80000000u);
inline constexpr TColor clWindowText = kSystemColor | 8;
inline constexpr TColor clBtnFace = kSystemColor | 15;
inline constexpr TColor clWindow = kSystemColor | 5;

// A colour identifier (clRed, clBtnFace, ...) or a 32-bit integer value.
std::optional<TColor> ColorFromValue(const PropertyValue& value);
inline constexpr std::string_view kColorKind = "a colour (clXxx or an integer)";

// System colours resolve through the application palette.
QColor QColorFromTColor(TColor color);

}  // namespace vcl
