/*
 * Reads and writes the session as JSON through two tables that tie each key to a member and, where
 * paths are involved, to a reader and a writer of its own. Both directions use the same table, so
 * a key is added or renamed in one place. Loading checks the text's encoding, decodes it and gives
 * a default session on failure, after moving the damaged file aside. Saving is split: to_json
 * makes the text and write_session_file puts text on disk.
 */
#include "settings/session.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "settings/config.h"
#include "platform/files.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// JSON text must be UTF-8, while a file name on Linux can be any bytes. The writers below ask this
// before they put out a path.
bool utf8_path(const fs::path& p) { return json::is_valid_utf8(p.native()); }

// Null is a valid value here and means no folder, matching what write_folder puts out.
json::Status read_optional_path(const json::Value& v, std::optional<fs::path>& out) {
    if (v.is_null()) {
        out.reset();
        return {};
    }
    if (!v.is_string()) return std::unexpected(json::invalid_type(v, "a string"));
    out = fs::path(v.string_value);
    return {};
}

// The paths are gathered aside and moved to `out` at the end, so a bad item, as in ["a.txt", 3],
// fails without leaving half a list. Null is an error here, unlike for a folder.
json::Status read_paths(const json::Value& v, std::vector<fs::path>& out) {
    if (!v.is_array()) return std::unexpected(json::invalid_type(v, "a sequence"));
    std::vector<fs::path> paths;
    paths.reserve(v.items.size());
    for (const json::Value& item : v.items) {
        if (!item.is_string()) return std::unexpected(json::invalid_type(item, "a string"));
        paths.emplace_back(item.string_value);
    }
    out = std::move(paths);
    return {};
}

json::Status read_zooms(const json::Value& v, ZoomMap& out) {
    if (!v.is_object()) return std::unexpected(json::invalid_type(v, "a map"));
    ZoomMap zooms;
    for (const json::Member& m : v.members) {
        float f = 0;
        if (auto s = json::decode_into(m.value, f); !s) return s;
        // Keys that PathLess holds equal share one entry, and the later factor replaces the
        // earlier.
        zooms.insert_or_assign(fs::path(m.key), f);
    }
    out = std::move(zooms);
    return {};
}

// The null keeps the key in the file, so a tab whose folder cannot be written still reads back as
// a tab without one.
void write_folder(json::Writer& w, const std::optional<fs::path>& folder) {
    if (folder && utf8_path(*folder)) w.string(folder->native());
    else w.null();
}

// Skipped paths shift the ones after them: of three files with the second unwritable, the third is
// read back at index 1. The stored `active` is not adjusted here.
void write_files(json::Writer& w, const std::vector<fs::path>& files) {
    w.begin_array();
    for (const fs::path& f : files)
        if (utf8_path(f)) w.string(f.native());
    w.end_array();
}

void write_zooms(json::Writer& w, const ZoomMap& zooms) {
    w.begin_object();
    for (const auto& [path, factor] : zooms)
        if (utf8_path(path)) w.field(path.native(), factor);
    w.end_object();
}

using json::field;
using json::Rule;
// The entries with functions name them because these members need their own rules for paths;
// `active` goes through the general number handling. The reader comes before the writer in each
// entry.
constexpr auto kProjectFields =
    json::fields(field("project", &ProjectSession::project, Rule::Defaulted, read_optional_path, write_folder),
                 field("files", &ProjectSession::files, Rule::Defaulted, read_paths, write_files),
                 field("active", &ProjectSession::active));
// The order here is the order of the keys written. `projects` decodes each element through
// ProjectSession, so both tables take part in reading one file.
constexpr auto kSessionFields = json::fields(
    field("project", &Session::project, Rule::Defaulted, read_optional_path, write_folder),
    field("files", &Session::files, Rule::Defaulted, read_paths, write_files), field("active", &Session::active),
    field("layout", &Session::layout), field("projects", &Session::projects), field("current", &Session::current),
    field("zooms", &Session::zooms, Rule::Defaulted, read_zooms, write_zooms));

}  // namespace

json::Result<ProjectSession> ProjectSession::from_value(const json::Value& v) {
    return json::read_record<ProjectSession>(v, "struct ProjectSession", kProjectFields);
}

void ProjectSession::write_json(json::Writer& w) const { json::write_record(w, *this, kProjectFields); }

json::Result<Session> Session::from_value(const json::Value& v) {
    return json::read_record<Session>(v, "struct Session", kSessionFields);
}

// The encoding is checked over the whole text first, so the path readers can take decoded strings
// as they are.
json::Result<Session> Session::from_json(std::string_view text) {
    if (!json::is_valid_utf8(text)) return std::unexpected(json::Error{"stream did not contain valid UTF-8", {}});
    return json::decode_text<Session>(text);
}

std::string Session::to_json() const {
    json::Writer w(json::Layout::Pretty);
    json::write_record(w, *this, kSessionFields);
    return w.take();
}

fs::path session_path() { return config_dir() / "session.json"; }

void write_session_file(std::string_view text) { (void)write_record_file(session_path(), text); }

Session load_session() {
    const fs::path path = session_path();
    const auto text = read_config_file(path);
    if (!text) return Session{};
    auto s = Session::from_json(*text);
    // Moved out of the result, since a session can hold many paths and zoom entries.
    if (s) return std::move(*s);
    // Moved aside, so the second read at start finds nothing to report.
    set_aside_damaged(path, s.error().to_string());
    return Session{};
}

}  // namespace vandrel
