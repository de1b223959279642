// What the program puts into its environment so that the sound servers show
// its streams under its own name, and what of the user's it leaves alone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "platform/sound_stream_names.h"

namespace tonolad::platform {
namespace {

using Env = std::map<std::string, std::string>;

// Runs the function under test on a made-up environment, so the table below touches nothing in the
// process. A name missing from `user` is looked up as null, while one present with an empty value
// gives "". The row with the empty PULSE_PROP_OVERRIDE depends on that difference.
Env Variables(const Env& user)
{
    // The returned pointer points into `user`, which outlives the call and is not changed during
    // it.
    const auto lookup = [&user](const char* name) -> const char* {
        const auto it = user.find(name);
        return it == user.end() ? nullptr : it->second.c_str();
    };
    Env set;
    for (const EnvironmentVariable& v : SoundStreamNameVariables(lookup, "Тонолад", "tonolad"))
        set[v.name] = v.value;
    return set;
}

// Compared byte for byte, so quoting, spacing and the order of name before icon all count: single
// quotes for PulseAudio, double quotes inside braces for PipeWire.
constexpr const char* kPulseBoth = "application.name='Тонолад' application.icon_name='tonolad'";
constexpr const char* kPipeWireBoth = "{ application.name = \"Тонолад\" application.icon_name = \"tonolad\" }";

TEST(SoundStreamNameVariables, NameAndIconForBothPluginsLeavingWhatTheUserSet)
{
    struct Row {
        const char* what;
        Env user;
        Env expected;
    };
    // A variable the user set whole, even to nothing, is left out of the result. A single key the
    // user set drops only that key from PULSE_PROP_OVERRIDE, and with both keys taken the variable
    // goes too. The PulseAudio settings leave PIPEWIRE_ALSA as it is.
    const Row rows[] = {
        {"nothing set", {}, {{"PULSE_PROP_OVERRIDE", kPulseBoth}, {"PIPEWIRE_ALSA", kPipeWireBoth}}},
        {"the user's PIPEWIRE_ALSA", {{"PIPEWIRE_ALSA", "{ node.latency = 1024/48000 }"}},
         {{"PULSE_PROP_OVERRIDE", kPulseBoth}}},
        {"the user's PULSE_PROP_OVERRIDE, even empty", {{"PULSE_PROP_OVERRIDE", ""}},
         {{"PIPEWIRE_ALSA", kPipeWireBoth}}},
        {"a name in PULSE_PROP", {{"PULSE_PROP", "media.role=music application.name=Generator"}},
         {{"PULSE_PROP_OVERRIDE", "application.icon_name='tonolad'"}, {"PIPEWIRE_ALSA", kPipeWireBoth}}},
        {"an icon of the user's own", {{"PULSE_PROP_application.icon_name", "audio-card"}},
         {{"PULSE_PROP_OVERRIDE", "application.name='Тонолад'"}, {"PIPEWIRE_ALSA", kPipeWireBoth}}},
        {"both keys the user's",
         {{"PULSE_PROP_OVERRIDE_application.name", "Mine"}, {"PULSE_PROP", "application.icon_name=mine"}},
         {{"PIPEWIRE_ALSA", kPipeWireBoth}}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(Variables(row.user), row.expected) << row.what;
}

TEST(SoundStreamNameVariables, AValueThatWouldNeedEscapingIsLeftOut)
{
    const auto none = [](const char*) -> const char* { return nullptr; };
    // The name holds both kinds of quote, so it fits neither syntax unescaped; the icon still goes
    // into both.
    const std::vector<EnvironmentVariable> v = SoundStreamNameVariables(none, "It's \"odd\"", "tonolad");
    // Asserted, because the next lines index both elements; the PulseAudio variable comes first.
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[0].value, "application.icon_name='tonolad'");
    EXPECT_EQ(v[1].value, "{ application.icon_name = \"tonolad\" }");
}

// Set into the process, as the program does at its start; a variable the
// user had set is neither replaced nor counted as ours.
TEST(NameSoundStreams, SetsTheVariablesAndTellsWhichItSet)
{
    // The shell running the tests may have these set, which would change the result.
    unsetenv("PULSE_PROP_OVERRIDE");
    unsetenv("PULSE_PROP");
    setenv("PIPEWIRE_ALSA", "{ application.name = \"Mine\" }", 1);

    const std::vector<std::string> set = NameSoundStreams("Тонолад", "tonolad");
    EXPECT_EQ(set, std::vector<std::string>{"PULSE_PROP_OVERRIDE"});
    EXPECT_EQ(SoundStreamNameVariablesSet(), set);
    ASSERT_NE(std::getenv("PULSE_PROP_OVERRIDE"), nullptr);
    EXPECT_STREQ(std::getenv("PULSE_PROP_OVERRIDE"), kPulseBoth);
    EXPECT_STREQ(std::getenv("PIPEWIRE_ALSA"), "{ application.name = \"Mine\" }");

    // The environment belongs to the whole process, so later tests would otherwise see these
    // values.
    unsetenv("PULSE_PROP_OVERRIDE");
    unsetenv("PIPEWIRE_ALSA");
}

} // namespace
} // namespace tonolad::platform
