// What the image reader may do once it has loaded its libraries and before it parses a byte of
// the image: read the image's own files and nothing else, write nothing, reach no network, run
// no program, map no new code. Each layer is what the running kernel offers; one it lacks is
// named in the result and the rest still holds, so an old kernel costs confinement, never the
// reading.
#pragma once

#include <string>
#include <vector>

namespace reader {

struct Confinement {
  int landlock_abi = 0;  // 0: none
  bool seccomp = false;
  // Each layer the kernel did not give, in one phrase: "no Landlock (...)".
  std::vector<std::string> gaps;
  std::string GapsText() const;
};

// Before the image is known: limits (address space, CPU time, no core files), no new
// privileges, the seccomp filter. Irreversible for the process.
Confinement ConfineAhead();

// Once it is: Landlock read access to the folders that hold `image_path` (or the block device
// itself) and nothing else, added to what `confinement` holds.
void ConfineFilesTo(const std::string& image_path, Confinement& confinement);

}  // namespace reader
