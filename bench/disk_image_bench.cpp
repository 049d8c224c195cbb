// In one process: each disk image named, found and analysed as tamsel-report does, with the
// time, the bytes read from files (the kernel's rchar, which counts every read and pread) and
// the peak RSS; then a pread floor of as many bytes in 64 KiB reads from the same file.
// usage: bench_disk_images IMAGE...   (each image once: a second look would hit the caches)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/analysis_session.h"
#include "platform/win32/storage/installation.h"
#include "platform/win32/storage/installation_name.h"

namespace {

std::uint64_t BytesRead() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") {
      return value;
    }
  }
  return 0;
}

double Ms(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

double PreadFloor(const std::string& path, std::uint64_t bytes) {
  const auto start = std::chrono::steady_clock::now();
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  std::vector<char> chunk(65536);
  for (std::uint64_t done = 0; fd >= 0 && done < bytes; done += chunk.size()) {
    if (pread(fd, chunk.data(), chunk.size(), static_cast<off_t>(done)) <= 0) {
      break;
    }
  }
  if (fd >= 0) {
    close(fd);
  }
  return Ms(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
  std::printf("%-44s %-12s %-6s %9s %11s %9s\n", "image", "container", "fs", "ms", "bytes read",
              "floor ms");
  double total = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    const std::uint64_t before = BytesRead();
    const auto start = std::chrono::steady_clock::now();
    const auto found = win32::InstallationsIn(win32::ParseInstallationName(path));
    std::string container = "-";
    std::string file_system = "-";
    if (found) {
      for (const win32::Installation& installation : *found) {
        win32::UseInstallation(installation);
        tamsel::AnalysisSession session;
        session.Run();
        if (installation.image) {
          container = installation.image->container;
          file_system = installation.image->file_system;
        }
      }
    }
    const double ms = Ms(std::chrono::steady_clock::now() - start);
    const std::uint64_t read = BytesRead() - before;
    total += ms;
    if (!found) {
      std::printf("%-44s error: %s\n", path.c_str(), found.error().Message().c_str());
      continue;
    }
    std::printf("%-44s %-12s %-6s %9.2f %11llu %9.3f\n", path.substr(path.rfind('/') + 1).c_str(),
                container.c_str(), file_system.c_str(), ms, static_cast<unsigned long long>(read),
                PreadFloor(path, read));
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d images in %.1f ms; peak RSS %.1f MiB\n", argc - 1, total,
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
