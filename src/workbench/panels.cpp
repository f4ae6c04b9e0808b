// The program's panel table, installed once at start by the program that
// gathers it from the folders owning its rows, and its lookups.
#include "workbench/panels.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>

namespace vandrel {

namespace {

// Written once before the window opens, read on the UI thread after.
std::atomic<const std::array<PanelRow, PanelKind::kCount>*> g_panels{nullptr};

const std::array<PanelRow, PanelKind::kCount>& panel_table() {
    const auto* rows = g_panels.load(std::memory_order_acquire);
    if (!rows) throw std::logic_error("no panel table installed");
    return *rows;
}

}  // namespace

void install_panel_table(std::span<const PanelRow> rows) {
    if (g_panels.load(std::memory_order_acquire)) return;
    auto* table = new std::array<PanelRow, PanelKind::kCount>{};  // lives as long as the process
    std::array<bool, PanelKind::kCount> seen{};
    for (const PanelRow& row : rows) {
        if (row.kind >= table->size() || seen[row.kind] || !row.draw)
            throw std::logic_error("panel row " + std::string(row.title));
        seen[row.kind] = true;
        (*table)[row.kind] = row;
    }
    for (std::size_t kind = 0; kind < seen.size(); ++kind)
        if (!seen[kind]) throw std::logic_error("no panel row for " + std::string(kPanelNames[kind]));
    const std::array<PanelRow, PanelKind::kCount>* none = nullptr;
    if (!g_panels.compare_exchange_strong(none, table)) delete table;
}

std::span<const PanelRow> panel_rows() { return panel_table(); }

const PanelRow& panel_row(PanelKind kind) { return panel_table()[kind.tag < PanelKind::kCount ? kind.tag : 0]; }

}  // namespace vandrel
