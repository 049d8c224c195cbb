#include "analysis/analysis_session.h"

#include "analysis/analysis_run.h"
#include "analysis/clipboard_report.h"
#include "analysis/component_probe.h"

namespace tamsel {

AnalysisSession::AnalysisSession() : reader_(new TInfoVersion(&owner_)) {
  reader_->SetName("InfoVersion1");
}

void AnalysisSession::Run() {
  ComponentProbes probes;
  probes.Winsock = [this](const std::string& path) {
    if (!ProbeComponent(*reader_, path, WinsockGroup(results_))) {
      return false;
    }
    winsock_path_ = path;
    return true;
  };
  probes.Dun = [this](const std::string& path) {
    if (!ProbeComponent(*reader_, path, DunGroup(results_))) {
      return false;
    }
    dun_path_ = path;
    return true;
  };
  os_version_ = RunAnalysis(display_, probes, results_);
}

std::string AnalysisSession::ClipboardReport() const {
  return FormatClipboardReport(display_.FieldText(DisplayField::OS),
                               display_.FieldText(DisplayField::Winsock),
                               display_.FieldText(DisplayField::Dun));
}

}  // namespace tamsel
