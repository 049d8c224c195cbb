// The progress line on stderr: inputs done of the total (once the inputs are all known), the
// rate and the time left. Shown only on a terminal and only once the run has lasted a second,
// so short runs and redirected runs never see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsel::report {

class Progress {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Progress(bool enabled, Clock::time_point start = Clock::now())
      : enabled_(enabled), start_(start) {}

  // Redraws the line when it is due (at most ten times a second).
  void Update(std::uint64_t done, std::optional<std::uint64_t> total,
              Clock::time_point now = Clock::now());
  // Takes the line off the terminal, before other stderr text or at the end.
  void Clear();

  // The line's text, without the carriage return.
  static std::string Line(std::uint64_t done, std::optional<std::uint64_t> total, double seconds);

 private:
  bool enabled_;
  Clock::time_point start_;
  Clock::time_point drawn_{};
  bool shown_ = false;
};

}  // namespace tamsel::report
