// The tests' form: fields and handlers as a window of the program declares them, read from
// test_form.form (embedded as :/forms/test_form.form) or from a text of the test's own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/vcl/controls/TButton.h"
#include "platform/vcl/controls/TEdit.h"
#include "platform/vcl/controls/TLabel.h"
#include "platform/vcl/controls/TStatusBar.h"
#include "platform/vcl/core/same_text.h"
#include "platform/vcl/forms/TForm.h"
#include "platform/vcl/forms/class_registry.h"

namespace vcl_test {

// A non-visual component from outside the component library, as the reader component is.
class TTestProbe : public vcl::TComponent {
 public:
  explicit TTestProbe(vcl::TComponent* AOwner) : vcl::TComponent(AOwner) {}
  std::string FileName;
  void SetFileName(std::string value) { FileName = std::move(value); }
  vcl::PropertyResult SetPublishedProperty(std::string_view property,
                                           const vcl::PropertyValue& value) override {
    static constexpr vcl::PublishedProperty<TTestProbe> kProperties[] = {
        {"FileName", vcl::kStringKind, vcl::String<&TTestProbe::SetFileName>}};
    const vcl::PropertyResult result =
        vcl::SetFromTable<TTestProbe>(kProperties, *this, property, value);
    return result.Known() ? result : vcl::TComponent::SetPublishedProperty(property, value);
  }
};

class TTestForm : public vcl::TForm {
 public:
  vcl::TLabel* Label1 = nullptr;
  vcl::TButton* Button1 = nullptr;
  vcl::TEdit* OSV = nullptr;
  vcl::TEdit* WV = nullptr;
  vcl::TEdit* DUN = nullptr;
  vcl::TStatusBar* StatusBar1 = nullptr;
  vcl::TButton* CC = nullptr;
  TTestProbe* Probe1 = nullptr;

  // What the handlers saw, in order: "FormShow", "Button1Click", "CCClick".
  std::vector<std::string> events;
  // Runs inside FormShow, for tests that make the handler fail or close the form.
  std::function<void()> on_show;

  // An empty `text` reads the embedded test form.
  explicit TTestForm(vcl::TComponent* AOwner, std::string_view text = {}) : vcl::TForm(AOwner) {
    vcl::RegisterComponentClass<TTestProbe>("TTestProbe");
    PublishField("Label1", Label1);
    PublishField("Button1", Button1);
    PublishField("OSV", OSV);
    PublishField("WV", WV);
    PublishField("DUN", DUN);
    PublishField("StatusBar1", StatusBar1);
    PublishField("CC", CC);
    PublishField("Probe1", Probe1);
    PublishHandler("FormShow", [this](vcl::TObject* Sender) { FormShow(Sender); });
    PublishHandler("Button1Click", [this](vcl::TObject* Sender) { Button1Click(Sender); });
    PublishHandler("CCClick", [this](vcl::TObject* Sender) { CCClick(Sender); });
    if (text.empty()) {
      LoadForm(":/forms/test_form.form");
    } else {
      LoadFormText(text, "inline.form");
    }
  }

 private:
  void FormShow(vcl::TObject*) {
    events.push_back("FormShow");
    if (on_show) {
      on_show();
    }
  }
  void Button1Click(vcl::TObject*) { events.push_back("Button1Click"); }
  void CCClick(vcl::TObject*) { events.push_back("CCClick"); }
};

}  // namespace vcl_test
