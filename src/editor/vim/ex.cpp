/*
 * Handles the command line, ex commands, searches and leader keys for one VimState and Buffer.
 * After vim_open_command_line has set a prompt, vim_command_line_key edits the text and on Enter
 * passes it to vim_run_ex for `:` or to vim_search_motion for a search. Caret moves and
 * substitutions change the buffer directly, while application actions are only appended to the
 * effects list for the caller to carry out. Searches, their repeats and substitutions with an
 * empty pattern share last_search, and last_search_forward decides which way a repeat goes. Leader
 * keys and completions are looked up in static tables.
 */
#include "editor/vim/ex.h"

#include <algorithm>
#include <charconv>
#include <tuple>
#include <utility>

#include "editor/lexer.h"
#include "editor/unicode_case.h"
#include "editor/vim/commands.h"
#include "editor/vim/text.h"

namespace vandrel::editor {

using namespace vim_text;

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

const std::vector<ExCompletion>& ex_completion_table() {
    // Row order is the order in which completions are offered and cycled. A command ending in `/`
    // is treated specially by vim_command_line_key: choosing it fills in the line but does not run
    // it.
    static const std::vector<ExCompletion> rows = {
        {"w", "Save"},
        {"q", "Close the file"},
        {"wq", "Save and close"},
        {"x", "Save and close"},
        {"q!", "Close without saving"},
        {"wa", "Save all"},
        {"e", "Open a file"},
        {"%s/", "Replace in the whole file"},
        {"s/", "Replace in this line"},
        {"noh", "Clear the search highlight"},
        {"$", "Go to the last line"},
        {"Run", "Run the program"},
        {"Visualize", "Visualize the program"},
        {"Stepper", "Step through the program"},
        {"Debug", "Debug the program"},
        {"Test", "Run the tests"},
        {"Format", "Reindent the file"},
        {"Explorer", "Toggle the file explorer"},
        {"Terminal", "Open a terminal"},
        {"Theme", "Choose a theme"},
        {"Language", "Choose the language"},
        {"Settings", "Open settings"},
        {"Docs", "Search the documentation"},
    };
    return rows;
}

namespace {

using K = LeaderAction::Kind;
constexpr LeaderAction run(std::string_view command) { return {K::RunCommand, command}; }
// Marks a row that only names a prefix for the hints. Its keys never count as a finished sequence,
// so the parse goes on waiting after them.
constexpr LeaderAction kGroup{K::Group, {}};

}  // namespace

const std::vector<LeaderEntry>& leader_table() {
    // A row that is not a group must not be a prefix of a longer one. vim_leader_match reports it
    // as soon as its keys are typed, so an action on `f` alone would make `ff` unreachable.
    static const std::vector<LeaderEntry> rows = {
        {run("ToggleLeftPanel"), U"e", "Explorer"},
        {run("ShowFiles"), U"E", "Reveal in explorer"},
        {run("QuickOpen"), U" ", "Find files"},
        {run("ShowSearch"), U"/", "Search in project"},
        {run("QuickOpen"), U",", "Switch file"},
        {run("Palette"), U":", "Command palette"},
        {run("KeyboardShortcuts"), U"?", "Keyboard shortcuts"},
        {kGroup, U"f", "+file"},
        {run("QuickOpen"), U"ff", "Find files"},
        {run("QuickOpen"), U"fr", "Recent files"},
        {run("NewFile"), U"fn", "New file"},
        {run("OpenFolder"), U"fo", "Open folder"},
        {run("Save"), U"fs", "Save"},
        {run("SaveAll"), U"fS", "Save all"},
        {run("RevealInFinder"), U"fR", "Reveal in Finder"},
        {kGroup, U"b", "+buffer"},
        {run("CloseTab"), U"bd", "Close buffer"},
        {run("NextTab"), U"bn", "Next buffer"},
        {run("PrevTab"), U"bp", "Previous buffer"},
        {run("PrevTab"), U"bb", "Other buffer"},
        {run("ReopenClosedTab"), U"bu", "Reopen closed buffer"},
        {kGroup, U"c", "+code"},
        {run("ReindentAll"), U"cf", "Format (reindent)"},
        {{K::RenameSymbol, {}}, U"cr", "Rename symbol"},
        {run("CheckSyntax"), U"cd", "Check syntax"},
        {{K::ToggleComment, {}}, U"cc", "Toggle comment"},
        {run("GoToSymbol"), U"cs", "Go to symbol"},
        {kGroup, U"r", "+racket"},
        {run("Run"), U"rr", "Run"},
        {run("Visualize"), U"rv", "Visualize"},
        {run("Stepper"), U"rs", "Stepper"},
        {run("Debug"), U"rd", "Debug"},
        {run("RunTests"), U"rt", "Run tests"},
        {run("RunWithCoverage"), U"rc", "Run with coverage"},
        {run("Profile"), U"rp", "Profile"},
        {run("MacroStepper"), U"rm", "Macro stepper"},
        {run("Kill"), U"rk", "Kill"},
        {run("ChooseLanguage"), U"rl", "Choose language"},
        {run("FocusInteractions"), U"ri", "Interactions"},
        {run("ClearInteractions"), U"rx", "Clear interactions"},
        {kGroup, U"s", "+search"},
        {run("ShowSearch"), U"sg", "Grep in project"},
        {run("GoToSymbol"), U"ss", "Symbols"},
        {run("SearchDocs"), U"sh", "Search docs"},
        {run("KeyboardShortcuts"), U"sk", "Keymaps"},
        {run("Palette"), U"sc", "Commands"},
        {kGroup, U"t", "+terminal"},
        {run("NewTerminal"), U"tt", "New terminal"},
        {run("ToggleBottomPanel"), U"tb", "Toggle bottom panel"},
        {kGroup, U"u", "+ui"},
        {run("ToggleLeftPanel"), U"ue", "Toggle explorer"},
        {run("ToggleRightPanel"), U"ur", "Toggle right panel"},
        {run("ToggleBottomPanel"), U"ub", "Toggle bottom panel"},
        {run("SelectTheme"), U"ut", "Theme"},
        {run("ToggleRainbowBrackets"), U"uR", "Rainbow brackets"},
        {run("ToggleBindingArrows"), U"ua", "Binding arrows"},
        {run("Settings"), U"us", "Settings"},
        {kGroup, U"x", "+problems"},
        {run("NextProblem"), U"xx", "Next problem"},
        {run("ShowLog"), U"xl", "Log"},
        {kGroup, U"q", "+quit"},
        {run("CloseTab"), U"qq", "Close file"},
    };
    return rows;
}

// ---------------------------------------------------------------------------
// Helpers
// ---------------------------------------------------------------------------

namespace {

// Returns a narrower view of the same characters, so the source must outlive the result. Text of
// white space only becomes empty.
std::u32string_view trim(std::u32string_view s) {
    while (!s.empty() && utf8::is_white_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && utf8::is_white_space(s.back())) s.remove_suffix(1);
    return s;
}

std::string to_utf8(std::u32string_view s) {
    std::string out;
    for (char32_t c : s) append_utf8(out, c);
    return out;
}

// Maps one code point to one code point, so the length never changes. The search relies on this
// when it compares a lowered pattern with the buffer position by position.
std::u32string lowercase(std::u32string_view s) {
    std::u32string out(s);
    for (char32_t& c : out) c = simple_lowercase(c);
    return out;
}

// `line` counts from zero, and a number past the end lands on the last line.
void caret_to_line(Buffer& b, std::uint64_t line) { set_caret(b, vim_first_nonblank(b, std::min(line, vim_last_line(b)))); }

// Ex command texts and the application command each runs.
struct ExAlias {
    // Compared with the whole command, case included and without arguments: `e` opens the file
    // picker, but `e name` matches no row and ends in the E492 message.
    std::u32string_view text;
    std::string_view command;
};

const ExAlias kExAliases[] = {
    {U"wa", "SaveAll"}, {U"wall", "SaveAll"},
    {U"e", "QuickOpen"}, {U"edit", "QuickOpen"}, {U"Files", "QuickOpen"}, {U"sp", "QuickOpen"},
    {U"split", "QuickOpen"}, {U"vs", "QuickOpen"}, {U"vsplit", "QuickOpen"},
    {U"h", "SearchDocs"}, {U"help", "SearchDocs"}, {U"Docs", "SearchDocs"}, {U"docs", "SearchDocs"},
    {U"Ex", "ToggleLeftPanel"}, {U"Lex", "ToggleLeftPanel"}, {U"Explorer", "ToggleLeftPanel"},
    {U"explorer", "ToggleLeftPanel"}, {U"Neotree", "ToggleLeftPanel"}, {U"NvimTreeToggle", "ToggleLeftPanel"},
    {U"bn", "NextTab"}, {U"bnext", "NextTab"},
    {U"bp", "PrevTab"}, {U"bprev", "PrevTab"}, {U"bprevious", "PrevTab"},
    {U"bd", "CloseTab"}, {U"bdelete", "CloseTab"},
    {U"Run", "Run"}, {U"run", "Run"},
    {U"Viz", "Visualize"}, {U"Visualize", "Visualize"}, {U"visualize", "Visualize"},
    {U"Step", "Stepper"}, {U"Stepper", "Stepper"}, {U"stepper", "Stepper"},
    {U"Debug", "Debug"}, {U"debug", "Debug"},
    {U"Test", "RunTests"}, {U"test", "RunTests"}, {U"Tests", "RunTests"},
    {U"term", "NewTerminal"}, {U"Terminal", "NewTerminal"}, {U"terminal", "NewTerminal"},
    {U"Theme", "SelectTheme"}, {U"colo", "SelectTheme"}, {U"colorscheme", "SelectTheme"},
    {U"Format", "ReindentAll"}, {U"format", "ReindentAll"},
    {U"Language", "ChooseLanguage"}, {U"language", "ChooseLanguage"},
    {U"Settings", "Settings"}, {U"settings", "Settings"},
};

bool one_of(std::u32string_view s, std::initializer_list<std::u32string_view> list) {
    return std::find(list.begin(), list.end(), s) != list.end();
}

// `s` + delimiter + old + delimiter + new [+ delimiter + flags] over lines
// first..last, literal and case-sensitive.
// A search pattern made by `*` or `#` is a whole word between "\\<" and
// "\\>": the word, and whether the pattern was one.
std::pair<std::u32string_view, bool> whole_word_pattern(std::u32string_view pattern) {
    // `\<foo\>` has seven characters, so substr(2, 3) leaves `foo`. The view points into
    // `pattern`, which has to stay alive and unchanged while the word is in use.
    if (pattern.size() >= 4 && pattern.starts_with(U"\\<") && pattern.ends_with(U"\\>"))
        return {pattern.substr(2, pattern.size() - 4), true};
    return {pattern, false};
}

// Splits the command, collects an edit for each match and applies them all in a single call.
// `text` needs at least two characters, since the second one is taken as the delimiter; vim_run_ex
// checks this before calling.
void substitute(VimState& state, Buffer& buffer, std::u32string_view text, std::uint64_t first, std::uint64_t last) {
    const char32_t delim = text[1];
    std::vector<std::u32string_view> parts;
    std::u32string_view rest = text.substr(2);
    // `s/a/b/g` gives the parts `a`, `b` and `g`. There is no escape for the delimiter, so each
    // occurrence splits. `s/a/` still has two parts, the second empty, and so deletes the match,
    // while `s/a` has one and is refused.
    for (;;) {
        const std::size_t at = rest.find(delim);
        parts.push_back(rest.substr(0, at));
        if (at == std::u32string_view::npos) break;
        rest.remove_prefix(at + 1);
    }
    if (parts.size() < 2) {
        state.message = "E486: Pattern not found";
        return;
    }
    // As in vim, an empty pattern is the last search's.
    std::u32string_view old = parts[0];
    bool whole_word = false;
    // A pattern left by `*` or `#` carries word markers. They are stripped here, as the search
    // below is literal, and the flag keeps the whole-word condition.
    if (old.empty() && state.last_search) std::tie(old, whole_word) = whole_word_pattern(*state.last_search);
    // An empty pattern matches everywhere and would advance the search below by zero characters,
    // so the loop would never end.
    if (old.empty()) return;
    const std::string replacement = to_utf8(parts[1]);
    // Without `g` among the flags only the first match on each line is replaced. Other flag
    // characters have no effect.
    const bool global = parts.size() > 2 && parts[2].find(U'g') != std::u32string_view::npos;
    last = std::min(last, vim_last_line(buffer));
    std::vector<Edit> edits;
    for (std::uint64_t k = first; k <= last && first <= last; ++k) {
        const std::u32string line = line_chars(buffer, k);
        const std::uint64_t ls = buffer.line_to_char(LineIndex(k)).value;
        // The start and end of the line count as boundaries too: the callers test for them first,
        // so `line[i]` is never read out of range.
        auto boundary = [&](std::size_t i) { return utf8::is_white_space(line[i]) || is_delimiter(line[i]); };
        for (std::size_t at = line.find(old); at != std::u32string::npos; at = line.find(old, at + old.size())) {
            if (whole_word && ((at > 0 && !boundary(at - 1)) || (at + old.size() < line.size() && !boundary(at + old.size()))))
                continue;
            // Matches are found within the line, so the line's start is added: a match of two
            // characters at column 3 of a line starting at 100 covers 103 to 105. All positions
            // refer to the text before any replacement, which is why nothing is applied inside the
            // loop.
            edits.push_back({replacement, CharPos{ls + at}, CharPos{ls + at + old.size()}});
            if (!global) break;
        }
    }
    if (edits.empty()) {
        state.message = "E486: Pattern not found: " + to_utf8(old);
        return;
    }
    // The caret position and the number of edits have to be read before the list is moved away
    // below.
    const CharPos caret_at = edits.front().start;
    const std::size_t n = edits.size();
    buffer.apply_edits(std::move(edits), SelectionSet::single(caret_at, caret_at), EditKind::NeverMerged);
    state.message = std::to_string(n) + " substitution" + (n == 1 ? "" : "s");
}

}  // namespace

// ---------------------------------------------------------------------------
// Completions and ex commands
// ---------------------------------------------------------------------------

std::vector<ExCompletion> ex_completions(const VimState& state) {
    // A search prompt has no completions, so Tab does nothing there.
    if (!state.command_line || state.prompt != U':') return {};
    const std::u32string typed = lowercase(trim(*state.command_line));
    if (typed.empty()) return ex_completion_table();
    std::vector<ExCompletion> out;
    for (const ExCompletion& row : ex_completion_table()) {
        const std::u32string cmd = lowercase(decode_utf8_lossy(row.command));
        // Case is ignored and table order kept: `t` offers Test, Terminal and Theme. A command
        // already typed in full is left out, as there is nothing to add.
        if (cmd.starts_with(typed) && cmd != typed) out.push_back(row);
    }
    return out;
}

// Strips an optional range, then compares what is left with the built-in commands and last with
// the aliases. Only `s` uses the range; the other commands accept one and ignore it. A range with
// nothing after it ends in the E492 message.
void vim_run_ex(VimState& state, Buffer& buffer, std::u32string_view text, VimEffects& effects) {
    text = trim(text);
    if (text.empty()) return;
    const std::uint64_t last_line = vim_last_line(buffer);
    // With no range given, a substitution covers just the caret's line. Lines count from zero
    // here.
    std::uint64_t first = line_of(buffer, caret(buffer)), last = first;
    if (text.starts_with(U"%")) {
        first = 0, last = last_line;
        text.remove_prefix(1);
    } else if (text.starts_with(U"'<,'>")) {
        // Marks never move with edits: clamp them into the text at use.
        const auto lt = state.marks.find(U'<'), gt = state.marks.find(U'>');
        // Without a `<` mark the range starts at the first line; without a `>` mark it is the
        // single line `first`.
        first = lt == state.marks.end() ? 0 : line_of(buffer, lt->second);
        last = gt == state.marks.end() ? first : line_of(buffer, gt->second);
        text.remove_prefix(5);
    }
    if (one_of(text, {U"w", U"write"})) {
        effects.push_back(VimEffect::save());
    } else if (one_of(text, {U"q", U"quit", U"close"})) {
        effects.push_back(VimEffect::close(false));
    } else if (one_of(text, {U"q!", U"quit!"})) {
        effects.push_back(VimEffect::close(true));
    } else if (one_of(text, {U"wq", U"x", U"xit", U"exit"})) {
        // The save is queued ahead of the close, so effects handled in order write the file before
        // it goes away.
        effects.push_back(VimEffect::save());
        effects.push_back(VimEffect::close(false));
    } else if (one_of(text, {U"noh", U"nohlsearch"})) {
    } else if (text == U"$") {
        caret_to_line(buffer, last_line);
    } else if (!text.empty() && std::all_of(text.begin(), text.end(), [](char32_t c) { return c >= U'0' && c <= U'9'; })) {
        // The emptiness test in the condition matters because all_of holds for an empty text,
        // which a bare range such as `%` leaves behind.
        const std::string digits = to_utf8(text);
        std::uint64_t n = 0;
        const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        // Typed line numbers start at one: `:12` goes to index 11. The saturating subtraction
        // keeps `:0` on the first line instead of wrapping to a huge number.
        caret_to_line(buffer, ec == std::errc{} ? vim_sat_sub(n, 1) : 0);
    } else if (text.size() >= 2 && text[0] == U's' && (text[1] == U'/' || text[1] == U'#')) {
        substitute(state, buffer, text, first, last);
    } else {
        for (const ExAlias& a : kExAliases)
            if (a.text == text) {
                effects.push_back(VimEffect::run_command(std::string(a.command)));
                return;
            }
        state.message = "E492: Not an editor command: " + to_utf8(text);
    }
}

// ---------------------------------------------------------------------------
// The command line
// ---------------------------------------------------------------------------

void vim_open_command_line(VimState& state, char32_t prompt, std::u32string text) {
    // `text` may prefill the line. The old completion choice is cleared because it indexes the
    // rows for the previous text.
    state.prompt = prompt;
    state.command_line = std::move(text);
    state.ex_completion_index.reset();
}

namespace {

// Needs an open command line, as it dereferences the text unchecked. The text and prompt are taken
// out and the line closed first, so the command runs with the command line already gone.
void run_command_line(VimState& state, Buffer& buffer, const VimContext& ctx, VimEffects& effects) {
    const std::u32string text = std::move(*state.command_line);
    const char32_t prompt = state.prompt;
    state.command_line.reset();
    state.ex_completion_index.reset();
    if (prompt == U':') {
        vim_run_ex(state, buffer, text, effects);
        return;
    }
    // Enter on an empty search keeps the previous pattern but still takes the direction of the new
    // prompt, so `?` then Enter repeats the last search backwards.
    if (!text.empty()) state.last_search = text;
    if (state.last_search) state.last_search_forward = prompt == U'/';
    (void)ctx;
    // `n` follows the direction just stored. If nothing was ever searched for, or nothing matches,
    // the caret stays where it is.
    if (auto target = vim_search_motion(state, buffer, caret(buffer), U'n', 1, effects)) set_caret(buffer, target->pos);
}

}  // namespace

void vim_command_line_key(VimState& state, Buffer& buffer, const VimContext& ctx, char32_t key, VimEffects& effects) {
    if (!state.command_line) return;
    // Code 10 is a line feed, accepted as another form of Enter.
    if (key == 10) key = kVimEnter;
    if (key == kVimTab || key == vim_ctrl(U'n') || key == vim_ctrl(U'p')) {
        // Cycling moves only the index and leaves the typed text alone, so the list, and with it
        // the meaning of the index, is the same on each press.
        const std::size_t n = ex_completions(state).size();
        if (n == 0) return;
        const auto& i = state.ex_completion_index;
        // With three rows, Ctrl-P starts at 2 and goes from 0 to (0 + 3 - 1) % 3 = 2. Adding n
        // before subtracting keeps the unsigned value from wrapping below zero. Tab and Ctrl-N
        // start at 0 and go from 2 back to 0.
        if (key == vim_ctrl(U'p')) state.ex_completion_index = i ? (*i + n - 1) % n : n - 1;
        else state.ex_completion_index = i ? (*i + 1) % n : 0;
        return;
    }
    if (key == kVimEnter && state.ex_completion_index) {
        const std::size_t index = *state.ex_completion_index;
        // The rows depend on the typed text, so they are fetched before the chosen command
        // replaces it.
        const std::vector<ExCompletion> rows = ex_completions(state);
        state.ex_completion_index.reset();
        if (index < rows.size()) {
            state.command_line = decode_utf8_lossy(rows[index].command);
            // A command such as `%s/` still needs its pattern, so the line stays open for more
            // typing.
            if (rows[index].command.ends_with('/')) return;
        }
        run_command_line(state, buffer, ctx, effects);
        return;
    }
    // Any other key drops the choice, since editing the text changes the list the index refers to.
    state.ex_completion_index.reset();
    if (key == kVimEnter) {
        run_command_line(state, buffer, ctx, effects);
        return;
    }
    if (key == kVimEscape) {
        state.command_line.reset();
        return;
    }
    if (key == kVimBackspace) {
        // Backspace on an already empty line closes it, as Escape does.
        if (state.command_line->empty()) state.command_line.reset();
        else state.command_line->pop_back();
        return;
    }
    // Drops the control characters, including delete and the block from 128 to 159, so that only
    // text enters the line.
    if (key < 32 || (key >= 127 && key < 160)) return;
    state.command_line->push_back(key);
}

// ---------------------------------------------------------------------------
// Search
// ---------------------------------------------------------------------------

std::optional<MotionTarget> vim_search_motion(VimState& state, Buffer& buffer, std::uint64_t start, char32_t key,
                                              std::uint64_t count, VimEffects&) {
    // Turns the word into a stored pattern with markers and then goes on as a plain `n`, so that
    // later repeats look for the same whole word.
    if (key == U'*' || key == U'#') {
        // The word under the caret, or the first one after it on the line.
        start = std::min(start, buffer.len_chars().value);
        const std::uint64_t line_end = buffer.line_end(buffer.char_to_line(CharPos(start))).value;
        std::optional<Selection> word = buffer.word_at(CharPos(start));
        // Steps right until a word that is not empty is found, and gives up at the end of the
        // line. In that case the previous search pattern is left as it was.
        for (std::uint64_t p = start; (!word || word->start() == word->end()) && p < line_end;) {
            ++p;
            word = buffer.word_at(CharPos(p));
        }
        if (!word || word->start() == word->end()) return std::nullopt;
        // Starting from the head of the word matters for `#`: with the caret at 12 in a word
        // starting at 10, a backward search from 12 would find that same word.
        start = word->start().value;
        state.last_search = U"\\<" + decode_utf8_lossy(buffer.slice(CharPos(word->start()), CharPos(word->end()))) + U"\\>";
        state.last_search_forward = key == U'*';
        key = U'n';
    }
    if (!state.last_search) return std::nullopt;
    // `N` reverses the stored direction: after a `?` search both sides are false, which makes `N`
    // go forward.
    const bool forward = (key == U'n') == state.last_search_forward;

    const auto [pattern, whole_word] = whole_word_pattern(*state.last_search);
    const std::string shown = to_utf8(pattern);
    // Case is ignored only if lowercasing changes nothing in the pattern: `foo` also finds `Foo`,
    // but `Foo` finds only itself.
    const bool ignore_case = std::none_of(pattern.begin(), pattern.end(),
                                          [](char32_t c) { return simple_lowercase(c) != c; });
    const std::u32string pat = ignore_case ? lowercase(pattern) : std::u32string(pattern);

    // Every place the pattern starts at.
    std::vector<std::uint64_t> matches;
    const auto& ch = chars(buffer);
    const std::uint64_t len = ch.size();
    auto boundary = [&](std::uint64_t p) { return utf8::is_white_space(ch[p]) || is_delimiter(ch[p]); };
    if (!pat.empty() && pat.size() <= len) {
        // Moves by one character, so overlapping matches count: `aa` in `aaa` is found at 0 and 1.
        // The list comes out in ascending order, which the binary searches below depend on.
        for (std::uint64_t p = 0; p + pat.size() <= len; ++p) {
            std::size_t i = 0;
            for (; i < pat.size(); ++i) {
                const char32_t c = ignore_case ? simple_lowercase(ch[p + i]) : ch[p + i];
                if (c != pat[i]) break;
            }
            if (i < pat.size()) continue;
            // The ends of the buffer count as word boundaries, and testing for them first keeps
            // both reads in range.
            if (whole_word && ((p > 0 && !boundary(p - 1)) || (p + pat.size() < len && !boundary(p + pat.size()))))
                continue;
            matches.push_back(p);
        }
    }
    if (matches.empty()) {
        state.message = "Pattern not found: " + shown;
        return std::nullopt;
    }
    // Repetitions go round the list of matches, so a huge count costs no
    // more than one lap; the position and the message are the full count's.
    const std::uint64_t n = matches.size();
    // The first match is found by the binary search, so a count adds one step fewer; counts 0 and
    // 1 both mean no further step.
    const std::uint64_t steps = std::max<std::uint64_t>(count, 1) - 1;
    bool wrapped = false;
    std::uint64_t index;
    if (forward) {
        // Looks strictly after `start`, so a match under the caret is skipped. With matches at 5,
        // 20 and 40 and start 20, index is 2. A count of 2 adds one step, which reaches n - index
        // = 1, so it wraps to index 0, position 5.
        const auto it = std::upper_bound(matches.begin(), matches.end(), start);
        if (it == matches.end()) wrapped = true, index = 0;
        else index = static_cast<std::uint64_t>(it - matches.begin());
        if (steps >= n - index) wrapped = true;
        index = (index + steps % n) % n;
        if (wrapped) state.message = "search hit BOTTOM, continuing at TOP";
    } else {
        // Looks strictly before `start`. With matches at 5, 20 and 40 and start 20, index is 0. A
        // count of 3 adds two steps, more than the index, so it wraps to (0 + 3 - 2) % 3 = 1,
        // position 20.
        const auto it = std::lower_bound(matches.begin(), matches.end(), start);
        if (it == matches.begin()) wrapped = true, index = n - 1;
        else index = static_cast<std::uint64_t>(it - matches.begin()) - 1;
        if (steps > index) wrapped = true;
        index = (index + n - steps % n) % n;
        if (wrapped) state.message = "search hit TOP, continuing at BOTTOM";
    }
    return MotionTarget{matches[index], MotionKind::Exclusive};
}

// ---------------------------------------------------------------------------
// Leader keys
// ---------------------------------------------------------------------------

LeaderMatch vim_leader_match(std::u32string_view keys) {
    bool prefix = false;
    for (const LeaderEntry& row : leader_table()) {
        // Group rows are passed over here but still count as a prefix of themselves, so `f` yields
        // Prefix. Empty keys are a prefix of every row.
        if (row.keys == keys && row.action.kind != K::Group) return LeaderMatch::Row;
        if (row.keys.starts_with(keys)) prefix = true;
    }
    return prefix ? LeaderMatch::Prefix : LeaderMatch::None;
}

// Returns true only when the keys toggled a comment in the buffer. False covers queued effects as
// well as unknown keys, so it does not mean that nothing happened.
bool vim_run_leader(VimState& state, Buffer& buffer, std::u32string_view keys, std::uint64_t count,
                    VimEffects& effects) {
    if (vim_is_visual(state.mode)) return false;
    for (const LeaderEntry& row : leader_table()) {
        if (row.keys != keys) continue;
        switch (row.action.kind) {
            case K::RunCommand: effects.push_back(VimEffect::run_command(std::string(row.action.command))); return false;
            case K::RenameSymbol: effects.push_back(VimEffect::of(VimEffect::Kind::RenameSymbol)); return false;
            case K::ToggleComment: {
                const std::uint64_t line = line_of(buffer, caret(buffer));
                const std::uint64_t last = std::min(vim_sat_add(line, std::max<std::uint64_t>(count, 1) - 1),
                                                    vim_last_line(buffer));
                vim_apply_operator(state, buffer, VimOperator::ToggleComment, buffer.line_to_char(LineIndex(line)).value,
                                   buffer.line_to_char(LineIndex(last)).value, MotionKind::Linewise, std::nullopt, effects);
                return true;
            }
            case K::Group: return false;
        }
    }
    return false;
}

// Gives the typed prefix and the rows one key beyond it. An unknown prefix still yields a pair,
// with an empty list; no value at all means that no leader sequence is pending.
std::optional<std::pair<std::u32string, std::vector<LeaderHint>>> vim_leader_hints(const VimState& state) {
    if (state.mode != VimMode::Normal) return std::nullopt;
    const std::u32string_view keys = state.pending_keys;
    std::size_t i = 0;
    while (i < keys.size() && keys[i] >= U'0' && keys[i] <= U'9') ++i;
    // Only a count may stand before the space: for `3 f` the digit is skipped and the prefix is
    // `f`.
    if (i >= keys.size() || keys[i] != U' ') return std::nullopt;
    const std::u32string_view prefix = keys.substr(i + 1);
    std::vector<LeaderHint> rows;
    // The length test shows one level at a time: after the space alone come the single-key rows
    // and groups, and after `f` the two-key rows such as `ff`.
    for (const LeaderEntry& row : leader_table())
        if (row.keys.size() == prefix.size() + 1 && row.keys.starts_with(prefix))
            rows.push_back({std::u32string(row.keys), std::string(row.description), row.action.kind == K::Group});
    return std::pair{std::u32string(prefix), std::move(rows)};
}

}  // namespace vandrel::editor
