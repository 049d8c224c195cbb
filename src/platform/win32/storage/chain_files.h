// The files of a disk image's chain: the image, the extents it names, its parent and the
// parent's parents, found by the names the image module follows, so that a reader confined to
// them may read the whole chain the user named, wherever its files lie, and nothing beside it.
#pragma once

#include <string>
#include <vector>

namespace win32 {

// Each file (resolved) of the chain of the image at `path`, the image first: at most
// kMaxParentDepth links of parents below it, each file looked at before it is opened (regular
// files only, opened without blocking) and read with bounded reads only, a file met twice (a loop)
// taken once. A parent of another format than the image is a file of the chain, named by it, but
// what it names is not followed. Segments beside the image and a VDI's parent, found by UUID, are
// not named: they lie in folders known from the image's own.
std::vector<std::string> ChainFiles(const std::string& path);

}  // namespace win32
