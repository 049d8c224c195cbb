// The exceptions this layer raises. They end in TApplication::HandleException, which shows the
// message and lets the program go on.
#pragma once

#include <stdexcept>
#include <string>

namespace vcl {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

// A form description that cannot be read: bad syntax, or an unknown class, property, value,
// field or handler. The message names the description and the line.
class EReadError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace vcl
