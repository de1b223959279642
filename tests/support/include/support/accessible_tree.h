#pragma once
// What a screen reader gets of a program over AT-SPI, read through libatspi
// (the library Orca's pyatspi wraps, so the same view): the program's tree of
// accessible objects as a snapshot of plain values (role, name, value, text,
// states, actions, labels), what a reader's user can ask of an object (an
// action, a value), and the events the program sends.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

typedef struct _AtspiAccessible AtspiAccessible;

namespace tonolad::access {

struct Node {
    std::string role; // libatspi's role name: "push button", "spin button", "filler", ...
    std::string name;
    std::string description;
    std::set<std::string> states; // libatspi's state names: "focused", "checked", "showing", ...
    std::vector<std::pair<std::string, std::string>> actions; // name, key binding
    std::optional<double> value, minimum, maximum, step;        // the value interface
    std::optional<std::string> text;                            // the text interface's contents
    // The run of text attributes told for its last character, [start, end)
    // in characters: a reader reads that far as one piece.
    std::optional<std::pair<int, int>> lastRun;
    std::vector<std::string> labelledBy;                        // the labels' names
    std::vector<Node> children;
    std::shared_ptr<AtspiAccessible> object; // for actions and values

    bool Has(const std::string& state) const { return states.count(state) > 0; }
    // Something a user does with it: an action other than taking the focus,
    // editable text, or a value to set (a spin button or slider).
    bool Acts() const;
};

// Connects this process to the accessibility bus the environment names
// (DISPLAY's root window property or DBUS_SESSION_BUS_ADDRESS); once per process.
void InitAccessibility();

struct ReadOptions {
    bool details = true;       // values, texts, actions, labels; else role, name and states only
    bool showingOnly = false;  // leave out what is not on the screen (hidden panels)
};

// The tree of the application registered under `name` by process `pid` (any
// process when 0), read afresh (nothing cached); nothing while no such
// application is registered or it does not answer.
std::optional<Node> ReadApplication(const std::string& name, int pid = 0, ReadOptions options = {});

// Depth first, the root included.
void ForEach(const Node& root, const std::function<void(const Node&, int depth)>& visit);
const Node* Find(const Node& root, const std::function<bool(const Node&)>& match);
const Node* FindNamed(const Node& root, const std::string& role, const std::string& name);
// The object that has the keyboard focus.
const Node* Focused(const Node& root);

// One object as a reader speaks it: role, «name», value or text, the states
// of note (checked, focused, disabled, hidden) and the keys of its actions.
std::string Describe(const Node& node);
// The whole tree, one object a line, indented by depth.
std::string DescribeTree(const Node& root);

// What a reader's user asks of an object; false when it was refused.
bool DoAction(const Node& node, const std::string& action);
bool SetValue(const Node& node, double value);

// The events of the given kinds ("object:state-changed:checked",
// "object:property-change:accessible-value", ...) from the moment it exists.
class EventRecorder {
public:
    struct Event {
        std::string type;
        std::string source; // its name
        int detail1 = 0;
    };
    explicit EventRecorder(std::vector<std::string> types);
    ~EventRecorder();
    EventRecorder(const EventRecorder&) = delete;
    EventRecorder& operator=(const EventRecorder&) = delete;
    // Takes in what has arrived and returns all events so far.
    std::vector<Event> Events();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tonolad::access
