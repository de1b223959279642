#pragma once
// Errors are raised, not returned; each carries the exact message the user sees
// (the error box adds the final "." where it belongs).
#include <stdexcept>
#include <string>

namespace tonolad {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";

// "'%s' is not a valid integer value" with the text that was read.
[[noreturn]] inline void ThrowConvertError(const std::string& text)
{
    throw Error("'" + text + "' is not a valid integer value");
}

} // namespace tonolad
