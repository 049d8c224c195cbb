// Fuzzes the PE reader over bytes in memory.
#include <cstddef>
#include <cstdint>

#include "locator_harness.h"
#include "platform/win32/image/pe_locator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const win32::MemorySource source({data, size});
  tamsel::fuzz::CheckLocation(source, win32::LocatePeVersionResource(source));
  return 0;
}
