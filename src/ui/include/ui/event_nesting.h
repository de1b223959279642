#pragma once
// How deep the window's event handlers run inside operations of ours. An
// operation that makes a Qt call which may run handlers synchronously (a check
// box switched on by program while the controls are applied) marks itself, so
// that those handlers know they are nested; a modal box runs an event loop of
// its own, and handlers started from there are outermost again.
namespace tonolad::ui {

// Marks an operation during which handlers may run nested (synchronously, from
// inside a Qt call it makes).
class NestedEventScope {
public:
    NestedEventScope();
    ~NestedEventScope();
    NestedEventScope(const NestedEventScope&) = delete;
    NestedEventScope& operator=(const NestedEventScope&) = delete;
};

// Marks a modal box's own event loop: handlers run from there are outermost.
class ModalLoopScope {
public:
    ModalLoopScope();
    ~ModalLoopScope();
    ModalLoopScope(const ModalLoopScope&) = delete;
    ModalLoopScope& operator=(const ModalLoopScope&) = delete;

private:
    int savedDepth_;
};

// Whether a handler that runs now is nested inside an operation of ours.
bool InsideNestedEvent();

} // namespace tonolad::ui
