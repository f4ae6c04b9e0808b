// The per-file memory of chosen language levels (languages.json); the
// options of a teaching language are in racket/teaching_settings.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json.h"
#include "racket/lang.h"
#include "racket/teaching_settings.h"

namespace vandrel {

// The language level chosen for files that cannot name their language.
struct LangMemory {
    std::map<std::filesystem::path, std::string> files;  // path → language identifier

    // Plain JSON (no comments): {"files": {path: id, ...}}; other keys skipped;
    // a repeated path: the later wins.
    static json::Result<LangMemory> deserialize(std::string_view text);
    // languages.json from the configuration directory; empty when it is
    // missing, unreadable or invalid. An invalid one is reported and set
    // aside as languages.json.damaged.
    static LangMemory load();
    // Pretty text; entries whose path is not UTF-8 are left out (they cannot
    // be written as JSON text, and one of them must not block the rest).
    std::string serialize() const;
    // Writes languages.json (through a link to its target); a failure is told
    // once (write_record_file).
    void save() const;

    friend bool operator==(const LangMemory&, const LangMemory&) = default;
};

std::filesystem::path lang_memory_path();

// Takes languages.json as it is now (other windows write it too) in place
// of the memory; a file missing or that does not read leaves it as it is.
void refresh_language_memory(LangMemory& memory);

// Records `level` for `path` in the memory: R5RS and Pretty Big are stored
// (and saved), any other level removes the path's entry (saved only when
// there was one). Entries match as paths, component by component. The
// change is made to what languages.json holds now, so what other windows
// saved there stays, and the memory becomes that. Gives whether
// languages.json was written.
bool remember_language(LangMemory& memory, const std::filesystem::path& path, LanguageLevel level);

// A file or folder moved from `from` to `to`: the entries of `from` and of
// the files below it name their new places (and are saved when any moved,
// merged as remember_language does).
// Gives whether any moved.
bool move_remembered_languages(LangMemory& memory, const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace vandrel
