// What a blind user hears: Orca itself, Debian's screen reader, on the real
// program in a desktop session of its own, driven by the keyboard alone. The
// tour goes round every control of the main window with Tab, enters channel 1's
// frequency and steps its amplitude, opens the help with F1 and goes through
// its links and back, sets channel 1 to -30 dBFS in «Уровни и калибровка…» and
// reads it back, and meets the sound device stopping. At each step Orca must
// speak the control by its own name with its role and its value whole: not a
// unit label in the name's place, not a number with a digit missing, and never
// nothing. What it said is printed step by step.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "support/access_session.h"
#include "support/program_in_session.h"
#include "support/screen_reader.h"

namespace tonolad::access {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Channel 1 at 1000 Hz, 50 %, a sine; channel 2 at 20000 Hz, 25 %, a
// triangle; both on; the steps 100 Hz and 1 %; the frequency sweep from 100 to
// 20000 Hz by 0.01 per buffer: numbers whose last digit a careless reader drops.
const std::vector<std::string> kTourSettings = {
    "1000", "50", "1", "90", "1", "20000", "25", "3", "1", "100", "1", "0", "100", "20000",
    " 1.00000000000000E-0002", " 0.00000000000000E+0000", " 1.00000000000000E+0002",
    " 1.00000000000000E+0000"};

// What the device-stopped message says first, whatever shows it.
const char* const kDeviceStopped = "аудиоустройство перестало воспроизводить звук";
const char* const kDeviceBack = "Звук восстановлен";

// One step of the tour: what the user does (keys as xdotool names them,
// "type:TEXT" typed character by character), and what Orca must then say: the
// control's name followed by its role, and its value. An empty field is not
// asked for.
struct Step {
    const char* what;
    std::vector<std::string> keys;
    const char* name;
    const char* role;
    const char* value;
};

std::string Joined(const std::vector<std::string>& spoken)
{
    std::string all;
    for (const std::string& s : spoken)
        all += (all.empty() ? "«" : " «") + s + "»";
    return all;
}

// The figures in a text, as Orca would speak them: "-30.00", "20000", "0.01"
// (a minus sign of either kind, a decimal point or comma between digits).
std::vector<std::string> Figures(const std::string& text)
{
    std::vector<std::string> figures;
    const std::string minus = "−";
    const auto digit = [&](size_t at) { return at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); };
    for (size_t at = 0; at < text.size();) {
        if (!digit(at) || (at > 0 && (digit(at - 1) || text[at - 1] == '.' || text[at - 1] == ','))) {
            ++at;
            continue;
        }
        std::string figure;
        if (at > 0 && (text[at - 1] == '-' || text[at - 1] == '+'))
            figure = text[at - 1];
        else if (at >= minus.size() && text.compare(at - minus.size(), minus.size(), minus) == 0)
            figure = "-";
        while (digit(at) || ((text[at] == '.' || text[at] == ',') && digit(at + 1)))
            figure += text[at++];
        figures.push_back(figure);
    }
    return figures;
}

// Why what Orca said does not do for the step; empty when it does.
std::string Fault(const Step& step, const std::vector<std::string>& spoken)
{
    if (spoken.empty())
        return "Orca said nothing";
    std::string all;
    for (const std::string& s : spoken)
        all += s + "\n";

    // A unit or a field's label standing where the name belongs.
    for (const std::string& s : spoken)
        for (const char* unit : {"Гц", "Окт", "%", "гр", "dBFS", "Vrms", "1:", "2:"})
            for (const char* role : {"text", "spin button", "combo box"})
                if (s.rfind(std::string(unit) + " " + role, 0) == 0)
                    return std::string("a unit spoken as the name: «") + unit + " " + role + "»";

    // The name, and the role after it (in the same utterance or a later one).
    if (*step.name != '\0') {
        const std::string name = step.name;
        const size_t at = all.find(name);
        if (at == std::string::npos || (*step.role != '\0' && all.find(step.role, at + name.size()) == std::string::npos))
            return "never «" + name + "»" + (*step.role == '\0' ? "" : std::string(" as a ") + step.role);
    } else if (*step.role != '\0' && all.find(step.role) == std::string::npos) {
        return std::string("never a ") + step.role;
    }

    if (*step.value != '\0') {
        // The figures Orca spoke, the name's own ("канала 1") left out.
        std::string rest = all;
        if (*step.name != '\0')
            for (size_t at = rest.find(step.name); at != std::string::npos; at = rest.find(step.name))
                rest.erase(at, std::string(step.name).size());
        const std::vector<std::string> asked = Figures(step.value);
        if (asked.size() != 1 || std::string(step.value).find_first_not_of(" -+.,0123456789") != std::string::npos)
            return rest.find(step.value) != std::string::npos ? "" : std::string("never «") + step.value + "»";
        const std::string& value = asked.front();
        bool whole = false;
        for (const std::string& said : Figures(rest)) {
            if (said == value)
                whole = true;
            else if (value.rfind(said, 0) == 0)
                return "«" + said + "» for " + value + ": a digit missing";
        }
        if (!whole)
            return "never the value " + value;
    }
    return {};
}

class OrcaTour : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        session = SharedSession(&error);
        ASSERT_NE(session, nullptr) << error;
        reader = std::make_unique<ScreenReader>(*session);
        ASSERT_TRUE(reader->Start()) << reader->Error();
        program = std::make_unique<ProgramInSession>(*session);
        gone = (fs::path(session->Dir()) / "device-gone").string();
        ASSERT_TRUE(program->Start(kTourSettings, "gone_while \"" + gone + "\"")) << program->Error();
    }

    // A failed tour keeps Orca's log (the session's folder goes with it).
    void TearDown() override
    {
        if (!HasFailure() || !reader)
            return;
        const fs::path kept = fs::current_path() / "access_orca_test.log";
        std::error_code error;
        fs::copy_file(reader->LogPath(), kept, fs::copy_options::overwrite_existing, error);
        std::cout << "Orca's log: " << (error ? reader->LogPath() + " (gone)" : kept.string()) << "\n";
    }

    // Does the step and listens; fails the test when Orca did not say what it
    // must. Prints what it said, and returns it.
    std::string Take(const Step& step, const std::function<void()>& act = {})
    {
        const size_t mark = reader->Heard().size();
        for (const std::string& key : step.keys) {
            const bool sent = key.rfind("type:", 0) == 0 ? session->Type(key.substr(5)) : session->Keys({key});
            EXPECT_TRUE(sent) << "xdotool: " << key;
        }
        if (act)
            act();
        const bool heard = reader->WaitFor(mark, [&](const auto& spoken) { return Fault(step, spoken).empty(); });
        const std::vector<std::string> spoken = reader->SpokenSince(mark);
        std::cout << step.what << ": " << Joined(spoken) << "\n";
        if (!heard)
            ADD_FAILURE() << step.what << ": " << Fault(step, spoken) << "\n  Orca said: " << Joined(spoken);
        return Joined(spoken);
    }

    AccessSession* session = nullptr;
    std::unique_ptr<ScreenReader> reader;
    std::unique_ptr<ProgramInSession> program;
    std::string gone;
};

TEST_F(OrcaTour, EveryControlByNameRoleAndWholeValueTheHelpTheLevelsAndTheDeviceStopping)
{
    // The window comes up: its title, then the control with the focus.
    Take({"the window opens", {}, "Второй (правый) канал включен", "check box", ""});
    EXPECT_NE(Joined(reader->SpokenSince(0)).find("Тонолад frame"), std::string::npos) << "the window's title";

    const Step tour[] = {
        {"Tab", {"Tab"}, "Первый (левый) канал включен", "check box", ""},
        {"Tab", {"Tab"}, "Начальное значение свипа, герц", "text", "100"},
        {"Tab", {"Tab"}, "Конечное значение свипа, герц", "text", "20000"},
        {"Tab", {"Tab"}, "Шаг свипа, октав", "text", "0.01"},
        {"Tab", {"Tab"}, "Синус, канал 1", "radio button", ""},
        {"Tab", {"Tab"}, "Меандр, канал 1", "radio button", ""},
        {"Tab", {"Tab"}, "Треугольник, канал 1", "radio button", ""},
        {"Tab", {"Tab"}, "Пила нарастающая, канал 1", "radio button", ""},
        {"Tab", {"Tab"}, "Пила спадающая, канал 1", "radio button", ""},
        {"Tab", {"Tab"}, "Ввести частоту канала 1", "push button", ""},
        {"Space opens the field", {"space"}, "Частота канала 1, герц", "text", "1000"},
        {"2500 and Enter", {"ctrl+a", "type:2500", "Return"}, "Ввести частоту канала 1", "push button", ""},
        {"Tab", {"Tab"}, "Частота канала 1 больше/меньше, герц", "spin button", "2500"},
        {"Tab", {"Tab"}, "Амплитуда канала 1, процентов", "spin button", "50"},
        {"Up", {"Up"}, "", "", "51"},
        {"Tab", {"Tab"}, "Синус, канал 2", "radio button", ""},
        {"Tab", {"Tab"}, "Меандр, канал 2", "radio button", ""},
        {"Tab", {"Tab"}, "Треугольник, канал 2", "radio button", ""},
        {"Tab", {"Tab"}, "Пила нарастающая, канал 2", "radio button", ""},
        {"Tab", {"Tab"}, "Пила спадающая, канал 2", "radio button", ""},
        {"Tab", {"Tab"}, "Ввести частоту канала 2", "push button", ""},
        {"Tab", {"Tab"}, "Частота канала 2 больше/меньше, герц", "spin button", "20000"},
        {"Tab", {"Tab"}, "Амплитуда канала 2, процентов", "spin button", "25"},
        {"Tab", {"Tab"}, "Включить зависимый режим", "check box", ""},
        {"Tab", {"Tab"}, "Вид свипа: частота", "push button", ""},
        {"Tab", {"Tab"}, "Запустить свип", "check box", ""},
        {"Tab", {"Tab"}, "Шаг изменения частоты, герц", "spin button", "100"},
        {"Tab", {"Tab"}, "Шаг изменения амплитуды, процентов", "spin button", "1"},
        {"Tab", {"Tab"}, "Помощь (F1)", "push button", ""},
        {"Tab", {"Tab"}, "Микшер: настройка звуковой карты по выходу", "push button", ""},
        {"Tab", {"Tab"}, "Перезапуск генератора", "push button", ""},
        {"Tab, round to the start", {"Tab"}, "Второй (правый) канал включен", "check box", ""},
        {"F1", {"F1"}, "Тонолад. Помощь.", "frame", "Тонолад — двухканальный генератор звуковой частоты"},
        {"Tab in the help", {"Tab"}, "Форма сигнала", "link", ""},
        {"Tab in the help", {"Tab"}, "Частота", "link", ""},
        {"Esc closes the help", {"Escape"}, "Второй (правый) канал включен", "check box", ""},
        {"Shift+F10, the menu", {"shift+F10"}, "Устройство вывода", "", ""},
        {"Up", {"Up"}, "Дизеринг TPDF", "", ""},
        {"Up", {"Up"}, "Уровни и калибровка…", "", ""},
        {"Enter: the levels", {"Return"}, "Уровень канала 1", "text", ""},
        {"-30 and Enter", {"type:-30", "Return"}, "", "notification", "-30.00"},
        {"Tab", {"Tab"}, "Единица уровня канала 1", "combo box", "dBFS"},
        {"Tab", {"Tab"}, "Сбросить уровень канала 1: амплитуда в процентах", "push button", ""},
        {"Tab: the level read back", {"Tab"}, "", "label",
         "-30.00 dBFS (пик, как у синуса); RMS этой формы: -30.00 dBFS"},
        {"Esc closes the levels", {"Escape"}, "Второй (правый) канал включен", "check box", ""},
    };
    for (const Step& step : tour)
        Take(step);

    // The device stops playing, and comes back: both are announced, wherever
    // the keyboard is; the window shows them only in its title.
    Take({"the device stops", {}, kDeviceStopped, "", ""}, [&] { std::ofstream(gone) << "gone\n"; });
    Take({"the device is back", {}, kDeviceBack, "", ""}, [&] { fs::remove(gone); });
    EXPECT_TRUE(program->Process().Running()) << program->Log();
}

} // namespace
} // namespace tonolad::access
