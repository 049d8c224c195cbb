// The text of a form description, parsed into a tree of objects and their property lines.
// Parsing only: which classes, properties and values exist is the form reader's business.
//
//   object Main: TMain
//     Caption = 'Tamsel '#39'0.3'#39     strings: '' is a quote, #nnn a character code
//     BorderIcons = [biSystemMenu, biMinimize]
//     Font.Height = -11
//     object Button1: TButton
//       OnClick = Button1Click
//     end
//   end
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>
#include "common/expected.h"

#include "platform/vcl/core/property_value.h"

namespace vcl {

struct FormProperty {
  std::string name;  // dotted for nested properties: "Font.Name"
  PropertyValue value;
  int line = 0;
};

struct FormObject {
  std::string name;
  std::string class_name;
  int line = 0;
  std::vector<FormProperty> properties;
  std::vector<FormObject> children;
};

struct FormSyntaxError {
  int line = 0;
  std::string message;
};

// Objects nest at most this deep; a description is a form with a few controls.
inline constexpr std::size_t kMaxFormDepth = 32;

// One root object, then nothing but white space.
common::Expected<FormObject, FormSyntaxError> ParseForm(std::string_view text);

}  // namespace vcl
