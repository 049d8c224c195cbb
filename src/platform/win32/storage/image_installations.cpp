// A build without image support: the honest answer for every image.
#include "platform/win32/storage/image_installations.h"

#include "platform/win32/storage/installation_name.h"

namespace win32 {
namespace {

LocateError NotSupported(const InstallationName& name) {
  return LocateError{name.host, "disk images are not supported by this build"};
}

}  // namespace

common::Expected<std::vector<Installation>, LocateError> ImageInstallationsIn(
    const InstallationName& name) {
  return common::MakeUnexpected(NotSupported(name));
}

common::Expected<std::shared_ptr<const Drive>, LocateError> ImageDriveFor(
    const InstallationName& name) {
  return common::MakeUnexpected(NotSupported(name));
}

}  // namespace win32
