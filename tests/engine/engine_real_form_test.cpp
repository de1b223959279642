// The 23-character real form in which the settings file keeps its real values.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/errors.h"
#include "engine/number_texts.h"

namespace tonolad {
namespace {

struct RealCase {
    double value;
    const char* form;
};

// The expected forms come from the exact decimal expansion of each double,
// rounded half up at the 15th significant digit.
const RealCase kRealCases[] = {
    {1.5, " 1.50000000000000E+0000"},
    {0.01, " 1.00000000000000E-0002"},
    {100.0, " 1.00000000000000E+0002"},
    {0.0, " 0.00000000000000E+0000"},
    {-0.0, " 0.00000000000000E+0000"},
    {-2.5, "-2.50000000000000E+0000"},
    {0.005, " 5.00000000000000E-0003"},
    {-123.456, "-1.23456000000000E+0002"},
    {1.0 / 3.0, " 3.33333333333333E-0001"},
    {2.0 / 3.0, " 6.66666666666667E-0001"},
    // Exactly representable ties: half up, not to even.
    {1234567890123445.0, " 1.23456789012345E+0015"},
    {1234567890123455.0, " 1.23456789012346E+0015"},
    {-1234567890123445.0, "-1.23456789012345E+0015"},
    // The double written 9.999999999999995 is 9.99999999999999467...: no carry;
    // 9.999999999999996 is 9.99999999999999644...: the carry makes a new digit.
    {9.999999999999995, " 9.99999999999999E+0000"},
    {9.999999999999996, " 1.00000000000000E+0001"},
    {-9.999999999999996, "-1.00000000000000E+0001"},
    {99999999999999.95, " 1.00000000000000E+0014"},
    // Rounded on the exact digits, not on the shortest text of the double.
    {1.000000000000005, " 1.00000000000001E+0000"},
    {4.35, " 4.35000000000000E+0000"},
    {1e100, " 1.00000000000000E+0100"},
    {1e-5, " 1.00000000000000E-0005"},
    {1e21, " 1.00000000000000E+0021"},
    {std::numeric_limits<double>::max(), " 1.79769313486232E+0308"},
    {-std::numeric_limits<double>::max(), "-1.79769313486232E+0308"},
    {std::numeric_limits<double>::min(), " 2.22507385850720E-0308"},
    {std::numeric_limits<double>::denorm_min(), " 4.94065645841247E-0324"},
    {-std::numeric_limits<double>::denorm_min(), "-4.94065645841247E-0324"},
    {2.225073858507201e-308, " 2.22507385850720E-0308"}, // the largest denormal
};

TEST(RealForm, Table)
{
    for (const RealCase& c : kRealCases) {
        const std::string form = RealForm(c.value);
        EXPECT_EQ(form, c.form) << "value " << c.value;
        EXPECT_EQ(form.size(), 23u);
    }
}

TEST(RealForm, NonFiniteIsAnInvalidOperation)
{
    for (double v : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
        try {
            RealForm(v);
            ADD_FAILURE() << "no error for " << v;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), kInvalidOperation);
        }
    }
}

} // namespace
} // namespace tonolad
