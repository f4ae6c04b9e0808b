#include "settings/teaching.h"

#include <algorithm>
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

bool remember_language(LangMemory& memory, const std::filesystem::path& path, LanguageLevel level) {
    if (level == LanguageLevel::R5rs || level == LanguageLevel::PrettyBig) {
        // The erase also drops an entry spelled differently but equal as a
        // path, so the key becomes the document's current spelling.
        memory.files.erase(path);
        memory.files.emplace(path, std::string(level.id()));
        memory.save();
        return true;
    }
    if (memory.files.erase(path) == 0) return false;
    memory.save();
    return true;
}

bool move_remembered_languages(LangMemory& memory, const std::filesystem::path& from, const std::filesystem::path& to) {
    std::vector<std::pair<std::filesystem::path, std::string>> moved;
    for (auto it = memory.files.begin(); it != memory.files.end();) {
        if (auto there = moved_path(it->first, from, to)) {
            moved.emplace_back(std::move(*there), std::move(it->second));
            it = memory.files.erase(it);
        } else {
            ++it;
        }
    }
    if (moved.empty()) return false;
    for (auto& [path, id] : moved) memory.files.insert_or_assign(std::move(path), std::move(id));
    memory.save();
    return true;
}

}  // namespace vandrel
