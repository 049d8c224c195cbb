// Published properties as tables: each class lists its own once, as {name, kind, setter}, and
// passes names it does not list to its base. Names compare without regard to ASCII case. A
// setter says whether the value was valid; the kind says what a valid one is, for the reader's
// error.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/vcl/core/property_conversion.h"
#include "platform/vcl/core/property_value.h"
#include "platform/vcl/core/same_text.h"

namespace vcl {

struct PropertyResult {
  enum class Outcome { Set, UnknownProperty, InvalidValue };
  Outcome outcome = Outcome::UnknownProperty;
  std::string_view kind;  // InvalidValue: what the property takes ("an integer", ...)

  static PropertyResult Set() { return {Outcome::Set, {}}; }
  static PropertyResult Unknown() { return {}; }
  static PropertyResult Invalid(std::string_view kind) { return {Outcome::InvalidValue, kind}; }
  bool WasSet() const { return outcome == Outcome::Set; }
  bool Known() const { return outcome != Outcome::UnknownProperty; }
};

template <class C>
struct PublishedProperty {
  std::string_view name;
  std::string_view kind;
  bool (*set)(C& object, const PropertyValue& value);  // false: the value is invalid
};

template <class C>
PropertyResult SetFromTable(std::span<const PublishedProperty<C>> table, C& object,
                            std::string_view name, const PropertyValue& value) {
  for (const PublishedProperty<C>& property : table) {
    if (SameText(property.name, name)) {
      return property.set(object, value) ? PropertyResult::Set()
                                         : PropertyResult::Invalid(property.kind);
    }
  }
  return PropertyResult::Unknown();
}

// Setters of the common shapes, made from a member function: Int<&TControl::SetLeft>.
template <class M>
struct SetterOf;
template <class C, class A>
struct SetterOf<void (C::*)(A)> {
  using Class = C;
};
template <auto setter>
using ClassOf = typename SetterOf<decltype(setter)>::Class;

inline constexpr std::string_view kIntegerKind = "an integer";
inline constexpr std::string_view kCountKind = "an integer from 0";
inline constexpr std::string_view kStringKind = "a string";
inline constexpr std::string_view kBooleanKind = "True or False";

template <auto setter>
bool Int(ClassOf<setter>& object, const PropertyValue& value) {
  const auto number = IntFromValue(value);
  if (number) {
    (object.*setter)(*number);
  }
  return number.has_value();
}

template <auto setter>
bool Count(ClassOf<setter>& object, const PropertyValue& value) {
  const auto number = IntFromValue(value);
  if (!number || *number < 0) {
    return false;
  }
  (object.*setter)(*number);
  return true;
}

template <auto setter>
bool String(ClassOf<setter>& object, const PropertyValue& value) {
  if (value.kind != PropertyValue::Kind::String) {
    return false;
  }
  (object.*setter)(value.text);
  return true;
}

template <auto setter>
bool Bool(ClassOf<setter>& object, const PropertyValue& value) {
  const auto flag = BoolFromValue(value);
  if (flag) {
    (object.*setter)(*flag);
  }
  return flag.has_value();
}

// An enumeration identifier of `names` (a constexpr array of EnumName).
template <auto setter, const auto& names>
bool Enum(ClassOf<setter>& object, const PropertyValue& value) {
  using E = typename std::remove_cvref_t<decltype(names)>::value_type::second_type;
  const auto item = EnumFromValue<E>(value, names);
  if (item) {
    (object.*setter)(*item);
  }
  return item.has_value();
}

// Recorded by the designer, with nothing here depending on it: only its value is checked.
template <class C>
bool IgnoredBool(C&, const PropertyValue& value) {
  return BoolFromValue(value).has_value();
}

}  // namespace vcl
