#pragma once
// How errors raised in the window's event handlers reach the user.
//
// An error that leaves a handler is shown in the standard error box and the
// program goes on. Errors must never travel through Qt's own frames (signal
// emission, event delivery), so a handler that runs nested inside another
// operation of ours (a check box switched on by program while the controls are
// applied) parks its error instead; the operation that caused the nested event
// takes it up again with RethrowParkedError() once Qt has returned to it.
#include <QString>
#include <functional>
#include <optional>

#include "ui/event_nesting.h"

namespace tonolad::ui {

// Runs one event handler. Outermost: an error is shown in the error box.
// Nested inside a NestedEventScope: the first error is parked.
void RunHandler(const std::function<void()>& handler);

// Runs one step of a longer operation as RunHandler runs an outermost handler,
// but hands the error's message back instead of showing it, so that the
// operation can go on with its next step and show its errors together.
std::optional<QString> RunStep(const std::function<void()>& step);

// Raises the error a nested handler parked, if any.
void RethrowParkedError();

} // namespace tonolad::ui
