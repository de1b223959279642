/*
 * Counts open event scopes; a modal loop counts from zero, then puts the outer depth back, so
 * scopes must close in reverse order.
 */
#include "ui/event_nesting.h"

namespace tonolad::ui {

namespace {

// Window thread only.
int nestingDepth = 0;

} // namespace

NestedEventScope::NestedEventScope() { ++nestingDepth; }
NestedEventScope::~NestedEventScope() { --nestingDepth; }

ModalLoopScope::ModalLoopScope() : savedDepth_(nestingDepth) { nestingDepth = 0; }
ModalLoopScope::~ModalLoopScope() { nestingDepth = savedDepth_; }

bool InsideNestedEvent() { return nestingDepth > 0; }

} // namespace tonolad::ui
