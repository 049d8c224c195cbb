// The floor under reading an installation out of a disk image: the byte ranges a reader
// needs, known beforehand, each read with one pread and nothing parsed. RANGES holds
// "OFFSET LENGTH" lines (images_vs_extract.sh takes them from tamsel-report's own reads of
// the image, merged). RUNS rounds of open, every pread, close; with RUNS > 1 prints the time
// and bytes of one round.
// usage: tamsel-pread-floor IMAGE RANGES [RUNS]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <utility>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: tamsel-pread-floor IMAGE RANGES [RUNS]\n", stderr);
    return 2;
  }
  const int runs = argc > 3 ? std::atoi(argv[3]) : 1;
  std::vector<std::pair<off_t, std::size_t>> ranges;
  std::ifstream in(argv[2]);
  long long offset = 0;
  long long length = 0;
  std::size_t largest = 0;
  while (in >> offset >> length) {
    if (offset < 0 || length <= 0) {
      std::fprintf(stderr, "tamsel-pread-floor: bad range %lld %lld\n", offset, length);
      return 2;
    }
    ranges.emplace_back(static_cast<off_t>(offset), static_cast<std::size_t>(length));
    largest = std::max(largest, static_cast<std::size_t>(length));
  }
  if (ranges.empty() || runs <= 0) {
    std::fprintf(stderr, "tamsel-pread-floor: no ranges in %s, or RUNS not positive\n", argv[2]);
    return 2;
  }
  std::vector<unsigned char> buffer(largest);
  unsigned checksum = 0;
  long long bytes = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int run = 0; run < runs; ++run) {
    const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      std::perror(argv[1]);
      return 1;
    }
    for (const auto& [at, size] : ranges) {
      const ssize_t got = pread(fd, buffer.data(), size, at);
      if (got <= 0) {
        std::fprintf(stderr, "tamsel-pread-floor: %s: short read at %lld\n", argv[1],
                     static_cast<long long>(at));
        close(fd);
        return 1;
      }
      bytes += got;
      checksum += buffer[0];
    }
    close(fd);
  }
  const std::chrono::duration<double, std::micro> total = std::chrono::steady_clock::now() - start;
  if (runs > 1) {
    std::printf("%10.1f us/run %12lld bytes/run (%zu preads; checksum %u)\n", total.count() / runs,
                bytes / runs, ranges.size(), checksum);
  }
  return 0;
}
