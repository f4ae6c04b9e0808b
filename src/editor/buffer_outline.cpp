// The outline of a buffer, cached per version, and the item before a position.
#include "editor/buffer.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "editor/lexer.h"
#include "editor/outline.h"
#include "editor/source_queries.h"
#include "platform/rope.h"

namespace vandrel::editor {

namespace {

// Submodules nested deeper than this are not looked into: each level is one
// recursion, and a crafted file must not exhaust the stack.
constexpr std::uint32_t kMaxSubmoduleDepth = 1000;

// The first token at or after i that is not a comment; the count when none.
std::size_t skip_comments(TokenView tk, std::size_t i) {
    while (i < tk.size() && is_comment(tk[i].kind)) ++i;
    return i;
}

}  // namespace

std::shared_ptr<const std::vector<OutlineItem>> Buffer::outline() {
    refresh_tokens();
    if (outline_cache && outline_cache->first == version && outline_cache->second) return outline_cache->second;
    auto list = std::make_shared<std::vector<OutlineItem>>();
    const TokenList& tk = *tokens;
    for (std::size_t i = 0; i < tk.size();) {
        if (tk[i].kind == TokenKind::Open && tk[i].depth == 0) {
            collect_outline(i, *list, 0);
            if (tk[i].partner && *tk[i].partner > i) {
                i = std::size_t{*tk[i].partner} + 1;
                continue;
            }
        }
        ++i;
    }
    std::shared_ptr<const std::vector<OutlineItem>> shared = std::move(list);
    outline_cache = std::make_pair(version, shared);
    return shared;
}

std::shared_ptr<const OutlineItem> Buffer::outline_item_before(std::uint64_t pos) {
    refresh_tokens();
    if (outline_before_cache && outline_before_cache->version == version && outline_before_cache->pos == pos)
        return outline_before_cache->item;
    std::shared_ptr<const OutlineItem> found;
    if (outline_cache && outline_cache->first == version && outline_cache->second) {
        const std::vector<OutlineItem>& items = *outline_cache->second;
        for (std::size_t i = items.size(); i-- > 0;)
            if (items[i].depth == 0 && items[i].start <= pos) {
                found = std::make_shared<const OutlineItem>(items[i]);
                break;
            }
    } else {
        const TokenList& tk = *tokens;
        std::size_t i = static_cast<std::size_t>(
            std::partition_point(tk.begin(), tk.end(), [&](const Token& t) { return t.start.value <= pos; }) -
            tk.begin());
        // Back over the tokens before `pos`: a closed form is stepped over
        // whole, so only the openers of the forms around and before it are
        // looked at.
        std::vector<OutlineItem> one;
        while (i-- > 0) {
            const Token t = tk[i];
            if (t.kind == TokenKind::Close && t.partner && *t.partner < i) {
                i = std::size_t{*t.partner} + 1;
                continue;
            }
            if (t.kind != TokenKind::Open || t.depth != 0) continue;
            collect_outline(i, one, 0, false);
            if (!one.empty()) {
                found = std::make_shared<const OutlineItem>(std::move(one.front()));
                break;
            }
        }
    }
    outline_before_cache = OutlineBefore{version, pos, found};
    return found;
}

void Buffer::collect_outline(std::size_t opener, std::vector<OutlineItem>& out, std::uint32_t depth,
                             bool with_body) {
    refresh_tokens();
    const TokenList& tk = *tokens;
    if (opener >= tk.size() || tk[opener].kind != TokenKind::Open) return;
    const Token& open = tk[opener];

    const std::size_t h = skip_comments(tk, opener + 1);
    if (h >= tk.size() || tk[h].kind != TokenKind::Symbol) return;
    std::size_t name = skip_comments(tk, h + 1);
    if (name >= tk.size()) return;
    const bool name_is_list = tk[name].kind == TokenKind::Open;
    // Descend to the first name: `(define ((f ctc) val) ...)` defines `f`.
    while (tk[name].kind == TokenKind::Open) {
        const std::size_t inner = skip_comments(tk, name + 1);
        // An empty list has nothing inside to name the form.
        if (inner >= tk.size() || (tk[name].partner && inner == *tk[name].partner)) return;
        name = inner;
    }

    const std::string head = chars_to_string(chars, tk[h].start.value, tk[h].end.value);
    const std::optional<std::uint8_t> kind = outline_kind(head, name_is_list);
    if (!kind) return;

    const bool closed = open.partner && *open.partner < tk.size() && *open.partner > opener;
    OutlineItem item;
    if (*kind == kOutlineTest) {
        const std::uint64_t end = std::min<std::uint64_t>(closed ? tk[*open.partner].end.value : open.end.value, chars.size());
        const std::uint64_t from = std::min<std::uint64_t>(open.start.value, end);
        item.name = outline_test_name(chars.view().substr(from, end));
    } else {
        item.name = chars_to_string(chars, tk[name].start.value, tk[name].end.value);
    }
    item.start = open.start.value;
    item.name_start = tk[name].start.value;
    item.depth = depth;
    item.kind = *kind;
    out.push_back(std::move(item));

    if (!with_body || *kind != kOutlineSubmodule || !closed || depth >= kMaxSubmoduleDepth) return;
    const std::size_t close = *open.partner;
    const std::uint16_t body_depth = static_cast<std::uint16_t>(open.depth + 1);
    for (std::size_t i = h + 1; i < close;) {
        if (tk[i].kind == TokenKind::Open && tk[i].depth == body_depth) {
            collect_outline(i, out, depth + 1);
            if (tk[i].partner && *tk[i].partner > i) {
                i = std::size_t{*tk[i].partner} + 1;
                continue;
            }
        }
        ++i;
    }
}

}  // namespace vandrel::editor
