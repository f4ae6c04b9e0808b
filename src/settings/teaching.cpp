#include "settings/teaching.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <system_error>

#include "settings/config.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace vandrel {

std::filesystem::path lang_memory_path() { return config_dir() / "languages.json"; }

namespace {

using PathIds = std::map<std::filesystem::path, std::string>;

json::Status read_files(const json::Value& v, PathIds& out) {
    std::map<std::string, std::string> files;
    if (auto s = json::decode_into(v, files); !s) return s;
    out.clear();
    for (auto& [path, id] : files) out.insert_or_assign(std::filesystem::path(path), std::move(id));
    return {};
}

// Paths that are not UTF-8 cannot be keys of the file; they are left out.
void write_files(json::Writer& w, const PathIds& files) {
    w.begin_object();
    for (const auto& [path, id] : files)
        if (json::is_valid_utf8(path.native())) w.field(path.native(), id);
    w.end_object();
}

constexpr auto kFields =
    json::fields(json::field("files", &LangMemory::files, json::Rule::Required, read_files, write_files));

}  // namespace

json::Result<LangMemory> LangMemory::deserialize(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    return json::read_record<LangMemory>(*v, "struct LangMemory", kFields);
}

LangMemory LangMemory::load() {
    const std::filesystem::path path = lang_memory_path();
    auto text = read_config_file(path);
    if (!text) return {};
    auto m = deserialize(*text);
    if (m) return std::move(*m);
    // Moved aside, so the next choice, which writes the memory whole, does
    // not drop every other file's remembered level with it.
    set_aside_damaged(path, m.error().to_string());
    return {};
}

std::string LangMemory::serialize() const {
    json::Writer w(json::Layout::Pretty);
    json::write_record(w, *this, kFields);
    return w.take();
}

void LangMemory::save() const {
    (void)write_record_file(lang_memory_path(), serialize());
}

namespace {

// Applies `change` to the entries languages.json holds now (another window
// sharing the configuration folder may have written since this one read
// it), writes them when `change` says they changed, and takes them as this
// window's memory; all under the folder's lock. A file missing or that
// does not read gives this window's entries as the base.
template <class Change>
bool update_saved_memory(LangMemory& memory, Change change) {
    const std::filesystem::path path = lang_memory_path();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows in the write
    const FolderLock lock(path.parent_path());
    LangMemory base = memory;
    if (auto text = read_config_file(path)) {
        if (auto on_disk = LangMemory::deserialize(*text)) base = std::move(*on_disk);
        else set_aside_damaged(path, on_disk.error().to_string());
    }
    const bool changed = change(base.files);
    memory = std::move(base);
    if (changed) memory.save();
    return changed;
}

}  // namespace

void refresh_language_memory(LangMemory& memory) {
    auto text = read_config_file(lang_memory_path());
    if (!text) return;
    if (auto on_disk = LangMemory::deserialize(*text)) memory = std::move(*on_disk);
}

bool remember_language(LangMemory& memory, const std::filesystem::path& path, LanguageLevel level) {
    const bool kept = level == LanguageLevel::R5rs || level == LanguageLevel::PrettyBig;
    // Another window may have remembered the file: its entry goes too.
    return update_saved_memory(memory, [&](PathIds& files) {
        // The erase also drops an entry spelled differently but equal as a
        // path, so the key becomes the document's current spelling.
        const bool had = files.erase(path) > 0;
        if (!kept) return had;
        files.emplace(path, std::string(level.id()));
        return true;
    });
}

bool move_remembered_languages(LangMemory& memory, const std::filesystem::path& from, const std::filesystem::path& to) {
    return update_saved_memory(memory, [&](PathIds& files) {
        std::vector<std::pair<std::filesystem::path, std::string>> moved;
        for (auto it = files.begin(); it != files.end();) {
            if (auto there = moved_path(it->first, from, to)) {
                moved.emplace_back(std::move(*there), std::move(it->second));
                it = files.erase(it);
            } else {
                ++it;
            }
        }
        for (auto& [path, id] : moved) files.insert_or_assign(std::move(path), std::move(id));
        return !moved.empty();
    });
}

}  // namespace vandrel
