#include "platform/vcl/core/TComponent.h"

#include <algorithm>

namespace vcl {

TComponent::TComponent(TComponent* AOwner) : owner_(AOwner) {
  if (owner_ != nullptr) {
    owner_->Insert(this);
  }
}

TComponent::~TComponent() {
  // Newest first, as components built later may refer to earlier ones.
  while (!components_.empty()) {
    delete components_.back();
  }
  if (owner_ != nullptr) {
    owner_->Remove(this);
  }
}

bool TComponent::SetPublishedProperty(std::string_view property, const PropertyValue& value) {
  if (property == "Name" && value.kind == PropertyValue::Kind::Identifier) {
    name_ = value.text;
    return true;
  }
  return false;
}

void TComponent::Insert(TComponent* component) {
  components_.push_back(component);
}

void TComponent::Remove(TComponent* component) {
  auto it = std::find(components_.begin(), components_.end(), component);
  if (it != components_.end()) {
    components_.erase(it);
  }
}

}  // namespace vcl
