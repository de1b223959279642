// A percent's peak at 16 bits is the raw amplitude the % fields have always
// given (the engine's PercentToRaw), for every value the fields hold and for
// the odd ones a settings file may.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "engine/number_texts.h"
#include "synth/reference_rules.h"

namespace tonolad {
namespace {

TEST(PercentPeak, AtSixteenBitsIsTheRawAmplitude)
{
    int64_t checked = 0;
    // Every hundredth from 0 to 100 % and beyond (ties such as 50 % among them).
    for (int32_t hundredths = -1000; hundredths <= 20000; ++hundredths) {
        const long double percent = static_cast<long double>(hundredths) / 100.0L;
        ASSERT_EQ(reference::PercentPeak(SampleFormat::S16, percent), static_cast<double>(PercentToRaw(percent)))
            << static_cast<double>(percent) << " %";
        ++checked;
    }
    for (long double percent : {1e-30L, 0.0015259L, 99.99999L, 1e7L, -1e7L, 1e30L, -1e30L,
                                std::numeric_limits<long double>::infinity(),
                                std::numeric_limits<long double>::quiet_NaN()}) {
        EXPECT_EQ(reference::PercentPeak(SampleFormat::S16, percent), static_cast<double>(PercentToRaw(percent)))
            << static_cast<double>(percent) << " %";
        ++checked;
    }
    EXPECT_EQ(checked, 21001 + 9);
}

} // namespace
} // namespace tonolad
