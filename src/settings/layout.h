// The dock layout: three docks of panel tabs around the editor, their default
// arrangement and their JSON form inside session.json.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// One dock panel tab. Terminal tabs carry the id of their terminal session;
// every other kind carries nothing.
struct PanelKind {
    enum Tag : std::uint8_t {
        Files,
        Outline,
        Search,
        Interactions,
        Stepper,
        Tests,
        Macros,
        Visualizer,
        Docs,
        Problems,
        Debugger,
        Profiler,
        Modules,
        Log,
        Terminal,
    };
    static constexpr std::size_t kCount = 15;

    Tag tag = Files;
    std::uint64_t terminal_id = 0;  // meaningful for Terminal only

    constexpr PanelKind() = default;
    constexpr PanelKind(Tag t) : tag(t) {}  // NOLINT: implicit, so `PanelKind::Files` is a PanelKind
    static constexpr PanelKind terminal(std::uint64_t id) {
        PanelKind k(Terminal);
        k.terminal_id = id;
        return k;
    }

    // The name in session.json and in code ("Files", ..., "Terminal").
    std::string_view stored_name() const;

    // The name as a JSON string, or {"Terminal": id}.
    static json::Result<PanelKind> from_value(const json::Value& v);
    void write_json(json::Writer& w) const;

    // Terminal tabs are the same panel only with the same id.
    friend constexpr bool operator==(const PanelKind& a, const PanelKind& b) {
        return a.tag == b.tag && (a.tag != Terminal || a.terminal_id == b.terminal_id);
    }
};

// The stored names in tag order.
extern const std::array<std::string_view, PanelKind::kCount> kPanelNames;

// Which dock: the left sidebar, the right sidebar or the bottom panel.
enum class DockSide : std::uint8_t { Left = 0, Right = 1, Bottom = 2 };

struct DockState {
    bool open = false;
    float size = 0;                 // width of a side dock, height of the bottom one, logical pixels
    std::vector<PanelKind> items;   // tabs in the order shown
    std::uint64_t active = 0;       // index of the shown tab; not kept inside `items` by this record

    // The shown tab's index as readers take it: an `active` past the tabs reads as 0.
    std::size_t shown_index() const { return active < items.size() ? static_cast<std::size_t>(active) : 0; }

    // All four keys required; other keys skipped; a repeated key fails.
    static json::Result<DockState> from_value(const json::Value& v);
    void write_json(json::Writer& w) const;

    friend bool operator==(const DockState&, const DockState&) = default;
};

struct Layout {
    DockState left;
    DockState right;
    DockState bottom;
    bool interactions_below = false;  // the Interactions pane sits under the editor, not in a dock

    // The arrangement of a first start.
    static Layout defaults();

    // In each dock removes the first tab equal to `kind`; keeps `active` below
    // the tab count and closes a dock left empty.
    void remove_panel(PanelKind kind);

    DockState& dock(DockSide side);
    const DockState& dock(DockSide side) const;
    struct PanelPlace {
        DockSide side = DockSide::Left;
        std::size_t index = 0;
        friend bool operator==(const PanelPlace&, const PanelPlace&) = default;
    };
    // The first tab equal to `kind`, looked for in the left, right, then bottom dock.
    std::optional<PanelPlace> find_panel(PanelKind kind) const;
    // Opens the panel's dock on the panel; a panel in no dock joins `side`'s dock last.
    void show_panel(PanelKind kind, DockSide side);
    // Takes the panel out of its dock (by remove_panel's rules) and appends
    // it to `side`'s dock, shown and opened.
    void move_panel(PanelKind kind, DockSide side);

    // What a session stores: Terminal tabs dropped (terminals are not
    // restored) and each `active` clamped to the remaining tabs.
    Layout session_copy() const;
    // What a restored layout needs before use: the first Docs tab of each dock
    // removed, and a Visualizer tab put back after the right dock's first
    // Stepper (or at its end) when no dock has one.
    void fix_up_restored();

    // Missing keys take the default layout's values; a bad value anywhere fails whole.
    static json::Result<Layout> from_value(const json::Value& v);
    void write_json(json::Writer& w) const;

    friend bool operator==(const Layout&, const Layout&) = default;
};

}  // namespace vandrel
