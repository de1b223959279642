/*
 * Every method locks the one mutex for its whole body, so callers see the block in one consistent
 * state; since std::mutex is not recursive, none of them may be called from inside Locked.
 */
#include "engine/parameter_block.h"

namespace tonolad {

ParameterBlock SharedParameters::Copy() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return block_;
}

BufferParams SharedParameters::TakeForBuffer() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return block_; // the buffer parameters alone
}

void SharedParameters::StoreTimes(uint64_t epoch, double time1, double time2, uint64_t frames)
{
    std::lock_guard<std::mutex> guard(mutex_);
    block_.Frame += frames;
    if (block_.TimeEpoch != epoch)
        return;
    block_.Time1 = time1;
    block_.Time2 = time2;
}

void SharedParameters::Reset()
{
    std::lock_guard<std::mutex> guard(mutex_);
    block_ = ParameterBlock{};
}

SharedParameters& Params()
{
    // A function-local static is constructed on first use, even when several threads arrive
    // together.
    static SharedParameters params;
    return params;
}

} // namespace tonolad
