// The parse of pending keys: counts and register names, leader keys,
// operators (doubled or with a motion or text object), motions and named
// commands. The parse either waits, drops the keys or yields a command.
#include <string_view>

#include "editor/vim/commands.h"
#include "editor/vim/ex.h"
#include "editor/vim/text.h"

namespace vandrel::editor {

namespace {

using vim_text::is_digit;

// Each of these is a whole motion in one key. `0` can stand here because vim_parse_count refuses a
// leading zero and leaves it for the motion parse.
constexpr std::u32string_view kSingleMotions = U"hjklwWbBeE0^$GHLM%{};,|+-_nN*#";
constexpr std::u32string_view kObjects = U"wWpbB()[]{}<>\"'`";

bool has(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }

// The operator starting at keys[i] and its key count; None when there is none.
std::pair<VimOperator, std::size_t> operator_at(std::u32string_view keys, std::size_t i) {
    switch (keys[i]) {
        case U'd': return {VimOperator::Delete, 1};
        case U'c': return {VimOperator::Change, 1};
        case U'y': return {VimOperator::Yank, 1};
        case U'>': return {VimOperator::Indent, 1};
        case U'<': return {VimOperator::Dedent, 1};
        case U'=': return {VimOperator::Reindent, 1};
        case U'g':
            if (i + 1 < keys.size()) {
                switch (keys[i + 1]) {
                    case U'u': return {VimOperator::Lowercase, 2};
                    case U'U': return {VimOperator::Uppercase, 2};
                    case U'~': return {VimOperator::ToggleCase, 2};
                    case U'c': return {VimOperator::ToggleComment, 2};
                    default: break;
                }
            }
            // A lone `g`, or `g` with another second key as in `gg`, is no operator, so the caller
            // goes on to try it as a motion or named command.
            return {VimOperator::None, 0};
        default: return {VimOperator::None, 0};
    }
}

// Counts on both sides multiply and stop at the maximum instead of wrapping. With neither given
// the result stays empty, so an absent count is still distinct from a typed 1.
std::optional<std::uint64_t> combine(std::optional<std::uint64_t> a, std::optional<std::uint64_t> b) {
    if (a && b) return vim_sat_mul(*a, *b);
    return a ? a : b;
}

CommandParse complete(VimCommand c) { return {CommandParse::Status::Complete, std::move(c)}; }
constexpr CommandParse kWait{CommandParse::Status::Wait, std::nullopt};
constexpr CommandParse kInvalid{CommandParse::Status::Invalid, std::nullopt};

}  // namespace

// Moves `index` past the digits it reads and leaves it alone when there is no count. A count that
// overflows is dropped, yet its digits are still consumed, so the parse resumes at the key after
// them.
std::optional<std::uint64_t> vim_parse_count(std::u32string_view keys, std::size_t& index) {
    if (index >= keys.size() || !is_digit(keys[index]) || keys[index] == U'0') return std::nullopt;
    std::uint64_t value = 0;
    bool overflow = false;
    while (index < keys.size() && is_digit(keys[index])) {
        const std::uint64_t digit = keys[index] - U'0';
        // Tests before multiplying, as the product itself could wrap. With value
        // 1844674407370955161 the digit 5 still fits in 64 bits and the digit 6 does not.
        if (value > (~std::uint64_t{0} - digit) / 10) overflow = true;
        else value = value * 10 + digit;
        ++index;
    }
    if (overflow) return std::nullopt;
    return value;
}

// `keys` must hold one motion and nothing more: a surplus key makes it Invalid, while Incomplete
// means that one more key could finish it. Counts have to be stripped by the caller.
MotionParse vim_parse_motion(std::u32string_view keys, bool text_objects_allowed) {
    using S = MotionParse::Status;
    if (keys.empty()) return {S::Incomplete, {}, {}};
    const char32_t k = keys[0];
    if (has(kSingleMotions, k) || k == kVimEnter || k == kVimBackspace || k == vim_ctrl(U'b') ||
        k == vim_ctrl(U'd') || k == vim_ctrl(U'f') || k == vim_ctrl(U'u')) {
        if (keys.size() > 1) return {S::Invalid, {}, {}};
        return {S::Complete, VimMotion{k, std::nullopt}, {}};
    }
    if (has(U"fFtT'`g", k)) {
        if (keys.size() == 1) return {S::Incomplete, {}, {}};
        if (keys.size() > 2) return {S::Invalid, {}, {}};
        const char32_t a = keys[1];
        bool ok = false;
        // A character search takes any target but Escape, `g` takes a fixed set of second keys,
        // and the mark jumps take a letter or one of `<`, `>` and `^`.
        if (has(U"fFtT", k)) ok = a != kVimEscape;
        else if (k == U'g') ok = has(U"0E_eg", a);
        else ok = is_letter(a) || a == U'<' || a == U'>' || a == U'^';
        if (!ok) return {S::Invalid, {}, {}};
        return {S::Complete, VimMotion{k, a}, {}};
    }
    // Without this flag `i` and `a` end as Invalid, which lets vim_parse_command look them up as
    // named commands in normal mode.
    if (text_objects_allowed && (k == U'i' || k == U'a')) {
        if (keys.size() == 1) return {S::Incomplete, {}, {}};
        if (keys.size() > 2 || !has(kObjects, keys[1])) return {S::Invalid, {}, {}};
        return {S::Complete, {}, VimTextObject{keys[1], k == U'i'}};
    }
    return {S::Invalid, {}, {}};
}

// Nothing is remembered between calls: each one parses the whole sequence from its first key, so
// after Wait the earlier keys have to be passed again with the next one.
CommandParse vim_parse_command(const VimState& state, std::u32string_view keys) {
    if (keys.empty()) return kWait;
    VimCommand cmd;
    std::size_t i = 0;
    // [count]["x][count]: counts on both sides of the register name multiply
    // (`2"a3p` puts six times); a later name replaces an earlier one.
    std::optional<std::uint64_t> count;
    for (;;) {
        count = combine(count, vim_parse_count(keys, i));
        if (i >= keys.size()) return kWait;
        if (keys[i] != U'"') break;
        if (i + 1 >= keys.size()) return kWait;
        const char32_t r = keys[i + 1];
        if (!(is_digit(r) || is_letter(r) || r == U'"' || r == U'*' || r == U'+' || r == U'_')) return kInvalid;
        cmd.register_name = r;
        i += 2;
    }
    cmd.count = count;
    const bool visual = vim_is_visual(state.mode);

    // The space alone leaves `rest` empty, which is a prefix of every leader row and therefore
    // waits. The `leader:` prefix in the target keeps these keys apart from named commands spelled
    // the same.
    if (keys[i] == U' ') {
        const std::u32string_view rest = keys.substr(i + 1);
        switch (vim_leader_match(rest)) {
            case LeaderMatch::Row: cmd.target = VimNamed{U"leader:" + std::u32string(rest)}; return complete(cmd);
            case LeaderMatch::Prefix: return kWait;
            case LeaderMatch::None: return kInvalid;
        }
    }

    // This must come before operator_at, which answers None for a lone `g` although the next key
    // may still make it an operator.
    if (keys[i] == U'g' && i + 1 == keys.size()) return kWait;
    const auto [op, op_len] = operator_at(keys, i);
    if (op != VimOperator::None) {
        cmd.op = op;
        // The selection already says what to act on, so the operator completes at once and any
        // further key is invalid.
        if (visual) {
            if (i + op_len != keys.size()) return kInvalid;
            cmd.target = VimWholeLines{};
            return complete(cmd);
        }
        std::size_t j = i + op_len;
        const std::optional<std::uint64_t> second = vim_parse_count(keys, j);
        if (j >= keys.size()) return kWait;
        // `2d3w` deletes six words: 2 comes from before the operator and 3 from after it.
        cmd.count = combine(count, second);
        const std::u32string_view rest = keys.substr(j);
        const std::u32string_view op_keys = keys.substr(i, op_len);
        // A doubled operator may repeat its last key or all of its keys: `guu` and `gugu` both
        // pass, and for `dd` the two tests are the same.
        if (rest == op_keys.substr(op_len - 1) || rest == op_keys) {
            cmd.target = VimWholeLines{};
            return complete(cmd);
        }
        if (rest == U"/" || rest == U"?") {
            // A search motion: its pattern comes from the command line.
            cmd.target = VimNamed{std::u32string(rest)};
            return complete(cmd);
        }
        const MotionParse m = vim_parse_motion(rest, true);
        if (m.status == MotionParse::Status::Incomplete) return kWait;
        if (m.status == MotionParse::Status::Invalid) return kInvalid;
        if (m.motion) cmd.target = *m.motion;
        else cmd.target = *m.text_object;
        return complete(cmd);
    }

    const std::u32string_view rest = keys.substr(i);
    const MotionParse m = vim_parse_motion(rest, visual);
    if (m.status == MotionParse::Status::Complete) {
        if (m.motion) cmd.target = *m.motion;
        else cmd.target = *m.text_object;
        return complete(cmd);
    }
    // Here wait the keys that need a target, such as `f` or a mark jump, and in visual mode also
    // `i` and `a`.
    if (m.status == MotionParse::Status::Incomplete && rest.size() == 1 && rest[0] != U'g') return kWait;
    if (rest.size() == 1) {
        const char32_t k = rest[0];
        // A lone `q` ends a recording; otherwise it waits for the register.
        const bool named = (vim_is_named(rest) && (k != U'q' || state.macro_record)) || (visual && has(U"UoyY", k));
        if (named) {
            cmd.target = VimNamed{std::u32string(rest)};
            return complete(cmd);
        }
        if (vim_named_waits(k)) return kWait;
        return kInvalid;
    }
    // Motions were tried first, so a two-key name is reached only when no motion claims the same
    // keys.
    if (rest.size() == 2 && vim_is_named(rest)) {
        cmd.target = VimNamed{std::u32string(rest)};
        return complete(cmd);
    }
    if (m.status == MotionParse::Status::Incomplete) return kWait;
    return kInvalid;
}

}  // namespace vandrel::editor
