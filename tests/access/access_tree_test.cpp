// The window's accessible tree as a screen reader gets it over the real
// AT-SPI bus: every control that acts has a name of its own (no label stands
// in for it) and a role that says what it is, is reachable from the keyboard,
// and shows the values a reader speaks, its text told as one piece; what a
// reader's user asks through the bus (an action, a value) does what a click
// does, and the program tells the reader what changed. The help page is a
// document of headings, lists and links; the context menu and the levels
// dialog are where a reader looks for them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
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
        session = SharedSession(&error);
        ASSERT_NE(session, nullptr) << error;
        program = std::make_unique<ProgramInSession>(*session);
        ASSERT_TRUE(program->Start(ExampleSettingsLines())) << program->Error();
        tree = program->WaitForWindow();
        ASSERT_TRUE(tree.has_value()) << "the window did not come up with the focus\n" << program->Log();
    }

    // The tree read again until `holds` is true of it, within a few seconds;
    // nothing when it never was.
    std::optional<Node> TreeWhen(const std::function<bool(const Node&)>& holds, std::chrono::milliseconds timeout = 10s)
    {
        std::optional<Node> now;
        const bool held = servers::WaitUntil(
            timeout,
            [&] {
                now = program->Tree();
                return now && holds(*now);
            },
            100ms);
        return held ? now : std::nullopt;
    }

    AccessSession* session = nullptr;
    std::unique_ptr<ProgramInSession> program;
    std::optional<Node> tree;
};

// The roles that say nothing of what an object does.
bool Meaningless(const std::string& role)
{
    return role == "filler" || role == "unknown" || role == "invalid" || role == "redundant object";
}

size_t Characters(const std::string& utf8)
{
    return static_cast<size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// What a reader takes for a piece of text ends where the text ends: Orca
// speaks a text as far as the runs of its attributes reach ("100" of "1000"
// when the last run stops short).
void ExpectTextsWhole(const Node& tree)
{
    ForEach(tree, [&](const Node& node, int) {
        if (!node.text || node.text->empty())
            return;
        ASSERT_TRUE(node.lastRun.has_value()) << Describe(node);
        EXPECT_LE(node.lastRun->first, static_cast<int>(Characters(*node.text)) - 1) << Describe(node);
        EXPECT_EQ(node.lastRun->second, static_cast<int>(Characters(*node.text))) << Describe(node);
    });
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
        // A reader speaks the label in the name's place ("Гц text").
        EXPECT_TRUE(node.labelledBy.empty()) << "labelled instead of named: " << Describe(node);
        // A closed entry field is disabled until its ">" opens it; everything
        // else a user works with is reached by Tab.
        if (node.role != "progress bar" && node.Has("enabled")) {
            EXPECT_TRUE(node.Has("focusable")) << "out of the keyboard's reach: " << Describe(node);
        }
    });
    // What the walk saw, so that an empty tree cannot pass: the 19 buttons,
    // 6 up-downs, 2 boxes and 6 fields.
    EXPECT_GE(acting.size(), 33u) << DescribeTree(*tree);
    ExpectTextsWhole(*tree);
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
    };
    const Expect cases[] = {
        {"frame", "Тонолад", {}, {}, {}, {}, {"active"}, {}},
        {"radio button", "Синус, канал 1", {}, {}, {}, {}, {"checked", "focusable"}, {}},
        {"radio button", "Меандр, канал 1", {}, {}, {}, {}, {"focusable"}, {"checked"}},
        {"radio button", "Треугольник, канал 2", {}, {}, {}, {}, {"checked"}, {}},
        {"spin button", "Частота канала 1 больше/меньше, герц", 1000, 1, 22000, {}, {"focusable"}, {}},
        {"spin button", "Частота канала 2 больше/меньше, герц", 440, 1, 22000, {}, {}, {}},
        {"spin button", "Амплитуда канала 1, процентов", 50, 0, 100, {}, {}, {}},
        {"spin button", "Амплитуда канала 2, процентов", 25, 0, 100, {}, {}, {}},
        {"spin button", "Шаг изменения частоты, герц", 10, 1, 1000, {}, {}, {}},
        {"spin button", "Шаг изменения амплитуды, процентов", 1, 1, 10, {}, {}, {}},
        {"text", "Частота канала 1, герц", {}, {}, {}, "1000", {"editable"}, {"enabled"}},
        {"text", "Частота канала 2, герц", {}, {}, {}, "440", {}, {"enabled"}},
        {"text", "Начальное значение свипа, герц", {}, {}, {}, "100", {"enabled", "focusable"}, {}},
        {"text", "Шаг свипа, октав", {}, {}, {}, " 0.50", {}, {}},
        {"check box", "Первый (левый) канал включен", {}, {}, {}, {}, {"checked"}, {}},
        {"check box", "Второй (правый) канал включен", {}, {}, {}, {}, {"checked"}, {}},
        {"check box", "Включить зависимый режим", {}, {}, {}, {}, {"focusable"}, {"checked"}},
        {"check box", "Запустить свип", {}, {}, {}, {}, {"focusable"}, {"checked"}},
        {"push button", "Вид свипа: частота", {}, {}, {}, {}, {"focusable"}, {}},
        {"push button", "Ввести частоту канала 1", {}, {}, {}, {}, {"focusable"}, {}},
        {"push button", "Помощь (F1)", {}, {}, {}, {}, {"focusable"}, {}},
        {"progress bar", "Ход свипа", 0, 0, 100, {}, {"read-only"}, {}},
        // Linked mode is off: the phase is not on the screen.
        {"push button", "Ввести сдвиг фазы", {}, {}, {}, {}, {}, {"showing"}},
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
    }
    // The panel of the left buttons is told what it holds, not the hint it
    // shares with the frequency step beside it.
    const Node* tools = FindNamed(*tree, "panel", "Помощь, микшер, перезапуск");
    ASSERT_NE(tools, nullptr);
    EXPECT_EQ(tools->description.find("Шаг"), std::string::npos) << Describe(*tools);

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
    const Node* amplitude = FindNamed(*now, "spin button", "Амплитуда канала 1, процентов");
    ASSERT_NE(amplitude, nullptr);
    ASSERT_TRUE(SetValue(*amplitude, 70));
    now = TreeWhen([](const Node& t) {
        const Node* n = FindNamed(t, "spin button", "Амплитуда канала 1, процентов");
        return n != nullptr && n->value == 70.0;
    });
    ASSERT_TRUE(now);
    EXPECT_NE(FindNamed(*now, "label", "70"), nullptr) << DescribeTree(*now);
    EXPECT_TRUE(servers::WaitUntil(5s, [&] {
        return told("object:property-change:accessible-value", "Амплитуда канала 1, процентов");
    }));

    // Channel 2 switched off keeps its controls; its panels say it is off.
    const char* const channel2On = "Второй (правый) канал включен";
    const char* const channel2Panels[] = {"Форма сигнала второго (правого) канала",
                                          "Частота второго (правого) канала", "Амплитуда второго (правого) канала"};
    const auto panelsSay = [&](const char* suffix) {
        return [&, suffix](const Node& t) {
            for (const char* panel : channel2Panels)
                if (FindNamed(t, "panel", std::string(panel) + suffix) == nullptr)
                    return false;
            return true;
        };
    };
    ASSERT_TRUE(DoAction(*FindNamed(*now, "check box", channel2On), "Toggle"));
    now = TreeWhen(panelsSay(" — канал выключен"));
    ASSERT_TRUE(now) << "channel 2's panels do not say it is off";
    ASSERT_TRUE(DoAction(*FindNamed(*now, "check box", channel2On), "Toggle"));
    now = TreeWhen(panelsSay(""));
    ASSERT_TRUE(now) << "channel 2's panels still say it is off";

    // The sweep started: named for stopping, checked, the progress moving
    // buffer by buffer; stopped again, back to the start and 0.
    const Node* sweep = FindNamed(*now, "check box", "Запустить свип");
    ASSERT_NE(sweep, nullptr);
    ASSERT_TRUE(DoAction(*sweep, "Toggle"));
    now = TreeWhen([](const Node& t) {
        const Node* button = FindNamed(t, "check box", "Остановить свип");
        const Node* bar = FindNamed(t, "progress bar", "Ход свипа");
        return button != nullptr && button->Has("checked") && bar != nullptr && bar->value.value_or(0) > 0;
    });
    ASSERT_TRUE(now) << "the sweep did not start and move";
    EXPECT_TRUE(told("object:property-change:accessible-name", "Остановить свип"));
    EXPECT_TRUE(told("object:property-change:accessible-value", "Ход свипа"));
    ASSERT_TRUE(DoAction(*FindNamed(*now, "check box", "Остановить свип"), "Toggle"));
    now = TreeWhen([](const Node& t) {
        const Node* button = FindNamed(t, "check box", "Запустить свип");
        const Node* bar = FindNamed(t, "progress bar", "Ход свипа");
        return button != nullptr && !button->Has("checked") && bar != nullptr && bar->value == 0.0;
    });
    ASSERT_TRUE(now) << "the sweep did not stop";

    // The kind switched by its button: its name and the fields' units follow.
    ASSERT_TRUE(DoAction(*FindNamed(*now, "push button", "Вид свипа: частота"), "Press"));
    now = TreeWhen([](const Node& t) {
        return FindNamed(t, "push button", "Вид свипа: амплитуда") != nullptr &&
               FindNamed(t, "text", "Начальное значение свипа, процентов") != nullptr;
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

// How many times `tag` opens in the help page the program shows (its built-in
// copy: the program's folder has none of its own).
size_t TagsInHelpPage(const std::string& tag)
{
    std::ifstream in(std::string(TONOLAD_SOURCE_DIR) + "/help/tonola.htm");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t count = 0;
    for (size_t at = page.find(tag); at != std::string::npos; at = page.find(tag, at + 1))
        ++count;
    return count;
}

std::vector<const Node*> AllOf(const Node& root, const std::string& role)
{
    std::vector<const Node*> found;
    ForEach(root, [&](const Node& node, int) {
        if (node.role == role)
            found.push_back(&node);
    });
    return found;
}

// The help as a reader moves through it: with a screen reader listening, the
// help window takes the keyboard, on a document whose headings, list items and
// links are objects of their own, its first heading first; Tab goes from link
// to link; Esc gives the keyboard back to the control that had it.
TEST_F(AccessibleTree, HelpIsADocumentOfHeadingsListsAndLinksThatTakesAndGivesBackTheKeyboard)
{
    const Node* had = Focused(*tree);
    ASSERT_NE(had, nullptr);
    const std::string hadName = had->name;
    ASSERT_TRUE(DoAction(*FindNamed(*tree, "push button", "Помощь (F1)"), "Press"));
    const auto helpPage = [](const Node& t) {
        const Node* help = FindNamed(t, "frame", "Тонолад. Помощь.");
        return help != nullptr && help->Has("active") ? FindNamed(*help, "document frame", "Страница помощи")
                                                      : nullptr;
    };
    std::optional<Node> now = TreeWhen([&](const Node& t) {
        const Node* page = helpPage(t);
        return page != nullptr && page->Has("focused") && !page->children.empty();
    });
    ASSERT_TRUE(now) << "the help window did not take the keyboard";
    const Node& page = *helpPage(*now);

    const std::vector<const Node*> headings = AllOf(page, "heading");
    ASSERT_EQ(headings.size(), TagsInHelpPage("<h2") + TagsInHelpPage("<h3")) << DescribeTree(page);
    EXPECT_EQ(headings.front()->name, "Тонолад — двухканальный генератор звуковой частоты");
    EXPECT_EQ(page.children.front().role, "heading") << "the page does not begin with its heading";
    EXPECT_EQ(AllOf(page, "list item").size(), TagsInHelpPage("<li"));
    EXPECT_FALSE(AllOf(page, "paragraph").empty());
    const std::vector<const Node*> links = AllOf(page, "link");
    ASSERT_EQ(links.size(), TagsInHelpPage("<a href"));
    EXPECT_EQ(links[0]->name, "Форма сигнала");
    EXPECT_EQ(links[1]->name, "Частота");
    for (const Node* link : links)
        EXPECT_TRUE(link->Has("focusable")) << Describe(*link);
    ExpectTextsWhole(page);

    // Tab: the links in turn, each focused as the focus.
    for (const char* name : {"Форма сигнала", "Частота"}) {
        ASSERT_TRUE(session->Keys({"Tab"}));
        now = TreeWhen([&](const Node& t) {
            const Node* p = helpPage(t);
            const Node* link = p != nullptr ? FindNamed(*p, "link", name) : nullptr;
            return link != nullptr && link->Has("focused") && !p->Has("focused");
        });
        EXPECT_TRUE(now) << "Tab did not go to the link «" << name << "»";
    }

    ASSERT_TRUE(session->Keys({"Escape"}));
    now = TreeWhen([&](const Node& t) {
        const Node* main = FindNamed(t, "frame", kMainWindowName);
        const Node* focused = main != nullptr ? Focused(*main) : nullptr;
        return main != nullptr && main->Has("active") && focused != nullptr && focused->name == hadName &&
               helpPage(t) == nullptr;
    });
    EXPECT_TRUE(now) << "Esc did not give the keyboard back to «" << hadName << "»";
}

// The submenu «Формат вывода», reached with the arrows as a keyboard user
// does: every format and rate a menu item named by what it plays, the ones
// that play checked and the others not, so a reader says which is on (as it
// says of the device menu's items; Qt reports no "checkable" of either).
TEST_F(AccessibleTree, FormatMenuItemsAreNamedAndCheckedAsTheyPlay)
{
    ASSERT_TRUE(session->Keys({"shift+F10"}));
    ASSERT_TRUE(TreeWhen([](const Node& t) {
        const Node* item = FindNamed(t, "menu item", "Устройство вывода");
        return item != nullptr && item->Has("focused");
    })) << "the menu did not open on its first item";
    ASSERT_TRUE(session->Keys({"Down"}));
    ASSERT_TRUE(TreeWhen([](const Node& t) {
        const Node* item = FindNamed(t, "menu item", "Формат вывода");
        return item != nullptr && item->Has("focused");
    })) << "Down did not reach «Формат вывода»";
    ASSERT_TRUE(session->Keys({"Right"}));
    const std::optional<Node> now = TreeWhen([](const Node& t) {
        const Node* first = FindNamed(t, "menu item", "16 бит");
        return first != nullptr && first->Has("focused");
    });
    if (!now) {
        const std::optional<Node> seen = program->Tree();
        FAIL() << "Right did not open the submenu on «16 бит»\n" << (seen ? DescribeTree(*seen) : "");
    }
    for (const char* name : {"16 бит", "48000 Гц"}) {
        const Node* item = FindNamed(*now, "menu item", name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_TRUE(item->Has("checked")) << Describe(*item);
    }
    for (const char* name : {"24 бита", "32 бита", "32 бита с плавающей точкой", "44100 Гц", "88200 Гц", "96000 Гц",
                             "176400 Гц", "192000 Гц"}) {
        const Node* item = FindNamed(*now, "menu item", name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_FALSE(item->Has("checked")) << Describe(*item);
    }
    ASSERT_TRUE(session->Keys({"Escape", "Escape"}));
}

// The context menu, opened from the keyboard, is in the tree on its first
// item; its levels dialog is a dialog whose fields and list are named by what
// they set, whose readouts are named by what they show, and which announces a
// level as Enter sets it.
TEST_F(AccessibleTree, MenuAndLevelsDialogAsAReaderFindsThem)
{
    EventRecorder events({"object:state-changed:showing"});
    ASSERT_TRUE(session->Keys({"shift+F10"}));
    std::optional<Node> now = TreeWhen([](const Node& t) {
        const Node* menu = FindNamed(t, "popup menu", "Контекстное меню");
        const Node* first = menu != nullptr ? FindNamed(*menu, "menu item", "Устройство вывода") : nullptr;
        return first != nullptr && first->Has("focused");
    });
    ASSERT_TRUE(now) << "the menu is not in the tree on its first item";
    const Node* levels = FindNamed(*now, "menu item", "Уровни и калибровка…");
    ASSERT_NE(levels, nullptr);
    ASSERT_TRUE(DoAction(*levels, "Press"));

    now = TreeWhen([](const Node& t) {
        const Node* dialog = FindNamed(t, "dialog", "Уровни и калибровка");
        const Node* field = dialog != nullptr ? FindNamed(*dialog, "text", "Уровень канала 1") : nullptr;
        return field != nullptr && field->Has("focused");
    });
    ASSERT_TRUE(now) << "no levels dialog with the keyboard in its first field";
    const Node& dialog = *FindNamed(*now, "dialog", "Уровни и калибровка");
    // What Orca names by a label before its name (a button's group title
    // it speaks with the name).
    ForEach(dialog, [](const Node& node, int) {
        if (node.role == "text" || node.role == "combo box" || node.role == "spin button") {
            EXPECT_FALSE(node.name.empty()) << Describe(node);
            EXPECT_TRUE(node.labelledBy.empty()) << "labelled instead of named: " << Describe(node);
        }
    });
    for (const char* name : {"Единица уровня канала 1", "Единица уровня канала 2"}) {
        const Node* unit = FindNamed(dialog, "combo box", name);
        ASSERT_NE(unit, nullptr) << name;
        EXPECT_EQ(unit->text, "dBFS") << Describe(*unit);
    }
    const char* const notSet = "Не задан: амплитуда в процентах, как в окне.";
    const Node* readout = FindNamed(dialog, "label", notSet);
    ASSERT_NE(readout, nullptr) << DescribeTree(dialog);
    EXPECT_TRUE(readout->Has("focusable"));
    ExpectTextsWhole(dialog);

    ASSERT_TRUE(session->Type("-30"));
    ASSERT_TRUE(session->Keys({"Return"}));
    const std::string level = "-30.00 dBFS (пик, как у синуса); RMS этой формы: -30.00 dBFS";
    now = TreeWhen([&](const Node& t) { return FindNamed(t, "label", level.c_str()) != nullptr; });
    ASSERT_TRUE(now) << "the readout does not show -30.00 dBFS";
    // Announced: a notification comes into view with the readout's words.
    EXPECT_TRUE(servers::WaitUntil(5s, [&] {
        for (const EventRecorder::Event& e : events.Events())
            if (e.source == level && e.detail1 == 1)
                return true;
        return false;
    })) << "the level set was not announced";
    const Node* notice = FindNamed(*now, "notification", level.c_str());
    ASSERT_NE(notice, nullptr) << DescribeTree(*now);
    EXPECT_FALSE(notice->Has("showing")) << "the announcement is to be heard, not seen";
}

} // namespace
} // namespace tonolad::access
