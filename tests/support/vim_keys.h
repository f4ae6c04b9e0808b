// Test helper for the vim engine: a buffer written with its caret marked
// (see marked_buffer.h), keys typed in a notation ("<Esc>", "<CR>", "<BS>",
// "<Tab>", "<C-a>" ...), and a fake clipboard that takes the `SetClipboard`
// effects as the editor would.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "editor/vim/state.h"
#include "support/marked_buffer.h"

namespace vandrel::test {

struct VimKeys {
    editor::Buffer buffer;
    editor::VimState state;
    editor::VimContext ctx;
    std::optional<std::string> clipboard;  // what the system clipboard holds
    editor::VimEffects effects;            // every effect of every key, in order

    explicit VimKeys(std::string_view marked, std::uint64_t first_visible = 0, std::uint64_t last_visible = 40)
        : buffer(marked_buffer(marked)) {
        ctx.read_clipboard = [this] { return clipboard; };
        ctx.first_visible_line = first_visible;
        ctx.last_visible_line = last_visible;
        ctx.auto_close_brackets = false;
    }
    VimKeys(const VimKeys&) = delete;
    VimKeys& operator=(const VimKeys&) = delete;

    VimKeys& type(std::string_view notation) {
        for (const char32_t key : editor::vim_parse_key_notation(notation)) {
            for (editor::VimEffect& e : editor::vim_key(state, buffer, ctx, key)) {
                if (e.kind == editor::VimEffect::Kind::SetClipboard) clipboard = e.text;
                effects.push_back(std::move(e));
            }
        }
        return *this;
    }

    std::string marked() const { return marked_text(buffer); }
    std::string text() const { return buffer.text(); }
    std::uint64_t caret() const { return buffer.primary_selection().head.value; }

    std::optional<editor::RegisterValue> reg(char32_t name) const {
        const auto it = state.registers.find(name);
        if (it == state.registers.end()) return std::nullopt;
        return it->second;
    }

    std::size_t count(editor::VimEffect::Kind kind) const {
        std::size_t n = 0;
        for (const auto& e : effects) n += e.kind == kind;
        return n;
    }
};

// A table of (text with caret, keys, expected text with caret, mode).
struct VimCase {
    const char* before;
    const char* keys;
    const char* after;
    editor::VimMode mode = editor::VimMode::Normal;
};

inline void run_vim_table(const std::vector<VimCase>& cases) {
    for (const VimCase& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " <- " + c.keys);
        VimKeys v(c.before);
        v.type(c.keys);
        EXPECT_EQ(v.marked(), c.after);
        EXPECT_EQ(v.state.mode, c.mode);
    }
}

}  // namespace vandrel::test
