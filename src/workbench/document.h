// One open file, or one untitled text, shown as a tab of the editor area:
// the record, reading its file (plain text or DrRacket's WXME format),
// finding its language, and the images embedded in its text.
//
// [SECTION] Document
// [SECTION] Reading files
// [SECTION] Language of a text
// [SECTION] Images
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/images.h"
#include "editor_view/view.h"
#include "racket/lang.h"
#include "racket/server_records.h"
#include "settings/teaching.h"

namespace vandrel {

// ---------------------------------------------------------------------------
// [SECTION] Document
// ---------------------------------------------------------------------------

// A modification time as the file system keeps it.
struct FileTime {
    std::int64_t seconds = 0;  // since the Unix epoch
    std::uint32_t nanos = 0;
    friend bool operator==(const FileTime&, const FileTime&) = default;
};

// A file as this program last read or wrote it. Its time alone does not
// tell another program's write: a file system with whole-second (or 2 s)
// times gives a write just after ours the same time, and a file moved or
// linked in may carry any time. The identity and size tell most of those;
// the bytes' hash tells the rest.
struct FileStamp {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    FileTime mtime;
    FileTime ctime;
    std::uint64_t content_hash = 0;  // of the bytes read or written
    // The clock when the file was last known to hold these bytes (a look
    // that read them alike moves it on: a cache, so a const stamp may too).
    mutable FileTime noted;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The file's stamp (links followed), its hash that of `bytes`, the bytes
// just read or written; none when the file cannot be looked at.
std::optional<FileStamp> file_stamp_of(const std::filesystem::path& path, std::string_view bytes);
// As above, reading the file for its hash; none when it cannot be read.
std::optional<FileStamp> file_stamp_of(const std::filesystem::path& path);

// The stamp of the file another process wrote for us: the file at `path`
// when it is still the one `written` describes; otherwise one of that file
// (its bytes unknown), which differs from the file there, so a write that
// came after counts as another program's. None when `path` cannot be looked at.
std::optional<FileStamp> written_file_stamp(const std::filesystem::path& path, const WrittenFile& written);

// Whether the file at `path` is another than the one `stamp` noted: gone,
// replaced (another device or inode), of another size or time, or, where
// the times cannot tell (its times as noted and noted within a file
// system's time resolution of them, or its change time moved), with other
// bytes. A file that cannot be looked at counts as changed.
// A look that had to read the bytes and found them alike, once the file's
// times are old enough to tell later writes, moves `stamp.noted` on, so the
// next looks go by the times alone.
bool file_differs_from(const FileStamp& stamp, const std::filesystem::path& path);

// A document's language: its level with the level's options.
struct LanguageChoice {
    LanguageLevel level;
    TeachingSettings settings;
    friend bool operator==(const LanguageChoice&, const LanguageChoice&) = default;
};

// An edit of the text that came with a change of language (a `#lang` line
// taken away or put in): its undo step's tag, the language before and after.
struct LanguageSwitch {
    std::uint64_t tag = 0;
    LanguageChoice before;
    LanguageChoice after;
};

// Where the user's caret, selections and breakpoints stood before a run of
// reloads (a file written in steps is shown half written, then whole): each
// reload places them from here, so a line the half text lacked gets them
// back with the whole one. Kept while the document is left as the last
// reload left it.
struct ReloadBase {
    struct Place {
        std::uint64_t line = 0, column = 0;
    };
    std::string text;  // the text before the first reload of the run
    std::vector<std::pair<Place, Place>> selections;  // anchor, head
    std::size_t primary = 0;
    std::set<std::uint64_t> breakpoints;
    // What the last reload left: the buffer's version, the lines of the
    // selections' ends (a caret vim puts back on the line's last char
    // stays left alone) and the breakpoints.
    std::uint64_t version = 0;
    std::vector<std::uint64_t> left_lines;
    std::set<std::uint64_t> left_breakpoints;
};

struct Document {
    editor_view::Editor definitions;         // the visible text: a teaching level's header is not in it
    editor_view::Editor interactions_input;  // starts empty
    TeachingSettings teaching_settings;
    std::optional<std::filesystem::path> file_path;  // none: untitled
    std::optional<FileStamp> file_stamp;  // the file as this program last read or wrote it
    bool crlf = false;      // the file's lines end in CR LF, and saving writes them so again
    bool not_utf8 = false;  // the file is not UTF-8 text: read-only, and Save leaves it alone
    std::uint64_t doc_id = 0;            // never reused within a process
    std::uint64_t untitled_number = 0;   // 0 with a path; numbers "Untitled", "Untitled 2", ...
    std::uint64_t autosave_version = 0;  // buffer version autosave last saw
    double autosave_time = 0;            // since when that version has not changed
    float zoom = 1.0f;                   // editor font factor of this document
    bool language_changed = false;       // level changed and not yet saved
    bool file_deleted = false;           // another program deleted the file: the text is only here now
    bool file_trashed = false;           // the user moved the file to the Trash here: the tab stays as it was
    std::uint64_t wxme_writes = 0;       // writes of the file the language server confirmed
    LanguageLevel language_level;
    // The language of the file as last read or written (of the text first
    // shown, for an untitled document): what Revert brings back.
    LanguageChoice file_language;
    // Edits that came with a change of language, whose undo and redo bring
    // the language along; oldest first.
    std::vector<LanguageSwitch> language_switches;
    // A DrRacket file shown without boxes it cannot edit: Run reads the file
    // itself, as `racket` does, not the text shown.
    bool boxes_hidden = false;
    std::optional<ReloadBase> reload_base;  // see ReloadBase

    LanguageChoice language() const { return LanguageChoice{language_level, teaching_settings}; }

    // Unsaved changes: an edit since the last save, a new language level, or
    // a file deleted under the text.
    bool modified() const {
        return definitions.buffer.version != definitions.buffer.saved_version || language_changed || file_deleted;
    }

    // The tab name: the file's name, else "Untitled" or "Untitled {n}".
    std::string display_name() const;
};

// ---------------------------------------------------------------------------
// [SECTION] Reading files
// ---------------------------------------------------------------------------

// The first bytes of a file DrRacket saved with images or boxes.
inline constexpr std::string_view kWxmePrefix = "#reader(lib\"read.ss\"\"wxme\")WXME";
static_assert(kWxmePrefix.size() == 31);

bool is_wxme_bytes(std::string_view bytes);

// Every "\r\n" becomes "\n"; nothing else changes (a lone "\r" stays).
std::string normalize_newlines(std::string_view text);
// Every "\n" becomes "\r\n": the line ends of a CR LF file, given back.
std::string crlf_newlines(std::string_view text);
// Some line feed, and every one after a carriage return.
bool has_crlf_line_ends(std::string_view bytes);

struct WxmeContents {
    Images images;                         // placeholder code point text → Base64 PNG
    std::size_t comments = 0;              // comment boxes shown as block comments
    std::vector<std::string> unsupported;  // boxes that cannot become text
    friend bool operator==(const WxmeContents&, const WxmeContents&) = default;
};

struct FileContents {
    std::string text;  // line ends normalized
    std::optional<WxmeContents> wxme;  // only for a WXME file
    bool not_utf8 = false;  // some bytes became U+FFFD: writing the text back would change them
    bool crlf = false;      // every line feed of the file came after a carriage return
    std::optional<FileStamp> stamp = std::nullopt;  // of the bytes read (a WXME file's come through the server: none)
    friend bool operator==(const FileContents&, const FileContents&) = default;
};

// Decodes a WXME file through the language server.
using WxmeReader = std::function<std::expected<WxmeFile, std::string>(const std::filesystem::path&)>;

// "{message} (os error {n})", the way an operating-system failure is shown.
std::string os_error_text(int err);

// Reads the whole file. Anything that is not a regular file once opened
// (a FIFO, a device, a folder) is refused with "not a regular file" without
// waiting on it; other failures give the operating system's text. Invalid
// UTF-8 becomes U+FFFD (and `not_utf8` says so).
std::expected<FileContents, std::string> read_document_file(const std::filesystem::path& path,
                                                            const WxmeReader& read_wxme);

// As read_document_file without a reader: the contents of a plain file, or
// none for a WXME file, which only the language server can decode (the stamp
// of the bytes read then goes to `wxme_stamp`, when given).
std::expected<std::optional<FileContents>, std::string> read_plain_document_file(
    const std::filesystem::path& path, std::optional<FileStamp>* wxme_stamp = nullptr);

// A decoded WXME file as the contents of a document.
FileContents wxme_file_contents(WxmeFile file);

// ---------------------------------------------------------------------------
// [SECTION] Language of a text
// ---------------------------------------------------------------------------

struct DetectedLanguage {
    LanguageLevel language_level;
    TeachingSettings teaching_settings;
    // What the definitions pane shows: the text less its header. A view into
    // the text given to `document_language` (a big file is not copied).
    std::string_view text;
    friend bool operator==(const DetectedLanguage&, const DetectedLanguage&) = default;
};

// From the language-level header, else the #lang line, else the language
// memory's entry for the path, else the module level.
DetectedLanguage document_language(const LangMemory& memory, const std::optional<std::filesystem::path>& path,
                                   std::string_view text);

// ---------------------------------------------------------------------------
// [SECTION] Images
// ---------------------------------------------------------------------------

// PNG bytes as they are, or another image file decoded and re-encoded as PNG.
std::optional<InlineImage> image_from_bytes(std::span<const std::uint8_t> bytes);

// One entry of an image payload: the key as a decimal code point (one
// leading "+" allowed) of a Unicode scalar value, the value Base64 of PNG
// bytes whose header gives an allowed size; none otherwise.
std::optional<std::pair<char32_t, InlineImage>> decode_image_payload(std::string_view key, std::string_view value);

// Empties the table, then adds each entry whose key is a decimal code point
// (one leading "+" allowed) of a Unicode scalar value and whose value is
// Base64 of PNG bytes. Other entries are skipped silently.
void replace_images_from_payload(editor::ImageMap& table, const Images& images);

// Why the payload's pictures may not make one document (together they pass
// the document's cap, named with the picture that passes it); none when they
// may.
std::optional<std::string> payload_image_refusal(const Images& images);

// The entries of the table whose placeholders occur in the text, each once.
Images collect_request_images(std::string_view text, const editor::ImageMap& table);

}  // namespace vandrel
