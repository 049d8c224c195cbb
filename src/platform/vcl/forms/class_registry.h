// Class names of form descriptions and the factories that make their components. The
// standard controls are known from the start; a component of another library registers
// itself before a form that holds it is created, e.g.
//   vcl::RegisterComponentClass<tamsel::TInfoVersion>("TInfoVersion");
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/vcl/core/TComponent.h"

namespace vcl {

// Makes a component owned by `owner` (the form being read).
using ComponentFactory = std::function<TComponent*(TComponent* owner)>;

// A later registration of the same name replaces the earlier one.
void RegisterComponentClass(std::string class_name, ComponentFactory factory);

template <class T>
void RegisterComponentClass(std::string class_name) {
  RegisterComponentClass(std::move(class_name), [](TComponent* owner) { return new T(owner); });
}

// Null when no class of that name (compared without regard to case) is registered. The
// factory stays valid until the next registration.
const ComponentFactory* FindComponentClass(std::string_view class_name);

}  // namespace vcl
