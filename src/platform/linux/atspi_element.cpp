/*
 * Answers questions about the desktop's user interface through AT-SPI: names, text, selection,
 * parents and focus. AtspiDesktopElement looks once through the applications for an active window
 * and hands out AtspiElement objects for what it finds. The focused element is sought within that
 * window, first by the toolkit's own search and otherwise by a bounded walk. Text, selection and
 * length reads all pass through readable_text, which withholds password fields. Lookups that fail
 * mostly come back as nothing, without an error text.
 */
#include "platform/linux/atspi_element.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace murmaline::platform::linux_desktop {

namespace {

// A focused element is looked for in at most this many elements of a window
// whose toolkit cannot search itself.
constexpr int focus_search_limit = 2000;

struct AtspiStateSetUnref {
    void operator()(AtspiStateSet* set) const
    {
        if (set)
            g_object_unref(set);
    }
};

bool has_state(AtspiAccessible* accessible, AtspiStateType state)
{
    std::unique_ptr<AtspiStateSet, AtspiStateSetUnref> states(atspi_accessible_get_state_set(accessible));
    // A state set that could not be fetched counts as not having the state.
    return states && atspi_state_set_contains(states.get(), state);
}

// A text the desktop gave as a new string; an empty one counts as missing,
// because AT-SPI cannot tell an absent name from an empty one.
std::optional<std::string> take_name(gchar* text)
{
    GCharPtr owned(text);
    if (!owned || !*owned)
        return std::nullopt;
    return std::string(owned.get());
}

// Unlike take_name, this keeps an empty string, since an empty text field is a valid answer. The
// error is taken by reference because the call that fills it is evaluated as the other argument.
// The text is owned before the check, so it is freed on failure too.
std::optional<std::string> take_text(gchar* text, GErrorPtr const& error)
{
    GCharPtr owned(text);
    if (error || !owned)
        return std::nullopt;
    return std::string(owned.get());
}

std::vector<GObjectPtr<AtspiAccessible>> children_of(AtspiAccessible* parent)
{
    std::vector<GObjectPtr<AtspiAccessible>> children;
    GErrorPtr error;
    gint count = atspi_accessible_get_child_count(parent, error.out());
    // A failed count leaves error set, so the loop does not run and the list is empty.
    for (gint i = 0; !error && i < count; ++i) {
        // A fresh error for each child: one that cannot be fetched is skipped without ending the
        // loop.
        GErrorPtr child_error;
        GObjectPtr<AtspiAccessible> child(atspi_accessible_get_child_at_index(parent, i, child_error.out()));
        if (child)
            children.push_back(std::move(child));
    }
    return children;
}

GObjectPtr<AtspiAccessible> active_window_of(AtspiAccessible* application)
{
    // Looks at direct children only and takes the first active one; the references to the others
    // are released with the list.
    for (auto& window : children_of(application))
        if (has_state(window.get(), ATSPI_STATE_ACTIVE))
            return std::move(window);
    return nullptr;
}

// The toolkit's own search over the window, when it offers one.
std::optional<GObjectPtr<AtspiAccessible>> search_focused_by_collection(AtspiAccessible* window)
{
    GObjectPtr<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
    if (!collection)
        return std::nullopt;
    GObjectPtr<AtspiStateSet> states(atspi_state_set_new(nullptr));
    atspi_state_set_add(states.get(), ATSPI_STATE_FOCUSED);
    // Only the state set restricts the match; attributes, roles and interfaces are left open, and
    // the last FALSE keeps the rule from being inverted.
    GObjectPtr<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
        nullptr, ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    GErrorPtr error;
    // Asks for one match at most, searching the whole subtree.
    GArray* matches = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, error.out());
    if (!matches)
        return std::nullopt;
    GObjectPtr<AtspiAccessible> found;
    for (guint i = 0; i < matches->len; ++i) {
        // Freeing the array does not release the elements in it, so each one is either adopted by
        // found or unreferenced here.
        auto* match = g_array_index(matches, AtspiAccessible*, i);
        if (!found)
            found.reset(match);
        else if (match)
            g_object_unref(match);
    }
    g_array_free(matches, TRUE);
    return found;
}

// A breadth-first walk over the elements that are showing.
GObjectPtr<AtspiAccessible> search_focused_by_walk(AtspiAccessible* window)
{
    std::vector<GObjectPtr<AtspiAccessible>> queue;
    queue.push_back(retain(window));
    // The limit counts elements examined, not queued: with 3000 direct children, the window and
    // the first 1999 of them are tested. It also ends the walk if a tree refers back to itself.
    for (size_t next = 0; next < queue.size() && next < focus_search_limit; ++next) {
        AtspiAccessible* element = queue[next].get();
        if (has_state(element, ATSPI_STATE_FOCUSED))
            return retain(element);
        // Hidden elements are tested for focus but their children are not visited. The window
        // itself, at index 0, is expanded even when it does not report itself as showing.
        if (next != 0 && !has_state(element, ATSPI_STATE_SHOWING))
            continue;
        for (auto& child : children_of(element))
            queue.push_back(std::move(child));
    }
    return nullptr;
}

GObjectPtr<AtspiAccessible> focused_in_window(AtspiAccessible* window)
{
    if (auto found = search_focused_by_collection(window))
        return std::move(*found);
    return search_focused_by_walk(window);
}

std::shared_ptr<AccessibleElement> wrap(GObjectPtr<AtspiAccessible> accessible)
{
    if (!accessible)
        return nullptr;
    return std::make_shared<AtspiElement>(std::move(accessible));
}

gint clamp_offset(int64_t offset)
{
    // Keeps 64-bit offsets within what AT-SPI takes: -5 becomes 0 and 3000000000 becomes
    // 2147483647.
    return static_cast<gint>(std::clamp<int64_t>(offset, 0, INT_MAX));
}

}

GObjectPtr<AtspiText> AtspiElement::readable_text()
{
    // Checked before the text interface is fetched, so a password field looks like an element
    // without text to the value, selection, length and range reads.
    if (is_protected_text())
        return nullptr;
    return GObjectPtr<AtspiText>(atspi_accessible_get_text_iface(m_accessible.get()));
}

std::optional<std::string> AtspiElement::text_attribute(TextAttribute attribute)
{
    GErrorPtr error;
    switch (attribute) {
    case TextAttribute::Role:
        return take_name(atspi_accessible_get_role_name(m_accessible.get(), error.out()));
    case TextAttribute::Title:
        return take_name(atspi_accessible_get_name(m_accessible.get(), error.out()));
    case TextAttribute::Description:
        return take_name(atspi_accessible_get_description(m_accessible.get(), error.out()));
    case TextAttribute::Subrole:
        return std::nullopt;
    case TextAttribute::Value: {
        auto text = readable_text();
        if (!text)
            return std::nullopt;
        // An end offset of -1 asks for everything up to the end of the text.
        return take_text(atspi_text_get_text(text.get(), 0, -1, error.out()), error);
    }
    }
    return std::nullopt;
}

std::optional<TextRange> AtspiElement::range_attribute(RangeAttribute attribute)
{
    // AT-SPI tells no visible range; the selection, or the caret as an
    // empty selection.
    if (attribute != RangeAttribute::SelectedTextRange)
        return std::nullopt;
    auto text = readable_text();
    if (!text)
        return std::nullopt;
    GErrorPtr error;
    if (atspi_text_get_n_selections(text.get(), error.out()) > 0 && !error) {
        // Only the first selection is reported when there are several.
        std::unique_ptr<AtspiRange, GFreeDeleter> selection(atspi_text_get_selection(text.get(), 0, error.out()));
        if (selection && !error) {
            // The two offsets may come in either order: 9 and 4 give location 4 and length 5.
            auto start = std::min(selection->start_offset, selection->end_offset);
            auto end = std::max(selection->start_offset, selection->end_offset);
            return TextRange { start, end - start };
        }
    }
    // Reached without a usable selection; a caret at 7 is answered as location 7, length 0.
    gint caret = atspi_text_get_caret_offset(text.get(), error.out());
    if (error || caret < 0)
        return std::nullopt;
    return TextRange { caret, 0 };
}

std::optional<int64_t> AtspiElement::number_of_characters()
{
    auto text = readable_text();
    if (!text)
        return std::nullopt;
    GErrorPtr error;
    gint count = atspi_text_get_character_count(text.get(), error.out());
    if (error)
        return std::nullopt;
    return count;
}

std::optional<std::string> AtspiElement::string_for_range(TextRange range)
{
    auto text = readable_text();
    if (!text)
        return std::nullopt;
    GErrorPtr error;
    gint start = clamp_offset(range.location);
    // The comparison avoids overflow in the addition. Both ends are clamped separately, so
    // location -3 with length 5 reads offsets 0 to 2, leaving out the part before the text.
    gint end = clamp_offset(range.location > INT64_MAX - range.length ? INT64_MAX : range.location + range.length);
    return take_text(atspi_text_get_text(text.get(), start, end, error.out()), error);
}

std::shared_ptr<AccessibleElement> AtspiElement::element_attribute(ElementAttribute attribute)
{
    GErrorPtr error;
    switch (attribute) {
    case ElementAttribute::Parent: {
        GObjectPtr<AtspiAccessible> parent(atspi_accessible_get_parent(m_accessible.get(), error.out()));
        // The chain ends at the application; the desktop above it holds no
        // text of its own.
        if (!parent || atspi_accessible_get_role(parent.get(), nullptr) == ATSPI_ROLE_DESKTOP_FRAME)
            return nullptr;
        return wrap(std::move(parent));
    }
    // Searches this element's direct children for an active window, so it is meaningful on an
    // application.
    case ElementAttribute::FocusedWindow:
        return wrap(active_window_of(m_accessible.get()));
    case ElementAttribute::FocusedUIElement:
        if (auto window = active_window_of(m_accessible.get()))
            return wrap(focused_in_window(window.get()));
        return nullptr;
    // Answered by AtspiDesktopElement, which knows the application from its own search.
    case ElementAttribute::FocusedApplication:
        return nullptr;
    }
    return nullptr;
}

std::optional<int64_t> AtspiElement::process_id()
{
    GErrorPtr error;
    guint pid = atspi_accessible_get_process_id(m_accessible.get(), error.out());
    // Zero and 4294967295, the unsigned form of -1, are no process ids and count as unknown.
    if (error || pid == 0 || pid == static_cast<guint>(-1))
        return std::nullopt;
    return static_cast<int64_t>(pid);
}

void AtspiElement::set_messaging_timeout(std::chrono::milliseconds timeout)
{
    // libatspi has one time-out for every call.
    atspi_set_timeout(static_cast<gint>(timeout.count()), static_cast<gint>(timeout.count()));
}

bool AtspiElement::is_protected_text()
{
    return atspi_accessible_get_role(m_accessible.get(), nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
}

void AtspiDesktopElement::find_active_window()
{
    if (m_searched)
        return;
    // Set before the search, so a search without result is not repeated either. The object thus
    // keeps the window of its first query; following a change of window takes a new object.
    // Nothing locks these members, so one object must not be queried from several threads at once.
    m_searched = true;
    for (auto& application : children_of(m_desktop.get())) {
        if (auto window = active_window_of(application.get())) {
            // Both are set together, so the application is always the one that owns the window.
            m_application = std::move(application);
            m_window = std::move(window);
            return;
        }
    }
}

std::shared_ptr<AccessibleElement> AtspiDesktopElement::element_attribute(ElementAttribute attribute)
{
    find_active_window();
    switch (attribute) {
    case ElementAttribute::FocusedApplication:
        // The wrapper gets a reference of its own, so the cached one stays for later queries.
        return wrap(retain(m_application.get()));
    case ElementAttribute::FocusedWindow:
        return wrap(retain(m_window.get()));
    case ElementAttribute::FocusedUIElement:
        // The window is remembered but the focus is searched again on each query, so it can move
        // within that window.
        return m_window ? wrap(focused_in_window(m_window.get())) : nullptr;
    case ElementAttribute::Parent:
        return nullptr;
    }
    return nullptr;
}

void AtspiDesktopElement::set_messaging_timeout(std::chrono::milliseconds timeout)
{
    // This is the same setting that AtspiElement changes, so the latest call decides for both.
    atspi_set_timeout(static_cast<gint>(timeout.count()), static_cast<gint>(timeout.count()));
}

}
