/*
 * Copies a running program's accessibility tree over AT-SPI into plain Node values, and acts on
 * the program through them. ReadApplication finds the program among the desktop's children and has
 * Read and ReadDetails copy its subtree; the searching and describing functions then work on that
 * copy alone. Nodes also hold a counted reference to their live object, which DoAction and
 * SetValue use. EventRecorder stands apart from the trees and gathers events as Events runs the
 * main loop. InitAccessibility has to come before the calls that reach AT-SPI.
 */
#include "support/accessible_tree.h"

#include <atspi/atspi.h>

#include <cmath>
#include <cstdio>
#include <sstream>

namespace tonolad::access {

namespace {

// One call's error: noted, so that a snapshot with a failed call is dropped
// (a program busy with a restart does not answer for a moment).
struct Errors {
    // Stays true once set, as Take clears only the error itself; one failed call marks the whole
    // snapshot.
    bool any = false;
    GError* error = nullptr;
    // Belongs after each call that was given &error: GLib wants the pointer null when the next
    // call starts.
    void Take()
    {
        if (error != nullptr) {
            any = true;
            g_clear_error(&error);
        }
    }
};

// Takes over a string the library allocated and frees it. Null, as from a failed call, becomes an
// empty string.
std::string Owned(gchar* text)
{
    std::string s = text != nullptr ? text : "";
    g_free(text);
    return s;
}

// Takes over the caller's reference without adding one; copies of a Node share it and the last one
// releases it. The deleter tests for null because shared_ptr calls it even for a null pointer
// passed in this way.
std::shared_ptr<AtspiAccessible> Hold(AtspiAccessible* object)
{
    return std::shared_ptr<AtspiAccessible>(object, [](AtspiAccessible* o) {
        if (o != nullptr)
            g_object_unref(o);
    });
}

// Gives the enum's short name, such as "focused" for ATSPI_STATE_FOCUSED, which is what Has is
// asked for elsewhere. A state the enum type does not know becomes its number.
std::string StateName(AtspiStateType state)
{
    GEnumClass* type = static_cast<GEnumClass*>(g_type_class_ref(atspi_state_type_get_type()));
    const GEnumValue* value = g_enum_get_value(type, state);
    std::string name = value != nullptr ? value->value_nick : std::to_string(state);
    g_type_class_unref(type);
    return name;
}

// An object need not implement these interfaces: the getter then gives null and the matching
// fields of the node stay unset. An interface that is returned is a reference of our own, released
// at the end of its block.
void ReadDetails(AtspiAccessible* a, Node& node, Errors& errors)
{
    if (AtspiValue* v = atspi_accessible_get_value_iface(a)) {
        node.value = atspi_value_get_current_value(v, &errors.error);
        errors.Take();
        node.minimum = atspi_value_get_minimum_value(v, &errors.error);
        errors.Take();
        node.maximum = atspi_value_get_maximum_value(v, &errors.error);
        errors.Take();
        node.step = atspi_value_get_minimum_increment(v, &errors.error);
        errors.Take();
        g_object_unref(v);
    }
    if (AtspiText* t = atspi_accessible_get_text_iface(a)) {
        // The end offset -1 stands for the end of the text.
        node.text = Owned(atspi_text_get_text(t, 0, -1, &errors.error));
        errors.Take();
        const int count = atspi_text_get_character_count(t, &errors.error);
        errors.Take();
        // Asks for the run that holds the last character: for 5 characters, offset 4. An empty
        // text has no such offset, so lastRun stays unset. Only the run's bounds are kept, and the
        // attribute table is freed unread.
        if (count > 0) {
            gint start = 0, end = 0;
            if (GHashTable* attributes = atspi_text_get_attribute_run(t, count - 1, FALSE, &start, &end, &errors.error))
                g_hash_table_unref(attributes);
            errors.Take();
            node.lastRun = std::pair<int, int>(start, end);
        }
        g_object_unref(t);
    }
    if (AtspiAction* action = atspi_accessible_get_action_iface(a)) {
        const int n = atspi_action_get_n_actions(action, &errors.error);
        errors.Take();
        for (int i = 0; i < n; ++i) {
            std::string name = Owned(atspi_action_get_action_name(action, i, &errors.error));
            errors.Take();
            std::string keys = Owned(atspi_action_get_key_binding(action, i, &errors.error));
            errors.Take();
            node.actions.emplace_back(std::move(name), std::move(keys));
        }
        g_object_unref(action);
    }
    if (GArray* relations = atspi_accessible_get_relation_set(a, &errors.error)) {
        for (guint i = 0; i < relations->len; ++i) {
            AtspiRelation* relation = g_array_index(relations, AtspiRelation*, i);
            if (atspi_relation_get_relation_type(relation) == ATSPI_RELATION_LABELLED_BY) {
                for (int k = 0; k < atspi_relation_get_n_targets(relation); ++k) {
                    AtspiAccessible* target = atspi_relation_get_target(relation, k);
                    node.labelledBy.push_back(Owned(atspi_accessible_get_name(target, &errors.error)));
                    errors.Take();
                    g_object_unref(target);
                }
            }
            g_object_unref(relation);
        }
        // Frees the array and its storage but not the objects it pointed to, which is why each
        // relation is released in the loop.
        g_array_free(relations, TRUE);
    }
    // Catches the error of the relation call itself, which skips the block when it returns null.
    errors.Take();
}

// Reads depth first and goes on after a failed call, leaving the note in errors for the caller to
// judge. It sets object for the children but not for the node it returns, whose reference belongs
// to the caller.
Node Read(AtspiAccessible* a, const ReadOptions& options, Errors& errors)
{
    Node node;
    node.role = Owned(atspi_accessible_get_role_name(a, &errors.error));
    errors.Take();
    node.name = Owned(atspi_accessible_get_name(a, &errors.error));
    errors.Take();
    if (AtspiStateSet* set = atspi_accessible_get_state_set(a)) {
        GArray* states = atspi_state_set_get_states(set);
        for (guint i = 0; i < states->len; ++i)
            node.states.insert(StateName(g_array_index(states, AtspiStateType, i)));
        g_array_free(states, TRUE);
        g_object_unref(set);
    }
    if (options.details) {
        node.description = Owned(atspi_accessible_get_description(a, &errors.error));
        errors.Take();
        ReadDetails(a, node, errors);
    }
    const int count = atspi_accessible_get_child_count(a, &errors.error);
    errors.Take();
    for (int i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(a, i, &errors.error);
        errors.Take();
        // A child can vanish between the count and this call. Null is skipped, and an error that
        // came with it is already noted.
        if (child == nullptr)
            continue;
        Node read = Read(child, options, errors);
        read.object = Hold(child);
        // A child that is not showing is dropped with everything below it, even descendants that
        // do show.
        if (!options.showingOnly || read.Has("showing"))
            node.children.push_back(std::move(read));
    }
    return node;
}

// %g drops trailing zeros, so 20.0 becomes "20" and 0.5 stays "0.5"; it keeps six significant
// digits.
std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

// Tells whether a user could do something with the node. SetFocus alone does not count, nor does a
// value outside a spin button or slider. Actions and values are filled in only by a read with
// details, so without them just the editable state can make this true.
bool Node::Acts() const
{
    for (const auto& [action, keys] : actions)
        if (action != "SetFocus")
            return true;
    return Has("editable") || (value.has_value() && (role == "spin button" || role == "slider"));
}

void InitAccessibility()
{
    // A function's static is initialised once, so repeated calls do nothing more; the environment
    // must be right at the first call.
    static const int initialised = atspi_init();
    (void)initialised;
}

// A pid of 0 accepts any process of that name. Nothing is returned when no program matches or when
// a call failed while reading the match, so a caller may simply try again.
std::optional<Node> ReadApplication(const std::string& name, int pid, ReadOptions options)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (desktop == nullptr)
        return std::nullopt;
    std::optional<Node> found;
    Errors errors;
    const int count = atspi_accessible_get_child_count(desktop, &errors.error);
    errors.Take();
    for (int i = 0; i < count && !found; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, &errors.error);
        errors.Take();
        if (app == nullptr)
            continue;
        // Every property asked afresh: a cache would need a running main loop
        // to follow the program's changes.
        atspi_accessible_set_cache_mask(app, ATSPI_CACHE_NONE);
        const bool named = Owned(atspi_accessible_get_name(app, &errors.error)) == name;
        if (named && (pid == 0 || static_cast<int>(atspi_accessible_get_process_id(app, &errors.error)) == pid)) {
            // Counted apart from the search's errors, so that another program that does not answer
            // cannot spoil this snapshot.
            Errors appErrors;
            Node tree = Read(app, options, appErrors);
            tree.object = Hold(app);
            // The tree owns the reference now; without this the release below would drop it a
            // second time.
            app = nullptr;
            if (!appErrors.any)
                found = std::move(tree);
        }
        errors.Take();
        if (app != nullptr)
            g_object_unref(app);
    }
    g_object_unref(desktop);
    return found;
}

// Visits a parent before its children, in their order, with the root at depth 0. The lambda has a
// std::function type so that it can call itself.
void ForEach(const Node& root, const std::function<void(const Node&, int)>& visit)
{
    const std::function<void(const Node&, int)> walk = [&](const Node& node, int depth) {
        visit(node, depth);
        for (const Node& child : node.children)
            walk(child, depth + 1);
    };
    walk(root, 0);
}

// Returns the first match in the order ForEach visits, the root included, or null. The pointer
// leads into root's own tree and is valid only while that tree lives unchanged.
const Node* Find(const Node& root, const std::function<bool(const Node&)>& match)
{
    if (match(root))
        return &root;
    for (const Node& child : root.children)
        if (const Node* found = Find(child, match))
            return found;
    return nullptr;
}

const Node* FindNamed(const Node& root, const std::string& role, const std::string& name)
{
    return Find(root, [&](const Node& n) { return n.role == role && n.name == name; });
}

const Node* Focused(const Node& root)
{
    return Find(root, [](const Node& n) { return n.Has("focused"); });
}

// Gives one line per node. An enabled, showing, focused and editable spin button "Level" at 30
// reads: spin button «Level» value 30 (0..100, step 1) text «30» [focused].
std::string Describe(const Node& node)
{
    std::ostringstream out;
    out << node.role << " «" << node.name << "»";
    if (node.value)
        out << " value " << Number(*node.value) << " (" << Number(node.minimum.value_or(0)) << ".."
            << Number(node.maximum.value_or(0)) << ", step " << Number(node.step.value_or(0)) << ")";
    if (node.text && node.Has("editable"))
        out << " text «" << *node.text << "»";
    std::vector<std::string> notes;
    // "not checked" is noted only where a check is possible, by state or by role; a plain label
    // gets neither note.
    if (node.Has("checked"))
        notes.push_back("checked");
    else if (node.Has("checkable") || node.role == "check box" || node.role == "radio button")
        notes.push_back("not checked");
    if (node.Has("focused"))
        notes.push_back("focused");
    if (node.Has("focusable") && !node.Has("focused"))
        notes.push_back("focusable");
    if (!node.Has("enabled") && node.role != "application")
        notes.push_back("disabled");
    if (!node.Has("showing") && node.role != "application")
        notes.push_back("hidden");
    // The first note opens the bracket and the last closes it: two notes give " [checked,
    // focused]", and none gives no bracket.
    for (size_t i = 0; i < notes.size(); ++i)
        out << (i == 0 ? " [" : ", ") << notes[i] << (i + 1 == notes.size() ? "]" : "");
    for (const auto& [action, keys] : node.actions)
        if (!keys.empty())
            out << " keys " << keys;
    if (!node.labelledBy.empty()) {
        out << " labelled by";
        for (const std::string& label : node.labelledBy)
            out << " «" << label << "»";
    }
    return out.str();
}

std::string DescribeTree(const Node& root)
{
    std::ostringstream out;
    ForEach(root, [&](const Node& node, int depth) { out << std::string(2 * depth, ' ') << Describe(node) << '\n'; });
    return out.str();
}

// Looks the name up in the live object, not in node.actions, so it also works on a node read
// without details. False covers a node without an object, an object without actions, an unknown
// name and a failed call.
bool DoAction(const Node& node, const std::string& action)
{
    AtspiAction* actions = node.object ? atspi_accessible_get_action_iface(node.object.get()) : nullptr;
    if (actions == nullptr)
        return false;
    bool done = false;
    GError* error = nullptr;
    const int n = atspi_action_get_n_actions(actions, &error);
    for (int i = 0; i < n && error == nullptr && !done; ++i)
        if (Owned(atspi_action_get_action_name(actions, i, &error)) == action)
            done = atspi_action_do_action(actions, i, &error);
    g_clear_error(&error);
    g_object_unref(actions);
    return done;
}

// The node is a copy and keeps its old value; read the tree again to see what the program made of
// the new one.
bool SetValue(const Node& node, double value)
{
    AtspiValue* v = node.object ? atspi_accessible_get_value_iface(node.object.get()) : nullptr;
    if (v == nullptr)
        return false;
    GError* error = nullptr;
    const bool done = atspi_value_set_current_value(v, value, &error) && error == nullptr;
    g_clear_error(&error);
    g_object_unref(v);
    return done;
}

// The listener holds this object's address as its user data, so it must stay in one place while
// registered; impl_ holds it on the heap.
struct EventRecorder::Impl {
    std::vector<std::string> types;
    AtspiEventListener* listener = nullptr;
    std::vector<Event> events;

    // A C callback has no object of its own, so data brings the recorder's state back.
    static void OnEvent(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<Impl*>(data);
        Event e;
        e.type = event->type != nullptr ? event->type : "";
        if (event->source != nullptr) {
            GError* error = nullptr;
            e.source = Owned(atspi_accessible_get_name(event->source, &error));
            g_clear_error(&error);
        }
        // For a state change this is 1 when the state was gained and 0 when it was lost.
        e.detail1 = event->detail1;
        self->events.push_back(std::move(e));
        // The callback owns the event, so it is freed here, after its strings have been copied.
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
};

// Only events after this point are recorded, so create the recorder before the action to be
// watched.
EventRecorder::EventRecorder(std::vector<std::string> types) : impl_(std::make_unique<Impl>())
{
    impl_->types = std::move(types);
    impl_->listener = atspi_event_listener_new(&Impl::OnEvent, impl_.get(), nullptr);
    for (const std::string& type : impl_->types)
        atspi_event_listener_register(impl_->listener, type.c_str(), nullptr);
}

EventRecorder::~EventRecorder()
{
    // Uses the same list of types as the registration, and runs before impl_ goes, as OnEvent
    // writes into it.
    for (const std::string& type : impl_->types)
        atspi_event_listener_deregister(impl_->listener, type.c_str(), nullptr);
    g_object_unref(impl_->listener);
}

// Handles what is pending in the default main context and returns without waiting (FALSE), so an
// event still on its way needs another call. The list is not emptied: each call returns everything
// since the recorder was made.
std::vector<EventRecorder::Event> EventRecorder::Events()
{
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return impl_->events;
}

} // namespace tonolad::access
