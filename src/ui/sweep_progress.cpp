/*
 * Moves the progress bar through its thread's event queue; each reset raises a shared generation
 * number that outdates the steps queued before it.
 */
#include "ui/sweep_progress.h"

#include <QMetaObject>
#include <atomic>

#include "engine/parameter_block.h"
#include "engine/sweep.h"
#include "ui/controls.h"

namespace tonolad::ui {

namespace {
std::atomic<uint64_t> progressGeneration{0};
} // namespace

void PostSweepProgress(ProgressBar* bar, int32_t position)
{
    const uint64_t generation = progressGeneration.load();
    const int shown = ClampProgress(position);
    QMetaObject::invokeMethod(
        bar,
        [bar, shown, generation] {
            // A step taken while the sweep was being stopped may arrive late.
            const bool sweepOn = Params().Locked([](ParameterBlock& b) { return b.SweepOn; });
            // The flag alone is not enough: after a quick stop and restart it is true again, but a
            // step posted under generation 4 no longer matches 5.
            if (sweepOn && generation == progressGeneration.load())
                bar->setPosition(shown);
        },
        Qt::QueuedConnection);
}

void ResetSweepProgress(ProgressBar* bar)
{
    ++progressGeneration;
    bar->setPosition(0);
}

} // namespace tonolad::ui
