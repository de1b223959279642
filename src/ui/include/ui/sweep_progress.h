#pragma once
// The sweep's progress bar, set from the worker thread without ever waiting
// for the window thread.
#include <cstdint>

namespace tonolad::ui {

class ProgressBar;

// Worker thread: queues the position for the window thread (0..100 shown; a
// value outside is shown at the nearer end). Never blocks.
void PostSweepProgress(ProgressBar* bar, int32_t position);

// Window thread: sets the bar to 0 and drops every update still queued, so a
// step taken just before the sweep was stopped cannot show up afterwards.
void ResetSweepProgress(ProgressBar* bar);

} // namespace tonolad::ui
