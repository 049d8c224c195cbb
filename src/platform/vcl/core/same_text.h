// Names in form descriptions (classes, properties, identifiers, handlers) compare without
// regard to ASCII case, as the classic format's reader does.
#pragma once

#include <string_view>

#include "common/ascii.h"

namespace vcl {

constexpr bool SameText(std::string_view a, std::string_view b) {
  return common::EqualsFoldedAscii(a, b);
}

}  // namespace vcl
