/*
 * Holds panels as tabs in three docks (left, right, bottom) and converts that arrangement to and
 * from JSON. Each dock is an ordered list of panel kinds plus an index of the active tab, so code
 * that shortens a list also has to bring the index back into range. Moving a panel is built from
 * removal and append, while showing one starts with a search through the docks. For a saved
 * session, `session_copy` prepares what is written, and `fix_up_restored` adjusts a layout after
 * it is read.
 */
#include "settings/layout.h"

#include <algorithm>

namespace vandrel {

// Indexed by tag in both directions, so the order must match the `Tag` values. These texts are
// also what is stored: a renamed entry no longer matches layouts saved under the old name.
const std::array<std::string_view, PanelKind::kCount> kPanelNames{
    "Files",    "Outline",  "Search",   "Interactions", "Stepper", "Tests",    "Macros",   "Visualizer",
    "Docs",     "Problems", "Debugger", "Profiler",     "Modules", "Log",      "Terminal",
};

std::string_view PanelKind::stored_name() const {
    return tag < kPanelNames.size() ? kPanelNames[tag] : std::string_view("Files");
}

json::Result<PanelKind> PanelKind::from_value(const json::Value& v) {
    auto var = json::read_variant(v, kPanelNames, "enum PanelKind");
    if (!var) return std::unexpected(std::move(var.error()));
    const auto tag = static_cast<Tag>(var->index);
    if (tag == Terminal) {
        // A terminal needs its id to be identified, so the bare name "Terminal" is an error, while
        // {"Terminal": 3} gives terminal 3.
        if (!var->payload)
            return std::unexpected(json::Error{"invalid type: unit variant, expected newtype variant", v.pos});
        std::uint64_t id = 0;
        if (auto s = json::decode_into(*var->payload, id); !s) return std::unexpected(std::move(s.error()));
        return PanelKind::terminal(id);
    }
    // The other kinds carry no data; an explicit null counts as none.
    if (var->payload && !var->payload->is_null())
        return std::unexpected(json::invalid_type(*var->payload, "unit variant"));
    return PanelKind(tag);
}

void PanelKind::write_json(json::Writer& w) const {
    if (tag == Terminal) {
        w.begin_object();
        w.field("Terminal", terminal_id);
        w.end_object();
    } else {
        w.string(stored_name());
    }
}

namespace {
using json::field;
using json::Rule;
// A dock is read whole or not at all: a missing key is an error here, whereas a `Layout` lacking a
// dock takes that dock from `defaults()`.
constexpr auto kDockFields =
    json::fields(field("open", &DockState::open, Rule::Required), field("size", &DockState::size, Rule::Required),
                 field("items", &DockState::items, Rule::Required), field("active", &DockState::active, Rule::Required));
constexpr auto kLayoutFields =
    json::fields(field("left", &Layout::left), field("right", &Layout::right), field("bottom", &Layout::bottom),
                 field("interactions_below", &Layout::interactions_below));
}  // namespace

json::Result<DockState> DockState::from_value(const json::Value& v) {
    return json::read_record<DockState>(v, "struct DockState", kDockFields);
}

void DockState::write_json(json::Writer& w) const { json::write_record(w, *this, kDockFields); }

Layout Layout::defaults() {
    Layout l;
    l.left = {true, 260.0f, {PanelKind::Files, PanelKind::Outline, PanelKind::Search}, 0};
    l.right = {true,
               520.0f,
               {PanelKind::Interactions, PanelKind::Stepper, PanelKind::Visualizer, PanelKind::Tests,
                PanelKind::Macros},
               0};
    l.bottom = {false, 260.0f, {PanelKind::Problems}, 0};
    l.interactions_below = false;
    return l;
}

namespace {

// Keeps `active` pointing at a tab, or 0 for an empty dock, which is closed.
void settle_after_removal(DockState& d) {
    const std::uint64_t n = d.items.size();
    // With three tabs and `active` 2, removing one leaves n = 2 and `active` becomes 1.
    if (d.active >= n) d.active = n == 0 ? 0 : n - 1;
    if (n == 0) d.open = false;
}

}  // namespace

void Layout::remove_panel(PanelKind kind) {
    for (DockState* d : {&left, &right, &bottom}) {
        auto it = std::find(d->items.begin(), d->items.end(), kind);
        if (it == d->items.end()) continue;
        d->items.erase(it);
        settle_after_removal(*d);
    }
}

DockState& Layout::dock(DockSide side) {
    return side == DockSide::Left ? left : side == DockSide::Right ? right : bottom;
}

const DockState& Layout::dock(DockSide side) const {
    return side == DockSide::Left ? left : side == DockSide::Right ? right : bottom;
}

std::optional<Layout::PanelPlace> Layout::find_panel(PanelKind kind) const {
    for (DockSide side : {DockSide::Left, DockSide::Right, DockSide::Bottom}) {
        const auto& items = dock(side).items;
        auto it = std::find(items.begin(), items.end(), kind);
        if (it != items.end()) return PanelPlace{side, static_cast<std::size_t>(it - items.begin())};
    }
    return std::nullopt;
}

void Layout::move_panel(PanelKind kind, DockSide side) {
    // Removing first means the panel never sits in two docks, and a move within one dock puts it
    // last. If this empties the target dock and closes it, the lines below open it again.
    remove_panel(kind);
    DockState& d = dock(side);
    d.items.push_back(kind);
    d.active = d.items.size() - 1;
    d.open = true;
}

void Layout::show_panel(PanelKind kind, DockSide side) {
    // A panel that already has a place stays there and `side` is ignored; it only decides where a
    // new one is appended.
    std::optional<PanelPlace> place = find_panel(kind);
    if (!place) {
        DockState& d = dock(side);
        d.items.push_back(kind);
        place = PanelPlace{side, d.items.size() - 1};
    }
    DockState& d = dock(place->side);
    d.open = true;
    d.active = place->index;
}

Layout Layout::session_copy() const {
    Layout l = *this;
    for (DockState* d : {&l.left, &l.right, &l.bottom}) {
        std::erase_if(d->items, [](const PanelKind& k) { return k.tag == PanelKind::Terminal; });
        // The zero case is separate because n - 1 is unsigned and would wrap to a huge index.
        const std::uint64_t n = d->items.size();
        // Clamped only: an emptied dock keeps its open flag and size.
        d->active = std::min(d->active, n == 0 ? std::uint64_t{0} : n - 1);
    }
    return l;
}

void Layout::fix_up_restored() {
    // Done ahead of the early return below, so Docs goes whether or not the Visualizer is present.
    remove_panel(PanelKind::Docs);
    const PanelKind viz = PanelKind::Visualizer;
    for (const DockState* d : {&left, &right, &bottom})
        if (std::find(d->items.begin(), d->items.end(), viz) != d->items.end()) return;
    auto stepper = std::find(right.items.begin(), right.items.end(), PanelKind(PanelKind::Stepper));
    // Right after Stepper, so Interactions, Stepper, Tests gets it at index 2. Without a Stepper
    // the iterator is already the end and must not be advanced; the panel is then appended.
    right.items.insert(stepper == right.items.end() ? stepper : stepper + 1, viz);
}

json::Result<Layout> Layout::from_value(const json::Value& v) {
    return json::read_record<Layout>(v, "struct Layout", kLayoutFields, defaults());
}

void Layout::write_json(json::Writer& w) const { json::write_record(w, *this, kLayoutFields); }

}  // namespace vandrel
