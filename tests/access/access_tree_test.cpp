// The window's accessible tree as a screen reader gets it over the real
// AT-SPI bus: every control that acts has a name and a role that says what it
// is, is reachable from the keyboard, and shows the values a reader speaks;
// what a reader's user asks through the bus (an action, a value) does what a
// click does, and the program tells the reader what changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/access_session.h"
#include "support/accessible_tree.h"
#include "support/program_in_session.h"

namespace tonolad::access {
namespace {

using namespace std::chrono_literals;

class AccessibleTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        AccessSession* session = SharedSession(&error);
        ASSERT_NE(session, nullptr) << error;
        program = std::make_unique<ProgramInSession>(*session);
        ASSERT_TRUE(program->Start(ExampleSettingsLines())) << program->Error();
        tree = program->WaitForWindow();
        ASSERT_TRUE(tree.has_value()) << "the window did not come up with the focus\n" << program->Log();
    }

    // The tree read again until `holds` is true of it, within a few seconds.
    std::optional<Node> TreeWhen(const std::function<bool(const Node&)>& holds, std::chrono::milliseconds timeout = 10s)
    {
        std::optional<Node> now;
        servers::WaitUntil(
            timeout,
            [&] {
                now = program->Tree();
                return now && holds(*now);
            },
            100ms);
        return now;
    }

    std::unique_ptr<ProgramInSession> program;
    std::optional<Node> tree;
};

// The roles that say nothing of what an object does.
bool Meaningless(const std::string& role)
{
    return role == "filler" || role == "unknown" || role == "invalid" || role == "redundant object";
}

TEST_F(AccessibleTree, EveryControlThatActsIsNamedHasARoleAndTakesTheKeyboard)
{
    std::vector<std::string> acting;
    ForEach(*tree, [&](const Node& node, int) {
        if (!node.Acts())
            return;
        acting.push_back(Describe(node));
        EXPECT_FALSE(node.name.empty()) << "a control without a name: " << Describe(node);
        EXPECT_FALSE(Meaningless(node.role)) << "a control without a role: " << Describe(node);
        // A closed entry field is disabled until its ">" opens it; everything
        // else a user works with is reached by Tab.
        if (node.role != "progress bar" && node.Has("enabled")) {
            EXPECT_TRUE(node.Has("focusable")) << "out of the keyboard's reach: " << Describe(node);
        }
    });
    // What the walk saw, so that an empty tree cannot pass: the 19 buttons,
    // 6 up-downs, 2 boxes and 6 fields.
    EXPECT_GE(acting.size(), 33u) << DescribeTree(*tree);
}

// A few objects as a reader speaks them, from the example settings.
TEST_F(AccessibleTree, ValuesAndStatesAsTheWindowShowsThem)
{
    struct Expect {
        const char* role;
        const char* name;
        std::optional<double> value, minimum, maximum;
        std::optional<std::string> text;
        std::vector<std::string> has, hasNot;
        std::vector<std::string> labelledBy;
    };
    const Expect cases[] = {
        {"frame", "Тонолад", {}, {}, {}, {}, {"active"}, {}, {}},
        {"radio button", "Синус, канал 1", {}, {}, {}, {}, {"checked", "focusable"}, {}, {}},
        {"radio button", "Меандр, канал 1", {}, {}, {}, {}, {"focusable"}, {"checked"}, {}},
        {"radio button", "Треугольник, канал 2", {}, {}, {}, {}, {"checked"}, {}, {}},
        {"spin button", "Частота канала 1 больше/меньше, Гц", 1000, 1, 22000, {}, {"focusable"}, {}, {}},
        {"spin button", "Частота канала 2 больше/меньше, Гц", 440, 1, 22000, {}, {}, {}, {}},
        {"spin button", "Амплитуда канала 1, %", 50, 0, 100, {}, {}, {}, {"50", "%"}},
        {"spin button", "Амплитуда канала 2, %", 25, 0, 100, {}, {}, {}, {"25", "%"}},
        {"spin button", "Шаг изменения частоты, Гц", 10, 1, 1000, {}, {}, {}, {"10"}},
        {"spin button", "Шаг изменения амплитуды, %", 1, 1, 10, {}, {}, {}, {"1"}},
        {"text", "Частота канала 1, Гц", {}, {}, {}, "1000", {"editable"}, {"enabled"}, {"Гц"}},
        {"text", "Частота канала 2, Гц", {}, {}, {}, "440", {}, {"enabled"}, {"Гц"}},
        {"text", "Начальное значение свипа, Гц", {}, {}, {}, "100", {"enabled", "focusable"}, {}, {"Гц"}},
        {"text", "Шаг свипа, Окт", {}, {}, {}, " 0.50", {}, {}, {"Окт"}},
        {"check box", "Первый (левый) канал включен", {}, {}, {}, {}, {"checked"}, {}, {}},
        {"check box", "Второй (правый) канал включен", {}, {}, {}, {}, {"checked"}, {}, {}},
        {"check box", "Включить зависимый режим", {}, {}, {}, {}, {"focusable"}, {"checked"}, {}},
        {"check box", "Запустить свип", {}, {}, {}, {}, {"focusable"}, {"checked"}, {}},
        {"push button", "Вид свипа: частота", {}, {}, {}, {}, {"focusable"}, {}, {}},
        {"push button", "Ввести частоту канала 1", {}, {}, {}, {}, {"focusable"}, {}, {}},
        {"push button", "Помощь (F1)", {}, {}, {}, {}, {"focusable"}, {}, {}},
        {"progress bar", "Ход свипа, %", 0, 0, 100, {}, {}, {}, {}},
        // Linked mode is off: the phase is not on the screen.
        {"push button", "Ввести сдвиг фазы", {}, {}, {}, {}, {}, {"showing"}, {}},
    };
    for (const Expect& e : cases) {
        SCOPED_TRACE(e.name);
        const Node* node = FindNamed(*tree, e.role, e.name);
        ASSERT_NE(node, nullptr) << "not in the tree:\n" << DescribeTree(*tree);
        if (e.value) {
            ASSERT_TRUE(node->value.has_value()) << Describe(*node);
            EXPECT_EQ(*node->value, *e.value);
            EXPECT_EQ(node->minimum, e.minimum);
            EXPECT_EQ(node->maximum, e.maximum);
        }
        if (e.text) {
            EXPECT_EQ(node->text, e.text);
        }
        for (const std::string& state : e.has)
            EXPECT_TRUE(node->Has(state)) << state << ": " << Describe(*node);
        for (const std::string& state : e.hasNot)
            EXPECT_FALSE(node->Has(state)) << state << ": " << Describe(*node);
        for (const std::string& label : e.labelledBy)
            EXPECT_NE(std::find(node->labelledBy.begin(), node->labelledBy.end(), label), node->labelledBy.end())
                << "not labelled by «" << label << "»: " << Describe(*node);
    }

    // The shortcuts are where a reader finds them: with the buttons' actions.
    const Node* square2 = FindNamed(*tree, "radio button", "Меандр, канал 2");
    ASSERT_NE(square2, nullptr);
    ASSERT_FALSE(square2->actions.empty());
    EXPECT_EQ(square2->actions.front().second, "Ctrl+2");
}

// What a reader's user asks of the program through the bus does what a click
// does, and the program tells the reader: the chosen waveform, a value set on
// an up-down, the sweep started and stopped with its progress, the kind.
TEST_F(AccessibleTree, ReaderActionsActAsClicksAndChangesAreTold)
{
    EventRecorder events({"object:state-changed:checked", "object:property-change:accessible-value",
                          "object:property-change:accessible-name"});
    const auto told = [&](const std::string& type, const std::string& source, std::optional<int> detail1 = {}) {
        for (const EventRecorder::Event& e : events.Events())
            if (e.type.rfind(type, 0) == 0 && e.source == source && (!detail1 || e.detail1 == *detail1))
                return true;
        return false;
    };

    // A waveform chosen by its action: the choice moves, and is told.
    const Node* square = FindNamed(*tree, "radio button", "Меандр, канал 1");
    ASSERT_NE(square, nullptr);
    ASSERT_TRUE(DoAction(*square, "Toggle"));
    std::optional<Node> now = TreeWhen([](const Node& t) {
        const Node* n = FindNamed(t, "radio button", "Меандр, канал 1");
        return n != nullptr && n->Has("checked");
    });
    ASSERT_TRUE(now);
    EXPECT_FALSE(FindNamed(*now, "radio button", "Синус, канал 1")->Has("checked"));
    EXPECT_TRUE(servers::WaitUntil(5s, [&] { return told("object:state-changed:checked", "Меандр, канал 1", 1); }));
    EXPECT_TRUE(told("object:state-changed:checked", "Синус, канал 1", 0));

    // The amplitude set to 70 %: the up-down, its figure and the reader agree.
    const Node* amplitude = FindNamed(*now, "spin button", "Амплитуда канала 1, %");
    ASSERT_NE(amplitude, nullptr);
    ASSERT_TRUE(SetValue(*amplitude, 70));
    now = TreeWhen([](const Node& t) {
        const Node* n = FindNamed(t, "spin button", "Амплитуда канала 1, %");
        return n != nullptr && n->value == 70.0;
    });
    ASSERT_TRUE(now);
    EXPECT_NE(FindNamed(*now, "label", "70"), nullptr) << DescribeTree(*now);
    EXPECT_TRUE(servers::WaitUntil(5s, [&] {
        return told("object:property-change:accessible-value", "Амплитуда канала 1, %");
    }));

    // The sweep started: named for stopping, checked, the progress moving
    // buffer by buffer; stopped again, back to the start and 0.
    const Node* sweep = FindNamed(*now, "check box", "Запустить свип");
    ASSERT_NE(sweep, nullptr);
    ASSERT_TRUE(DoAction(*sweep, "Toggle"));
    now = TreeWhen([](const Node& t) {
        const Node* button = FindNamed(t, "check box", "Остановить свип");
        const Node* bar = FindNamed(t, "progress bar", "Ход свипа, %");
        return button != nullptr && button->Has("checked") && bar != nullptr && bar->value.value_or(0) > 0;
    });
    ASSERT_TRUE(now) << "the sweep did not start and move";
    EXPECT_TRUE(told("object:property-change:accessible-name", "Остановить свип"));
    EXPECT_TRUE(told("object:property-change:accessible-value", "Ход свипа, %"));
    ASSERT_TRUE(DoAction(*FindNamed(*now, "check box", "Остановить свип"), "Toggle"));
    now = TreeWhen([](const Node& t) {
        const Node* button = FindNamed(t, "check box", "Запустить свип");
        const Node* bar = FindNamed(t, "progress bar", "Ход свипа, %");
        return button != nullptr && !button->Has("checked") && bar != nullptr && bar->value == 0.0;
    });
    ASSERT_TRUE(now) << "the sweep did not stop";

    // The kind switched by its button: its name and the fields' units follow.
    ASSERT_TRUE(DoAction(*FindNamed(*now, "push button", "Вид свипа: частота"), "Press"));
    now = TreeWhen([](const Node& t) {
        return FindNamed(t, "push button", "Вид свипа: амплитуда") != nullptr &&
               FindNamed(t, "text", "Начальное значение свипа, %") != nullptr;
    });
    ASSERT_TRUE(now) << "the kind did not switch";

    // Out of reach as for the mouse: channel 2's waveforms in linked mode.
    ASSERT_TRUE(DoAction(*FindNamed(*now, "check box", "Включить зависимый режим"), "Toggle"));
    now = TreeWhen([](const Node& t) {
        const Node* mode = FindNamed(t, "check box", "Включить независимый режим");
        return mode != nullptr && mode->Has("checked");
    });
    ASSERT_TRUE(now) << "linked mode did not come on";
    const Node* sine2 = FindNamed(*now, "radio button", "Синус, канал 2");
    ASSERT_NE(sine2, nullptr);
    EXPECT_FALSE(sine2->Has("showing"));
    DoAction(*sine2, "Toggle");
    std::this_thread::sleep_for(500ms);
    now = program->Tree();
    ASSERT_TRUE(now);
    EXPECT_FALSE(FindNamed(*now, "radio button", "Синус, канал 2")->Has("checked"));
    EXPECT_TRUE(FindNamed(*now, "radio button", "Треугольник, канал 2")->Has("checked"));
    EXPECT_TRUE(program->Process().Running()) << program->Log();
}

} // namespace
} // namespace tonolad::access
