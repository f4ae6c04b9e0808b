/*
 * Supplies the dialog's fixed tables and carries each level's edited options across changes of
 * selection. `make` seeds the state from a document, and `select_level` then swaps the live
 * options against the remembered list. The tables are constants with static storage, so the spans
 * and names handed out from them stay valid for the whole run.
 */
#include "workbench/language_dialog.h"

#include <algorithm>

namespace vandrel {

namespace {

using L = LanguageLevel;

// The level arrays are named constants because the groups below hold only spans into them.
constexpr std::array<LanguageLevel, 1> kRacketLevels{L::Module};
constexpr std::array<LanguageLevel, 5> kHtdpLevels{L::Beginner, L::BeginnerAbbr, L::Intermediate,
                                                   L::IntermediateLambda, L::Advanced};
constexpr std::array<LanguageLevel, 3> kSdpLevels{L::SdpBeginner, L::SdpVanilla, L::SdpAdvanced};
constexpr std::array<LanguageLevel, 2> kLegacyLevels{L::R5rs, L::PrettyBig};

// The two teaching rows must stay adjacent, or their shared title would show twice.
constexpr std::array<LanguageGroup, 4> kGroups{{
    {"The Racket Language", "", kRacketLevels},
    {"Teaching Languages", "How to Design Programs", kHtdpLevels},
    {"Teaching Languages", "DeinProgramm", kSdpLevels},
    {"Other Languages", "Legacy Languages", kLegacyLevels},
}};

// The module path is the key for lookups, so even a changed space would stop a stored path from
// matching its row.
constexpr std::array<BuiltinTeachpack, 12> kTeachpacks{{
    {"2htdp/image", R"((lib "image.rkt" "teachpack" "2htdp"))"},
    {"2htdp/universe", R"((lib "universe.rkt" "teachpack" "2htdp"))"},
    {"2htdp/batch-io", R"((lib "batch-io.rkt" "teachpack" "2htdp"))"},
    {"2htdp/abstraction", R"((lib "abstraction.rkt" "teachpack" "2htdp"))"},
    {"2htdp/itunes", R"((lib "itunes.rkt" "teachpack" "2htdp"))"},
    // Unlike its neighbours it lives in 2htdp itself: there is no
    // teachpack/2htdp/planetcute.rkt to require.
    {"2htdp/planetcute", R"((lib "planetcute.rkt" "2htdp"))"},
    {"2htdp/web-io", R"((lib "web-io.rkt" "teachpack" "2htdp"))"},
    {"htdp/dir", R"((lib "dir.rkt" "teachpack" "htdp"))"},
    {"htdp/draw", R"((lib "draw.rkt" "teachpack" "htdp"))"},
    {"htdp/guess", R"((lib "guess.rkt" "teachpack" "htdp"))"},
    {"htdp/hangman", R"((lib "hangman.rkt" "teachpack" "htdp"))"},
    {"htdp/matrix", R"((lib "matrix.rkt" "teachpack" "htdp"))"},
}};

// The first pair of `level`, scanning from the front.
auto find_pair(std::vector<std::pair<LanguageLevel, TeachingSettings>>& list, LanguageLevel level) {
    return std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.first == level; });
}

}  // namespace

LanguageDialog LanguageDialog::make(LanguageLevel level, TeachingSettings settings) {
    LanguageDialog d;
    // Copied first, because the next line moves the parameter away.
    d.settings = settings;
    d.remembered.emplace_back(level, std::move(settings));
    d.level = level;
    return d;
}

void LanguageDialog::select_level(LanguageLevel next) {
    if (next == level) return;
    // Runs while `level` still names the level being left. Open on Beginner, edit, pick Advanced:
    // Beginner's pair takes the edits, and returning to Beginner brings them back.
    if (auto it = find_pair(remembered, level); it != remembered.end()) it->second = settings;
    else remembered.emplace_back(level, settings);
    level = next;
    if (auto it = find_pair(remembered, next); it != remembered.end()) settings = it->second;
    else settings = teaching_settings_for_level(next);
}

std::span<const LanguageGroup> language_groups() { return kGroups; }

std::span<const BuiltinTeachpack> builtin_teachpacks() { return kTeachpacks; }

std::string_view teachpack_display_name(std::string_view spec) {
    for (const BuiltinTeachpack& t : kTeachpacks)
        if (t.spec == spec) return t.display_name;
    // Here the result views the caller's own characters and lasts only as long as they do.
    return spec;
}

// An empty list gives all twelve; paths that match no built-in have no effect.
std::vector<BuiltinTeachpack> remaining_teachpacks(const std::vector<std::string>& teachpacks) {
    std::vector<BuiltinTeachpack> out;
    for (const BuiltinTeachpack& t : kTeachpacks)
        if (std::find(teachpacks.begin(), teachpacks.end(), t.spec) == teachpacks.end()) out.push_back(t);
    return out;
}

}  // namespace vandrel
