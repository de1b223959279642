/*
 * Catches what window handlers throw. An outermost handler's error goes to a message box; a nested
 * one's is parked until the running operation rethrows it through RethrowParkedError, or RunStep
 * collects it at the end.
 */
#include "ui/handler_guard.h"

#include <QString>
#include <exception>
#include <optional>

#include "engine/errors.h"
#include "ui/message_boxes.h"

namespace tonolad::ui {

namespace {

// Window thread only.
std::exception_ptr parked;

QString MessageOf(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Неизвестная ошибка");
    }
}

} // namespace

void RethrowParkedError()
{
    if (parked) {
        std::exception_ptr error = parked;
        // Cleared before the throw, so a step that catches this error and finishes normally is not
        // reported as failed.
        parked = nullptr;
        std::rethrow_exception(error);
    }
}

std::optional<QString> RunStep(const std::function<void()>& step)
{
    std::exception_ptr error;
    {
        NestedEventScope outermost;
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    }
    // A nested error that no operation took up belongs to this step too.
    if (!error && parked)
        error = parked;
    // The step's own error wins over a parked one; clearing in either case keeps it out of the
    // next step.
    parked = nullptr;
    if (error)
        return MessageOf(error);
    return std::nullopt;
}

void RunHandler(const std::function<void()>& handler)
{
    if (InsideNestedEvent()) {
        NestedEventScope nested;
        try {
            handler();
        } catch (...) {
            // The first nested error is kept; later ones are dropped while it waits.
            if (!parked)
                parked = std::current_exception();
        }
        return;
    }
    if (const std::optional<QString> error = RunStep(handler))
        ShowErrorBox(*error);
}

} // namespace tonolad::ui
