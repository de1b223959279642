// The main window's captions with the fonts a Debian desktop may have: DejaVu
// Sans alone (what Qt pulls in), Liberation Sans without its narrow face, the
// package's fonts-liberation, and a face the layout does not know. Each runs the window (caption_boxes) under a
// font configuration whose one folder holds only those files, at the scale
// factors 1, 1.5 and 2: no caption runs into another or into a control, none
// leaves its container or the window, what is painted lies where the metrics
// say, and every field shows its widest value whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/child_process.h"

namespace {

using namespace tonolad::servers;
namespace fs = std::filesystem;

struct FontSet {
    const char* name;
    std::vector<const char*> files;
    const char* family; // every caption must be drawn in this one
};

const FontSet kFontSets[] = {
    {"DejaVuSans",
     {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
     "DejaVu Sans"},
    {"LiberationSans",
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf"},
     "Liberation Sans"},
    {"LiberationSansAndNarrow",
     {"/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf",
      "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf"},
     "Liberation Sans"},
    // A face none of the layout's lists names, taller in its line spacing.
    {"NimbusSans",
     {"/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
      "/usr/share/fonts/opentype/urw-base35/NimbusSans-Bold.otf"},
     "Nimbus Sans"},
};

void PrintTo(const FontSet& set, std::ostream* out)
{
    *out << set.name;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool Empty() const { return w <= 0 || h <= 0; }
    bool Intersects(const Rect& o) const
    {
        return !Empty() && !o.Empty() && x < o.x + o.w && o.x < x + w && y < o.y + o.h && o.y < y + h;
    }
    bool Inside(const Rect& o) const { return x >= o.x && y >= o.y && x + w <= o.x + o.w && y + h <= o.y + o.h; }
    Rect Grown(int d) const { return {x - d, y - d, w + 2 * d, h + 2 * d}; }
};

std::ostream& operator<<(std::ostream& out, const Rect& r)
{
    return out << '(' << r.x << ", " << r.y << ") " << r.w << "x" << r.h;
}

std::istream& operator>>(std::istream& in, Rect& r)
{
    return in >> r.x >> r.y >> r.w >> r.h;
}

struct Caption {
    std::string name, parent, family, text;
    Rect box, ink;
};

struct Control {
    std::string parent, kind;
    Rect rect;
};

// What caption_boxes printed.
struct Window {
    std::vector<std::vector<Caption>> states;
    std::vector<std::string> fields; // "name whole|scrolled family text"
    std::map<std::string, Control> controls;
    Rect rect;
};

Window Parse(const std::string& output)
{
    Window window;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "state") {
            window.states.emplace_back();
        } else if (kind == "caption" && !window.states.empty()) {
            Caption c;
            in >> c.name >> c.parent >> c.box >> c.ink >> c.family;
            std::getline(in >> std::ws, c.text);
            window.states.back().push_back(c);
        } else if (kind == "field") {
            window.fields.push_back(line.substr(6));
        } else if (kind == "control") {
            std::string name;
            Control c;
            in >> name >> c.parent >> c.rect >> c.kind;
            window.controls[name] = c;
        } else if (kind == "window") {
            in >> window.rect.w >> window.rect.h;
        }
    }
    return window;
}

class CaptionsWithFont : public ::testing::TestWithParam<std::tuple<FontSet, const char*>> {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/tonolad-fonts-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        work_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    // The window under a configuration that offers only the set's files; the
    // system's rules for hinting and aliases still apply, as on a real system
    // with only those fonts installed. No folder of the user's adds any.
    Window Run(const FontSet& set, const std::string& scale)
    {
        fs::create_directories(work_ / "fonts");
        for (const char* file : set.files)
            fs::copy_file(file, work_ / "fonts" / fs::path(file).filename());
        std::ofstream(work_ / "fonts.conf") << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
                                            << "<fontconfig>\n  <dir>" << (work_ / "fonts").string() << "</dir>\n"
                                            << "  <cachedir>" << (work_ / "cache").string() << "</cachedir>\n"
                                            << "  <include ignore_missing=\"yes\">/etc/fonts/conf.d</include>\n"
                                            << "</fontconfig>\n";
        Environment env = CurrentEnvironment();
        SetVariable(env, "FONTCONFIG_FILE", (work_ / "fonts.conf").string());
        for (const char* variable : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
            SetVariable(env, variable, work_.string());
        SetVariable(env, "QT_SCALE_FACTOR", scale);
        SetVariable(env, "QT_QPA_PLATFORM", "offscreen");
        SetVariable(env, "LANG", "C.UTF-8");
        RemoveVariable(env, "QT_FONT_DPI");
        const std::string picture = (work_ / "window.png").string();
        const CommandResult result = RunCommand({TONOLAD_CAPTION_BOXES, picture}, env, std::chrono::seconds(60));
        EXPECT_EQ(result.exitCode, 0) << result.output;
        if (const char* keep = std::getenv("TONOLAD_FONTS_SCREENSHOTS"))
            fs::copy_file(picture, fs::path(keep) / (std::string(set.name) + "-" + scale + ".png"),
                          fs::copy_options::overwrite_existing);
        return Parse(result.output);
    }

    fs::path work_;
};

TEST_P(CaptionsWithFont, FitWithoutOverlap)
{
    const auto& [set, scale] = GetParam();
    for (const char* file : set.files)
        ASSERT_TRUE(fs::exists(file)) << file << " missing (scripts/install-deps.sh installs it)";
    const Window window = Run(set, scale);
    ASSERT_EQ(window.states.size(), 2u);
    // As the window prints a family: its spaces made underscores.
    std::string family = set.family;
    std::replace(family.begin(), family.end(), ' ', '_');
    ASSERT_EQ(window.rect.w, 713);
    ASSERT_EQ(window.rect.h, 97);

    for (const std::vector<Caption>& state : window.states) {
        ASSERT_GE(state.size(), 20u) << "captions missing";
        for (const Caption& c : state) {
            SCOPED_TRACE(c.name + " \"" + c.text + "\"");
            // The configuration was what the window used: else nothing here is tested.
            EXPECT_EQ(c.family.rfind(family, 0), 0u) << "drawn in " << c.family;
            // Painted, and where the metrics say (a pixel of antialiasing beyond).
            EXPECT_FALSE(c.ink.Empty()) << "nothing painted";
            EXPECT_TRUE(c.ink.Inside(c.box.Grown(1))) << "painted " << c.ink << " outside its box " << c.box;
            EXPECT_TRUE(c.box.Inside(window.rect)) << c.box << " leaves the window";

            // Inside its container (a button's caption inside its bevel), off its frame.
            const bool onButton = window.controls.count(c.name) != 0;
            const auto container = window.controls.find(onButton ? c.name : c.parent);
            ASSERT_NE(container, window.controls.end()) << "no container " << c.parent;
            const Rect inner = onButton ? Rect{container->second.rect.x + 2, container->second.rect.y + 1,
                                               container->second.rect.w - 4, container->second.rect.h - 2}
                                        : container->second.rect.Grown(-1);
            EXPECT_TRUE(c.box.Inside(inner)) << c.box << " leaves " << container->first << " " << inner;

            for (const Caption& other : state)
                if (&other != &c && other.name < c.name) {
                    EXPECT_FALSE(c.box.Intersects(other.box))
                        << c.box << " runs into " << other.name << " \"" << other.text << "\" " << other.box;
                    EXPECT_FALSE(c.ink.Intersects(other.ink))
                        << "painted " << c.ink << " runs into " << other.name << "'s " << other.ink;
                }
            // Nor into a control that is used (the logo's picture and the
            // containers lie under captions by design).
            for (const auto& [name, control] : window.controls) {
                if (name == c.name || control.kind == "Panel" || control.kind == "GroupBox" ||
                    control.kind == "Picture")
                    continue;
                EXPECT_FALSE(c.box.Intersects(control.rect)) << c.box << " runs into " << name << " " << control.rect;
            }
        }
    }

    ASSERT_EQ(window.fields.size(), 6u);
    for (const std::string& field : window.fields)
        EXPECT_NE(field.find(" whole "), std::string::npos) << "a field hides part of its value: " << field;
}

INSTANTIATE_TEST_SUITE_P(FontsAndScales, CaptionsWithFont,
                         ::testing::Combine(::testing::ValuesIn(kFontSets), ::testing::Values("1", "1.5", "2")),
                         [](const auto& info) {
                             std::string scale = std::get<1>(info.param);
                             std::replace(scale.begin(), scale.end(), '.', '_');
                             return std::string(std::get<0>(info.param).name) + "_x" + scale;
                         });

} // namespace
