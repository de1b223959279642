/*
 * Compares the format a stream asks for with the one the server reports, and puts the result into
 * one line of text. DifferenceMessage calls Compare, which leaves the question of lost bits to
 * LostTo, and builds text only when something differs.
 */
#include "platform/format_difference.h"

namespace tonolad::platform {

const char* SampleKindName(SampleKind kind)
{
    switch (kind) {
    case SampleKind::S16:
        return "s16";
    case SampleKind::S24:
        return "s24";
    case SampleKind::S32:
        return "s32";
    case SampleKind::F32:
        return "f32";
    }
    return "?";
}

int ResolutionBits(SampleKind kind)
{
    switch (kind) {
    case SampleKind::S16:
        return 16;
    case SampleKind::S24:
    case SampleKind::F32:
        return 24;
    case SampleKind::S32:
        return 32;
    }
    return 0;
}

namespace {

// Gives the bits that remain, not the number dropped: S32 played as F32 gives 24, S16 played as
// S24 gives 0.
int LostTo(SampleKind asked, SampleKind played)
{
    // Has to come before the next test, which would report 32 bits for this pair.
    if (asked == SampleKind::F32 && played == SampleKind::S32)
        return 0;
    // A float's resolution is relative to its value: any integer of 24 bits
    // or fewer loses the quiet parts' bits, even at the same 24 at full scale.
    if (asked == SampleKind::F32 && played != SampleKind::F32)
        return ResolutionBits(played);
    // F32 played as F32 also ends here: 24 is not less than 24, so nothing is lost.
    return ResolutionBits(played) < ResolutionBits(asked) ? ResolutionBits(played) : 0;
}

std::string Format(const StreamSpec& format, const char* hertz)
{
    return std::string(SampleKindName(format.kind)) + " " + std::to_string(format.rate) + " " + hertz;
}

std::string Played(const ServerFormat& played, const char* hertz)
{
    std::string text = played.kind ? std::string(SampleKindName(*played.kind)) + " " : "";
    return text + std::to_string(played.rate) + " " + hertz;
}

} // namespace

FormatDifference Compare(const StreamSpec& asked, const ServerFormat& played)
{
    FormatDifference difference;
    // Without a Known answer the rate and kind are not read, and the defaults stand for no
    // difference.
    if (played.answer != ServerAnswer::Known)
        return difference;
    difference.resampled = played.rate != asked.rate;
    if (played.kind)
        difference.truncatedTo = LostTo(asked.kind, *played.kind);
    return difference;
}

std::string DifferenceMessage(const StreamSpec& asked, const ServerFormat& played, MessageLanguage language)
{
    const FormatDifference difference = Compare(asked, played);
    if (!difference.Any())
        return {};
    const std::string bits = std::to_string(difference.truncatedTo);
    if (language == MessageLanguage::Russian) {
        std::string what;
        if (difference.resampled)
            what = "передискретизируется";
        if (difference.truncatedTo != 0)
            what += (what.empty() ? "" : " и ") + std::string("усекается до ") + bits + " бит";
        return "Звуковой сервер воспроизводит " + Played(played, "Гц") + ": поток " + Format(asked, "Гц") + " " +
               what;
    }
    std::string what;
    if (difference.resampled)
        what = "resampled";
    // At least one part is present after the Any() test, so the sentence never ends at "is"; "and"
    // joins them only when both are.
    if (difference.truncatedTo != 0)
        what += (what.empty() ? "" : " and ") + std::string("truncated to ") + bits + " bits";
    return "the sound server plays " + Played(played, "Hz") + ": the " + Format(asked, "Hz") + " stream is " + what;
}

} // namespace tonolad::platform
