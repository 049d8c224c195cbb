// The I/O floor of reading a version resource: per file what any reader must at least do
// (open, size, two 4 KiB reads: the headers at offset 0 and one page elsewhere, close) and
// nothing else. The second read takes the file's last full page, where the resources of
// most linkers' output lie; which page it is does not change the cost of a cached read.
// usage: tamsel-io-floor FILE...
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>

namespace {

constexpr off_t kPage = 4096;

bool ReadTwoPages(const char* path, unsigned& checksum) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  std::array<unsigned char, kPage> page{};
  bool ok = fstat(fd, &st) == 0 && pread(fd, page.data(), page.size(), 0) >= 0;
  checksum += page[0];
  const off_t tail = st.st_size > kPage ? (st.st_size - kPage) / kPage * kPage : 0;
  ok = ok && pread(fd, page.data(), page.size(), tail) >= 0;
  checksum += page[0];
  close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: tamsel-io-floor FILE...\n", stderr);
    return 2;
  }
  unsigned checksum = 0;
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    if (!ReadTwoPages(argv[i], checksum)) {
      std::fprintf(stderr, "tamsel-io-floor: cannot read %s\n", argv[i]);
      ++failed;
    }
  }
  // Printing the checksum keeps the reads from being optimised away.
  std::printf("%d files, checksum %u\n", argc - 1 - failed, checksum);
  return failed == 0 ? 0 : 1;
}
