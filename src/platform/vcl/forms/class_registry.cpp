#include "platform/vcl/forms/class_registry.h"

#include <utility>
#include <vector>

#include "platform/vcl/controls/TButton.h"
#include "platform/vcl/controls/TEdit.h"
#include "platform/vcl/controls/TLabel.h"
#include "platform/vcl/controls/TStatusBar.h"
#include "platform/vcl/core/same_text.h"

namespace vcl {
namespace {

struct Entry {
  std::string class_name;
  ComponentFactory factory;
};

template <class T>
Entry Standard(const char* class_name) {
  return {class_name, [](TComponent* owner) { return new T(owner); }};
}

// The standard controls are entered here rather than by static registrars, which a static
// library would drop at link time when nothing else refers to their file.
std::vector<Entry>& Registry() {
  static std::vector<Entry> registry = {Standard<TButton>("TButton"), Standard<TEdit>("TEdit"),
                                        Standard<TLabel>("TLabel"),
                                        Standard<TStatusBar>("TStatusBar")};
  return registry;
}

}  // namespace

void RegisterComponentClass(std::string class_name, ComponentFactory factory) {
  for (Entry& entry : Registry()) {
    if (SameText(entry.class_name, class_name)) {
      entry.factory = std::move(factory);
      return;
    }
  }
  Registry().push_back({std::move(class_name), std::move(factory)});
}

const ComponentFactory* FindComponentClass(std::string_view class_name) {
  for (const Entry& entry : Registry()) {
    if (SameText(entry.class_name, class_name)) {
      return &entry.factory;
    }
  }
  return nullptr;
}

}  // namespace vcl
