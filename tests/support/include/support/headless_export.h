#pragma once
// The export as the program makes it, for tests: the start prepared, then
// written.
#include <cstdint>
#include <string>

#include "headless/export_wav.h"
#include "headless/start.h"

namespace tonolad::testing {

inline std::string Export(const StartRequest& request, const std::string& path, int64_t frames)
{
    PreparedStart start = headless::PrepareStart(request);
    headless::ExportRequest out;
    out.path = path;
    out.frames = frames;
    return headless::ExportWav(start, out);
}

} // namespace tonolad::testing
