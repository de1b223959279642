/*
 * Lists the PCMs that can play sound, from alsa-lib's configuration. ListPlaybackPcms() holds its
 * reference to the tree just while the hints are read from it, and returns an empty list when
 * there is no tree. PlaybackPcmsFrom() then filters the hints without calling ALSA, keeping their
 * order.
 */
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "alsa_errors.h"
#include "pcm_hints.h"
#include "platform/pcm_list.h"

namespace tonolad::platform {
namespace {

std::string Trimmed(const std::string& text)
{
    const auto space = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto begin = std::find_if_not(text.begin(), text.end(), space);
    // Stops at begin, so a blank line gives an empty string.
    auto end = std::find_if_not(text.rbegin(), std::make_reverse_iterator(begin), space).base();
    return std::string(begin, end);
}

} // namespace

std::vector<PlaybackPcm> PlaybackPcmsFrom(const std::vector<PcmHint>& hints)
{
    std::vector<PlaybackPcm> pcms;
    std::set<std::string> seen;
    for (const PcmHint& hint : hints) {
        if (!hint.name || hint.name->empty())
            continue;
        // A hint with no direction serves both, so it stays.
        if (hint.ioid && *hint.ioid != "Output")
            continue;
        // The first of a name wins; tested after the direction, so a dropped input entry does not
        // claim the name.
        if (!seen.insert(*hint.name).second)
            continue;
        PlaybackPcm pcm{*hint.name, {}, {}};
        std::istringstream lines(hint.description.value_or(std::string()));
        for (std::string line; std::getline(lines, line);) {
            line = Trimmed(line);
            if (line.empty())
                continue;
            // "Card\nFront\nSpeakers" gives the description "Card" and the details "Front
            // Speakers".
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
    snd_config_t* top = nullptr;
    if (snd_config_update_ref(&top) < 0 || top == nullptr)
        return {};
    std::vector<PcmHint> raw = PcmHintsOf(top);
    snd_config_unref(top);
    return PlaybackPcmsFrom(raw);
}

} // namespace tonolad::platform
