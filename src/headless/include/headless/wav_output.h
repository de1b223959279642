#pragma once
// Where an export's bytes go. A file that is there as a regular file, or a
// name not taken yet, is replaced crash-safely through a temporary file beside
// it (files/replace_file.h). What is not a regular file cannot have a
// temporary renamed over it and is written straight: standard output ("-",
// for a pipe into aplay or sox), a pipe by name, a device such as /dev/null.
// The WAV header's sizes come from the length asked for, so nothing is ever
// written twice and a pipe needs no seeking.
#include <cstddef>
#include <memory>
#include <string>

#include "files/file_descriptor.h"
#include "files/replace_file.h"

namespace tonolad::headless {

// The export's name for standard output.
inline constexpr const char* kStandardOutput = "-";

class WavOutput {
public:
    // Opens the target; Error() tells whether that worked. Standard output
    // that is closed is an error (EBADF) here already.
    explicit WavOutput(const std::string& path);
    WavOutput(const WavOutput&) = delete;
    WavOutput& operator=(const WavOutput&) = delete;

    // The errno of the first failure so far, 0 when none.
    int Error() const;
    int Write(const void* data, size_t size);
    // Puts the file in place (a replaced one) or closes what was written
    // straight; returns 0 or the errno.
    int Commit();

    // True when the bytes go straight to the target: a failure or an
    // interruption then leaves there what was written so far.
    bool Straight() const { return !replacement_; }
    bool StandardOutput() const { return standardOutput_; }
    // What messages call it: "standard output" or the path.
    const std::string& Name() const { return name_; }

private:
    bool standardOutput_;
    std::string name_;
    std::unique_ptr<FileReplacement> replacement_;
    FileDescriptor owned_; // a pipe or device opened by name
    int fd_ = -1;          // where straight writes go
    int error_ = 0;
};

} // namespace tonolad::headless
