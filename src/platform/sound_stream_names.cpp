/*
 * Builds environment variables that carry the application's name and icon to libpulse and
 * PipeWire's ALSA plugin, and puts them into the process environment. One function composes the
 * variables through a lookup passed in and changes nothing itself. Another runs it on the real
 * environment, sets the results and remembers their names under a mutex, for a later query to copy
 * out.
 */
#include "platform/sound_stream_names.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace tonolad::platform {
namespace {

struct SetNames {
    std::mutex mutex;
    std::vector<std::string> names;
};

SetNames& LastSet()
{
    static SetNames set;
    return set;
}

// Both formats quote a value the same simple way as long as it holds no quote
// and no backslash; a value that does is not ours to guess at.
bool Quotable(const std::string& value)
{
    return value.find_first_of("'\"\\") == std::string::npos;
}

} // namespace

std::vector<EnvironmentVariable> SoundStreamNameVariables(const std::function<const char*(const char*)>& lookup,
                                                          const std::string& applicationName,
                                                          const std::string& iconName)
{
    const std::pair<const char*, const std::string*> properties[] = {{"application.name", &applicationName},
                                                                    {"application.icon_name", &iconName}};
    std::vector<EnvironmentVariable> variables;

    // libpulse: PULSE_PROP_OVERRIDE="key='value' ...". A key the user gives in
    // PULSE_PROP, PULSE_PROP_<key> or PULSE_PROP_OVERRIDE_<key> is theirs.
    if (lookup("PULSE_PROP_OVERRIDE") == nullptr) {
        // Unlike the override, which rules out this whole block when set, PULSE_PROP holds back
        // just the keys its text mentions.
        const char* userProps = lookup("PULSE_PROP");
        std::string value;
        for (const auto& [key, text] : properties) {
            if (text->empty() || !Quotable(*text))
                continue;
            // A plain substring test is enough to tell the two keys apart, since neither contains
            // the other.
            if (userProps != nullptr && std::strstr(userProps, key) != nullptr)
                continue;
            if (lookup(("PULSE_PROP_" + std::string(key)).c_str()) != nullptr ||
                lookup(("PULSE_PROP_OVERRIDE_" + std::string(key)).c_str()) != nullptr)
                continue;
            // With the name Tone and the icon tone this gives application.name='Tone'
            // application.icon_name='tone'; the blank goes in only between entries, so a skipped
            // first key leaves none in front.
            value += (value.empty() ? "" : " ") + std::string(key) + "='" + *text + "'";
        }
        if (!value.empty())
            variables.push_back({"PULSE_PROP_OVERRIDE", value});
    }

    // PipeWire's plugin: PIPEWIRE_ALSA="{ key = "value" ... }" (SPA JSON).
    if (lookup("PIPEWIRE_ALSA") == nullptr) {
        std::string value;
        for (const auto& [key, text] : properties)
            if (!text->empty() && Quotable(*text))
                value += " " + std::string(key) + " = \"" + *text + "\"";
        // If both texts were empty or unquotable, no variable is made, rather than one with empty
        // braces.
        if (!value.empty())
            variables.push_back({"PIPEWIRE_ALSA", "{" + value + " }"});
    }
    return variables;
}

std::vector<std::string> NameSoundStreams(const std::string& applicationName, const std::string& iconName)
{
    std::vector<std::string> names;
    for (const EnvironmentVariable& variable :
         SoundStreamNameVariables([](const char* name) { return std::getenv(name); }, applicationName, iconName)) {
        // The final 0 keeps setenv from overwriting a value already there; a variable that cannot
        // be set is left out of the list.
        if (setenv(variable.name.c_str(), variable.value.c_str(), 0) == 0)
            names.push_back(variable.name);
    }
    SetNames& set = LastSet();
    std::lock_guard lock(set.mutex);
    // Replaces the earlier list: variables set by a previous call are now found by the lookup, so
    // they are not named again.
    set.names = names;
    return names;
}

std::vector<std::string> SoundStreamNameVariablesSet()
{
    SetNames& set = LastSet();
    std::lock_guard lock(set.mutex);
    return set.names;
}

} // namespace tonolad::platform
