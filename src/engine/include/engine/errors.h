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

// The sound device cannot be opened (the probe before every start failed).
inline constexpr const char* kDeviceError = "Ошибка аудиоустройства";
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";

// The text as a message may quote it: the bytes of what would not show in a
// message box (a control character, U+FEFF, a byte that is no part of a UTF-8
// character) are written as "\xHH". A NUL would even end the message there.
std::string VisibleText(const std::string& text);

// "'%s' is not a valid integer value" with the text that was read, made visible.
[[noreturn]] inline void ThrowConvertError(const std::string& text)
{
    throw Error("'" + VisibleText(text) + "' is not a valid integer value");
}

} // namespace tonolad
