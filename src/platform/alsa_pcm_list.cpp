/*
 * Lists the PCMs that can play, in two steps: ListPlaybackPcms copies alsa-lib's hints into plain
 * strings, and PlaybackPcmsFrom filters and shapes them without touching the library. The order of
 * the hints is kept.
 */
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "alsa_errors.h"
#include "platform/pcm_list.h"

namespace tonolad::platform {
namespace {

std::string Trimmed(const std::string& text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    // The backward search stops at begin, so text of blanks alone gives an empty string and not a
    // reversed range.
    auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), space).base();
    return std::string(begin, end);
}

// One part of a hint; snd_device_name_get_hint gives a copy to free, or NULL.
std::optional<std::string> HintPart(const void* hint, const char* id)
{
    const std::unique_ptr<char, decltype(&std::free)> value(snd_device_name_get_hint(hint, id), &std::free);
    if (!value)
        return std::nullopt;
    return std::string(value.get());
}

} // namespace

std::vector<PlaybackPcm> PlaybackPcmsFrom(const std::vector<PcmHint>& hints)
{
    std::vector<PlaybackPcm> pcms;
    std::set<std::string> seen;
    for (const PcmHint& hint : hints) {
        if (!hint.name || hint.name->empty())
            continue;
        // A hint without an IOID serves both directions and is kept; only one that names another
        // direction is dropped.
        if (hint.ioid && *hint.ioid != "Output")
            continue;
        // Of several hints with the same name the first wins.
        if (!seen.insert(*hint.name).second)
            continue;
        PlaybackPcm pcm{*hint.name, {}, {}};
        std::istringstream lines(hint.description.value_or(std::string()));
        for (std::string line; std::getline(lines, line);) {
            line = Trimmed(line);
            if (line.empty())
                continue;
            // The first line that is not blank becomes the description, and the others are joined
            // with spaces: "Card", "Front", "Stereo" give "Card" and "Front Stereo".
            if (pcm.description.empty())
                pcm.description = line;
            else
                pcm.details += (pcm.details.empty() ? "" : " ") + line;
        }
        pcms.push_back(std::move(pcm));
    }
    return pcms;
}

std::vector<PlaybackPcm> ListPlaybackPcms()
{
    SilenceAlsaOnce();
    void** hints = nullptr;
    if (snd_device_name_hint(-1, "pcm", &hints) < 0 || hints == nullptr)
        return {};
    std::vector<PcmHint> raw;
    for (void** hint = hints; *hint != nullptr; ++hint)
        raw.push_back(PcmHint{HintPart(*hint, "NAME"), HintPart(*hint, "DESC"), HintPart(*hint, "IOID")});
    // The strings in raw are copies, so the hints can be freed before they are used.
    snd_device_name_free_hint(hints);
    return PlaybackPcmsFrom(raw);
}

} // namespace tonolad::platform
