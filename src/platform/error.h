#pragma once
// Base of every error the core raises. Messages are fixed English texts that are part of the
// program's behaviour: callers show them as they are.
#include <stdexcept>
#include <string>

namespace corvana {

class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A conversion that cannot be done (the equivalent of a conversion error).
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

}  // namespace corvana

namespace corvana {
// A question that needs a person, asked where no person can answer it (the headless run).
class EHostCannotAsk : public Exception {
public:
  using Exception::Exception;
};
}  // namespace corvana
