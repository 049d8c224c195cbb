// The Sender of an event handler and the plain event slot that every control's OnClick and
// every form's OnShow is.
#pragma once

#include <functional>

#include "platform/vcl/core/TComponent.h"

namespace vcl {

using TObject = TComponent;
using TNotifyEvent = std::function<void(TObject* Sender)>;

}  // namespace vcl
