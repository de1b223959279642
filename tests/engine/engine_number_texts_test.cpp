// How the fields and the settings file are read and written: the lenient
// readings that never fail, the whole-integer reading that does, and the
// fixed-point text of the sweep fields.
#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/errors.h"
#include "engine/number_texts.h"

namespace tonolad {
namespace {

TEST(CutChars, CountsCodePointsNotBytes)
{
    struct Case {
        std::string text;
        size_t n;
        std::string cut;
    } cases[] = {
        {"", 8, ""},
        {"12345678", 8, "12345678"},
        {"123456789", 8, "12345678"},
        {"440", 16, "440"},
        {"abc", 0, ""},
        {"Гц123", 3, "Гц1"},         // two-byte letters
        {"ГГГГГГГГГ", 8, "ГГГГГГГГ"}, // nine letters, eighteen bytes
        {"€€x", 2, "€€"},             // three-byte signs
        {"a😀b", 2, "a😀"},           // a four-byte sign stays whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutChars(c.text, c.n), c.cut) << "'" << c.text << "' cut to " << c.n;
}

struct IntegerCase {
    const char* text;
    int32_t value;
};

TEST(LeadingInteger, ReadsTheIntegerAtTheStart)
{
    const IntegerCase cases[] = {
        {"1000", 1000},
        {"1000abc", 1000},
        {"abc", 0},
        {"", 0},
        {"   ", 0},
        {"  42", 42},
        {"+42", 42},
        {"-20", -20},
        {"-20a", 20}, // the sign counts only when the reading reaches the end
        {"-20 ", 20},
        {"- 20", 0},
        {"$3E8", 1000},
        {"$3e8", 1000},
        {"x3E8", 1000},
        {"X3E8", 1000},
        {"0x3E8", 1000},
        {"0X3e8", 1000},
        {"-$10", -16},
        {"$", 0},
        {"$G", 0},
        {"0x", 0}, // "0x" is the prefix; no hexadecimal digit follows
        {"0", 0},
        {"012", 12},
        {"12.7", 12},
        {"1e3", 1},
        {"12345678", 12345678},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        // Beyond 32 bits the reading saturates instead of wrapping around.
        {"2147483648", std::numeric_limits<int32_t>::max()},
        {"99999999999999999999999999999999", std::numeric_limits<int32_t>::max()},
        {"-99999999999999999999999999999999", std::numeric_limits<int32_t>::min()},
        {"-99999999999999999999999999999999z", std::numeric_limits<int32_t>::max()},
        {"$FFFFFFFFFFFFFFFFFFFF", std::numeric_limits<int32_t>::max()},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(LeadingInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(LeadingInteger, ReadsTheFirstEightDigitsOfANineDigitField)
{
    EXPECT_EQ(LeadingInteger(CutChars("123456789", 8)), 12345678);
}

TEST(WholeInteger, AcceptsWholeIntegers)
{
    const IntegerCase cases[] = {
        {"90", 90},       {"0", 0},          {"-45", -45},       {"+45", 45},
        {"  360", 360},   {"$168", 360},     {"0x168", 360},     {"-$B4", -180},
        {"00090", 90},    {"2147483647", 2147483647},           {"-2147483648", std::numeric_limits<int32_t>::min()},
    };
    for (const IntegerCase& c : cases)
        EXPECT_EQ(WholeInteger(c.text), c.value) << "'" << c.text << "'";
}

TEST(WholeInteger, RejectsEverythingElseNamingTheText)
{
    for (const char* text : {"", " ", "90 ", "9 0", "90°", "abc", "-", "+", "$", "0x", "1.5", "1e2", "-20a",
                             "2147483648", "-2147483649", "99999999999999999999", "$100000000"}) {
        try {
            WholeInteger(text);
            ADD_FAILURE() << "'" << text << "' was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

// A garbage line may hold bytes that would not show in a message box; a NUL
// would even end the message early. Their bytes are named instead.
TEST(WholeInteger, RejectionShowsInvisibleBytesByTheirValue)
{
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {std::string("12\0", 3), "12\\x00"},
        {std::string("\0\0", 2), "\\x00\\x00"},
        {"\t5", "\\x095"},
        {"9\x7f", "9\\x7F"},
        {"\x1b[1m", "\\x1B[1m"},
        {"\xff" "1", "\\xFF1"},                         // no UTF-8 at all
        {"1\xd0", "1\\xD0"},                         // a Cyrillic letter cut in two
        {"\xc0\xb1", "\\xC0\\xB1"},                 // an overlong "1"
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},       // a lone surrogate
        {"\xc2\x85", "\\xC2\\x85"},                 // NEL, a C1 control
        {"\xef\xbb\xbf" "90", "\\xEF\\xBB\\xBF90"},   // a byte-order mark out of place
        // What shows stays as it is.
        {"фаза", "фаза"},
        {"90°", "90°"},
        {"1\\x00", "1\\x00"},
        {"\xf0\x9f\x8e\xb5", "\xf0\x9f\x8e\xb5"},   // a 4-byte character
    };
    for (const auto& c : cases) {
        try {
            WholeInteger(c.text);
            ADD_FAILURE() << "'" << c.shown << "' was read";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "'" + c.shown + "' is not a valid integer value");
        }
    }
}

struct NumberCase {
    const char* text;
    long double value;
};

TEST(LeadingNumber, ReadsWholeNumbersAndFallsBackToTheDigitsGathered)
{
    const NumberCase cases[] = {
        // Numbers as a whole.
        {"-5", -5.0L},
        {"1.5", 1.5L},
        {"+2.25", 2.25L},
        {"  440", 440.0L},
        {"0.1", 0.1L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {"1e3", 1000.0L},
        {"1.5E+2", 150.0L},
        {"-25e-1", -2.5L},
        {"", 0.0L},
        {"    ", 0.0L},
        // Anything else: all mantissa digits so far as one whole number, no
        // sign, no exponent.
        {"440Hz", 440.0L},
        {"1,5", 1.0L},
        {"-5x", 5.0L},
        {"1.5x", 15.0L},
        {"12 ", 12.0L},
        {"1.50 ", 150.0L},
        {"-1.25 ", 125.0L},
        {"1.5e", 15.0L},
        {"1.5e+", 15.0L},
        {"2.5e3x", 25.0L},
        {"1.2.3", 12.0L},
        {"abc", 0.0L},
        {"-", 0.0L},
        {".", 0.0L},
        {"- 5", 0.0L},
        {"\t5", 0.0L},
    };
    for (const NumberCase& c : cases)
        EXPECT_EQ(LeadingNumber(c.text), c.value) << "'" << c.text << "'";
}

TEST(LeadingNumber, DecimalPointIsAlwaysADot)
{
    // The user's locale may use a comma; the fields never do.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    const bool switched = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") || std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(LeadingNumber("1.5"), 1.5L);
    EXPECT_EQ(LeadingNumber("1,5"), 1.0L);
    EXPECT_EQ(TwoDecimals(1.5L), " 1.50");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!switched)
        GTEST_LOG_(INFO) << "no comma locale installed; read under the C locale only";
}

TEST(LeadingNumber, ExtremeTextsStayFinite)
{
    EXPECT_EQ(LeadingNumber("1e99999"), LDBL_MAX);
    EXPECT_EQ(LeadingNumber("-1e99999"), -LDBL_MAX);
    EXPECT_EQ(LeadingNumber("1e-99999"), 0.0L);
    EXPECT_EQ(LeadingNumber("1e4000"), 1e4000L);
    // Thousands of digits gather into a huge but finite value.
    EXPECT_EQ(LeadingNumber(std::string(6000, '9') + "x"), LDBL_MAX);
    EXPECT_TRUE(std::isfinite(LeadingNumber(std::string(6000, '9'))));
    EXPECT_EQ(LeadingNumber("0." + std::string(200, '0') + "1"), 1e-201L);
}

TEST(TwoDecimals, RoundsHalfUpOnTheExactDigits)
{
    struct Case {
        long double value;
        const char* text;
    } cases[] = {
        {1.5, " 1.50"},
        {0.1, " 0.10"},
        {0.005, " 0.01"}, // the double 0.005 lies just above 0.005
        {12.5, "12.50"},
        {20, "20.00"},
        {100, "100.00"},
        {0, " 0.00"},
        {0.125, " 0.13"},  // an exact tie goes up
        {0.375, " 0.38"},
        {1.005, " 1.00"},  // the double 1.005 lies just below 1.005
        {0.123, " 0.12"},
        {9.996, "10.00"},  // carries into a new digit
        {99.999, "100.00"},
        {-1.5, "-1.50"},
        {-0.125, "-0.13"},
        {-12.5, "-12.50"},
        {-0.001, " 0.00"}, // rounds to zero: no sign
        {0.0049, " 0.00"},
        {1e-300, " 0.00"},
        {12345678.9, "12345678.90"},
        {1e20, "100000000000000000000.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TwoDecimals(static_cast<double>(c.value)), c.text) << static_cast<double>(c.value);
}

TEST(TwoDecimals, HugeValuesKeepAllTheirDigits)
{
    const std::string text = TwoDecimals(LDBL_MAX);
    EXPECT_EQ(text.size(), 4933u + 3u);
    EXPECT_EQ(text.substr(0, 6), "118973");
    EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST(PercentToRaw, RoundsToTheNearestEvenRaw)
{
    struct Case {
        long double percent;
        int32_t raw;
    } cases[] = {
        {0, 0},          {1, 328},      {10, 3277},   {25, 8192},
        {50, 16384},     // 16383.5 goes to the even 16384
        {100, 32767},    {1.5, 492},    {-10, -3277}, {0.0015259, 0}, // 0.49999..
        {0.0015260, 1},  // 0.50002..
        {1e30, std::numeric_limits<int32_t>::max()},
        {-1e30, std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PercentToRaw(c.percent), c.raw) << static_cast<double>(c.percent);
}

TEST(RoundToInt64, TiesToEvenAndSaturates)
{
    struct Case {
        long double value;
        int64_t result;
    } cases[] = {
        {2.5L, 2},
        {3.5L, 4},
        {-2.5L, -2},
        {-0.5L, 0},
        {0.5L, 0},
        {1.5L, 2},
        {0.49999999999999999L, 0},
        {1e30L, std::numeric_limits<int64_t>::max()},
        {-1e30L, std::numeric_limits<int64_t>::min()},
        {9223372036854775807.0L, std::numeric_limits<int64_t>::max()},
        {-9223372036854775808.0L, std::numeric_limits<int64_t>::min()},
        {std::numeric_limits<long double>::infinity(), std::numeric_limits<int64_t>::max()},
        {-std::numeric_limits<long double>::infinity(), std::numeric_limits<int64_t>::min()},
        {std::numeric_limits<long double>::quiet_NaN(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RoundToInt64(c.value), c.result) << static_cast<double>(c.value);
}

TEST(PlainInteger, WritesDigitsWithASign)
{
    EXPECT_EQ(PlainInteger(0), "0");
    EXPECT_EQ(PlainInteger(440), "440");
    EXPECT_EQ(PlainInteger(-20), "-20");
    EXPECT_EQ(PlainInteger(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
}

// What the sweep fields show is read back to the same value, up to the two
// decimals they keep: a step of 0.123 comes back as 0.12 behind one blank.
TEST(NumberTexts, TwoDecimalsReadsBack)
{
    struct Case {
        double value;
        double readBack;
    } cases[] = {{0.0, 0.0},     {0.5, 0.5},     {12.34, 12.34}, {99.99, 99.99},
                 {100.0, 100.0}, {-3.25, -3.25}, {0.123, 0.12},  {2.676, 2.68}};
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<double>(LeadingNumber(TwoDecimals(c.value))), c.readBack) << c.value;
    EXPECT_EQ(TwoDecimals(0.123), " 0.12");
}

} // namespace
} // namespace tonolad
