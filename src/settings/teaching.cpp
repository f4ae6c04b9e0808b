#include "settings/teaching.h"

#include <algorithm>
#include <system_error>

#include "settings/config.h"
#include "platform/atomic_write.h"
#include "platform/files.h"

namespace vandrel {

std::filesystem::path lang_memory_path() { return config_dir() / "languages.json"; }

json::Result<LangMemory> LangMemory::deserialize(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return std::unexpected(std::move(v.error()));
    static constexpr std::string_view kFields[] = {"files"};
    json::RecordReader r(*v, "struct LangMemory", kFields);
    std::map<std::string, std::string> files;
    r.required("files", files);
    if (!r.ok()) return std::unexpected(*r.error());
    LangMemory m;
    for (auto& [path, id] : files) m.files.insert_or_assign(std::filesystem::path(path), std::move(id));
    return m;
}

LangMemory LangMemory::load() {
    auto text = read_config_file(lang_memory_path());
    if (!text) return {};
    auto m = deserialize(*text);
    return m ? std::move(*m) : LangMemory{};
}

std::string LangMemory::serialize() const {
    json::Writer w(json::Layout::Pretty);
    w.begin_object();
    w.key("files").begin_object();
    for (const auto& [path, id] : files) {
        if (!json::is_valid_utf8(path.native())) continue;
        w.field(path.native(), id);
    }
    w.end_object();
    w.end_object();
    return w.take();
}

void LangMemory::save() const {
    std::error_code ec;
    std::filesystem::path dir = config_dir();
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    (void)atomic_write_private(lang_memory_path(), serialize());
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

}  // namespace vandrel
