// Reads from containers that keep a disk in fixed-size blocks (VDI, dynamic VHD): a range of the
// disk is split where it crosses a block boundary, and each piece is read by the container's
// own rule for that block.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace disk {

// Calls read(block, offset within the block, piece) for each piece of `out` at `offset`, in
// order; false when the range is not all inside `disk_size` or a piece cannot be read.
template <class ReadPiece>
bool ReadBlockwise(std::uint64_t disk_size, std::uint64_t block_size, std::uint64_t offset,
                   std::span<std::uint8_t> out, ReadPiece&& read) {
  if (block_size == 0 || offset > disk_size || out.size() > disk_size - offset) {
    return false;
  }
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    const std::uint64_t within = at % block_size;
    const std::size_t length =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size() - done, block_size - within));
    if (!read(at / block_size, within, out.subspan(done, length))) {
      return false;
    }
    done += length;
  }
  return true;
}

}  // namespace disk
