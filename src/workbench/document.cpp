/*
 * Reads document files into editor text, detects later changes to them on disk, works out a text's
 * language level and converts its images to and from their payload form. A read yields raw bytes
 * first; the stamp and the encoding and line-end flags are taken from those, and only then is the
 * text cleaned up. file_differs_from later holds such a stamp against the disk, hashing the
 * content only when the file times cannot settle the matter. Failures come back as error strings
 * or empty optionals.
 */
#include "workbench/document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/files.h"
#include "platform/hash.h"
#include "platform/paths.h"
#include "platform/png.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Document
// ---------------------------------------------------------------------------

namespace {

// Nanoseconds stay below 1,000,000,000, so 32 bits hold them.
FileTime stat_time(const struct timespec& t) {
    return FileTime{static_cast<std::int64_t>(t.tv_sec), static_cast<std::uint32_t>(t.tv_nsec)};
}

// The caller must pass the status and the bytes of the same file, as nothing here ties them
// together. The clock is read as well, because file_differs_from needs to know how old the file's
// times were when the stamp was made.
FileStamp stamp_of_stat(const struct stat& st, std::string_view bytes) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return FileStamp{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                     static_cast<std::int64_t>(st.st_size), stat_time(st.st_mtim), stat_time(st.st_ctim),
                     fnv1a64_words(bytes), stat_time(now)};
}

// The coarsest file times in use (FAT keeps even seconds), and a margin.
constexpr std::int64_t kCoarsestTimeStep = 3;

}  // namespace

// Trusts the caller that `bytes` is what the file holds; only the status is read from disk.
std::optional<FileStamp> file_stamp_of(const fs::path& path, std::string_view bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return stamp_of_stat(st, bytes);
}

std::optional<FileStamp> file_stamp_of(const fs::path& path) {
    // The time is taken before the read: a write in between shows as a change.
    struct stat st {};
    // Anything but a regular file is turned away before the read, which could wait forever on a
    // FIFO.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes) return std::nullopt;
    return stamp_of_stat(st, *bytes);
}

// Stamps the file just written, even if another program has replaced it since. Inode, size and
// modification time must all match the record of the write for the stamp on disk to be taken as
// ours.
std::optional<FileStamp> written_file_stamp(const fs::path& path, const WrittenFile& written) {
    std::optional<FileStamp> now = file_stamp_of(path);
    if (!now) return std::nullopt;
    // Put into one number to compare with the record: 5 s and 7 ns become 5,000,000,007. The
    // division further down splits it again.
    const std::uint64_t mtime_ns =
        static_cast<std::uint64_t>(now->mtime.seconds) * 1'000'000'000u + now->mtime.nanos;
    if (now->inode == written.inode && now->size == written.size && mtime_ns == written.mtime_ns) return now;
    // Another program's file is there already: ours is gone, and no look at
    // that one may take it for ours.
    FileStamp ours = *now;
    ours.inode = written.inode;
    ours.size = written.size;
    ours.mtime = FileTime{static_cast<std::int64_t>(written.mtime_ns / 1'000'000'000u),
                          static_cast<std::uint32_t>(written.mtime_ns % 1'000'000'000u)};
    // The complement never equals the hash of the bytes found, so a comparison by content cannot
    // take the other program's file for ours.
    ours.content_hash = ~now->content_hash;
    return ours;
}

// Goes from cheap to costly: status fields, then file times, then the content's hash. A file that
// is gone or cannot be read counts as different.
bool file_differs_from(const FileStamp& stamp, const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return true;
    if (static_cast<std::uint64_t>(st.st_dev) != stamp.device || static_cast<std::uint64_t>(st.st_ino) != stamp.inode ||
        static_cast<std::int64_t>(st.st_size) != stamp.size || !(stat_time(st.st_mtim) == stamp.mtime))
        return true;
    // A later write carries a later time, unless it came within the time
    // step of the file's time as noted; then only the bytes can tell.
    const bool same_ctime = stat_time(st.st_ctim) == stamp.ctime;
    // With both file times at 100 s, a stamp noted at 103 s is old enough to settle it without a
    // read, while one noted at 102 s is not. A moved ctime alone, as after a chmod, also leads to
    // the byte comparison.
    if (same_ctime && stamp.noted.seconds - stamp.mtime.seconds >= kCoarsestTimeStep &&
        stamp.noted.seconds - stamp.ctime.seconds >= kCoarsestTimeStep)
        return false;
    std::optional<std::string> bytes = read_whole_file(path);
    if (!bytes || fnv1a64_words(*bytes) != stamp.content_hash) return true;
    // Alike, and the file's times now far enough behind the clock that a
    // later write would move them: the next looks need not read it again.
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // The clock is read after the bytes, so a write following the read gets a time that shows.
    // `noted` changes even through the const reference. When the ctime has moved the stamp is left
    // alone, and each later look hashes the file again.
    if (same_ctime && now.tv_sec - stamp.mtime.seconds >= kCoarsestTimeStep &&
        now.tv_sec - stamp.ctime.seconds >= kCoarsestTimeStep)
        stamp.noted = stat_time(now);
    return false;
}

// File names need not be UTF-8, hence the lossy form. Untitled numbers show from 2 on: 1 gives
// "Untitled", 2 gives "Untitled 2".
std::string Document::display_name() const {
    if (file_path) return utf8::lossy(file_path->filename().native());
    if (untitled_number > 1) return "Untitled " + std::to_string(untitled_number);
    return "Untitled";
}

// ---------------------------------------------------------------------------
// Reading files
// ---------------------------------------------------------------------------

bool is_wxme_bytes(std::string_view bytes) { return bytes.substr(0, kWxmePrefix.size()) == kWxmePrefix; }

// Drops a carriage return only right before a line feed, so a lone one stays. It is a single pass:
// "\r\r\n" becomes "\r\n", not "\n".
std::string normalize_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

std::string os_error_text(int err) {
    return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")";
}

namespace {

// Opened without blocking (a FIFO would otherwise wait for a writer) and
// checked on the open descriptor, so nothing can be swapped in between.
std::expected<std::string, std::string> read_document_bytes(const fs::path& path, struct stat& st) {
    // O_CLOEXEC keeps the descriptor out of programs started later, and O_NOCTTY stops a terminal
    // at this path from becoming the controlling one.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::unexpected(os_error_text(errno));
    // Closes the descriptor on every return below. Error texts are built before it runs, so close
    // cannot overwrite the errno they report.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    if (::fstat(fd, &st) != 0) return std::unexpected(os_error_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected(std::string("not a regular file"));
    int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::string bytes;
    // The size is only a hint for the reservation. The loop reads until end of file, as the file
    // may grow or shrink meanwhile.
    if (st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            // A read interrupted by a signal is tried again; any other error discards what was
            // read so far.
            return std::unexpected(os_error_text(errno));
        }
    }
    return bytes;
}

}  // namespace

// Has three outcomes: an error string, an empty optional for a WXME file, which needs another
// reader, or the finished contents. `wxme_stamp` is written only in the WXME case and may be null.
std::expected<std::optional<FileContents>, std::string> read_plain_document_file(const fs::path& path,
                                                                                std::optional<FileStamp>* wxme_stamp) {
    struct stat st {};
    auto bytes = read_document_bytes(path, st);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    if (is_wxme_bytes(*bytes)) {
        if (wxme_stamp) *wxme_stamp = stamp_of_stat(st, *bytes);
        return std::optional<FileContents>();
    }
    // Taken from the descriptor read: a later write shows as a change.
    const FileStamp stamp = stamp_of_stat(st, *bytes);
    // Both flags describe the file as stored, so they must be taken before the bytes are moved
    // away or normalized.
    const bool not_utf8 = !utf8::is_valid(*bytes);
    const bool crlf = has_crlf_line_ends(*bytes);
    // The usual file is UTF-8 with line feeds: its bytes become the text
    // as they are, without a copy per step.
    std::string text = not_utf8 ? utf8::lossy(*bytes) : std::move(*bytes);
    // Runs for mixed line ends too: such a file has `crlf` false, yet its CRLF pairs still become
    // line feeds.
    if (text.find('\r') != std::string::npos) text = normalize_newlines(text);
    FileContents contents{std::move(text), std::nullopt};
    contents.not_utf8 = not_utf8;
    contents.crlf = crlf;
    contents.stamp = stamp;
    return contents;
}

// Expects text whose line ends are bare line feeds: "a\nb\n" grows from 4 to 6 bytes, but an
// existing "\r\n" would become "\r\r\n".
std::string crlf_newlines(std::string_view text) {
    std::string out;
    out.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    for (const char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// True only if there is a line feed and each one follows a carriage return. "a\r\nb\n" and a text
// without line ends both give false.
bool has_crlf_line_ends(std::string_view bytes) {
    bool any = false;
    for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
        if (at == 0 || bytes[at - 1] != '\r') return false;
        any = true;
    }
    return any;
}

// Sets no stamp; for a WXME file that comes through the `wxme_stamp` argument of
// read_plain_document_file.
FileContents wxme_file_contents(WxmeFile file) {
    return FileContents{normalize_newlines(file.text),
                        WxmeContents{std::move(file.images), file.comments, std::move(file.unsupported)}};
}

// The reader is called, and its absence reported, only for WXME files; plain ones open without it.
std::expected<FileContents, std::string> read_document_file(const fs::path& path, const WxmeReader& read_wxme) {
    auto plain = read_plain_document_file(path);
    if (!plain) return std::unexpected(std::move(plain.error()));
    if (*plain) return std::move(**plain);
    if (!read_wxme) return std::unexpected(std::string("The Racket server is not running."));
    auto file = read_wxme(path);
    if (!file) return std::unexpected(std::move(file.error()));
    return wxme_file_contents(std::move(*file));
}

// ---------------------------------------------------------------------------
// Language of a text
// ---------------------------------------------------------------------------

namespace {

// Looks for the exact spelling first, so it wins over an earlier entry that is merely equal by
// paths_equal.
std::optional<LanguageLevel> remembered_level(const LangMemory& memory, const fs::path& path) {
    const std::string* id = nullptr;
    for (const auto& [file, level] : memory.files)
        if (file.native() == path.native()) {
            id = &level;
            break;
        }
    if (!id)
        for (const auto& [file, level] : memory.files)
            if (paths_equal(file, path)) {
                id = &level;
                break;
            }
    if (!id) return std::nullopt;
    auto level = LanguageLevel::from_id(*id);
    // An unknown id counts as nothing remembered, and so does Module, which the caller falls back
    // to anyway.
    if (!level || *level == LanguageLevel::Module) return std::nullopt;
    return level;
}

}  // namespace

// What the text itself says wins over memory: first a teaching header, then a language line, then
// the level remembered for the path, and last Module. Only the header case returns a body apart
// from the text.
DetectedLanguage document_language(const LangMemory& memory, const std::optional<fs::path>& path,
                                   std::string_view text) {
    LangHeader header = parse_lang_header(text);
    if (!header.header.empty()) return {header.level, std::move(header.settings), header.body};
    if (lang_line_name(text)) return {LanguageLevel::Module, teaching_settings_for_level(LanguageLevel::Module), text};
    if (path && !memory.files.empty())
        if (auto level = remembered_level(memory, *path)) return {*level, teaching_settings_for_level(*level), text};
    return {LanguageLevel::Module, teaching_settings_for_level(LanguageLevel::Module), text};
}

// ---------------------------------------------------------------------------
// Images
// ---------------------------------------------------------------------------

std::optional<InlineImage> image_from_bytes(std::span<const std::uint8_t> bytes) {
    // Bytes starting like a PNG skip the decoding below; other formats are decoded to pixels and
    // encoded as PNG.
    static constexpr std::uint8_t kPngStart[4] = {0x89, 0x50, 0x4E, 0x47};
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), kPngStart, 4) == 0)
        return image_from_png(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    auto decoded = decode_image(bytes);
    if (!decoded) return std::nullopt;
    return encode_png_base64(std::move(decoded->rgba), decoded->width, decoded->height);
}

namespace {

// An unsigned decimal of at most 32 bits, with one optional leading "+".
std::optional<std::uint32_t> parse_key(std::string_view key) {
    // "+65" gives 65, while "", "+" and "++5" give none.
    if (!key.empty() && key.front() == '+') key.remove_prefix(1);
    if (key.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : key) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit, so `v` never exceeds ten times the 32-bit limit plus 9 and
        // cannot overflow 64 bits.
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

// The range 0xD800 to 0xDFFF holds surrogates, which are not characters by themselves.
bool is_scalar_value(std::uint32_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

}  // namespace

// The key is a code point in decimal and the value a PNG in base64: "57344" stands for U+E000. The
// key is checked first, so a bad one costs no decoding.
std::optional<std::pair<char32_t, InlineImage>> decode_image_payload(std::string_view key, std::string_view value) {
    auto cp = parse_key(key);
    if (!cp || !is_scalar_value(*cp)) return std::nullopt;
    auto bytes = base64_decode(value);
    if (!bytes) return std::nullopt;
    auto image = image_from_png(std::move(*bytes));
    // A header claiming a huge picture would make the painter allocate for it.
    if (!image || !image_size_allowed(image->width, image->height)) return std::nullopt;
    return std::pair{static_cast<char32_t>(*cp), std::move(*image)};
}

// Entries that do not decode are dropped without a word. "65" and "+65" name the same character,
// and the one visited later wins.
void replace_images_from_payload(editor::ImageMap& table, const Images& images) {
    table.clear();
    for (const auto& [key, value] : images)
        if (auto entry = decode_image_payload(key, value)) table.insert_or_assign(entry->first, std::move(entry->second));
}

// Adds up pixels over the payload and asks about each picture with the total of those before it; a
// 100 × 50 picture adds 5,000. Undecodable entries are skipped, as replace_images_from_payload
// drops them too.
std::optional<std::string> payload_image_refusal(const Images& images) {
    std::uint64_t held = 0;
    for (const auto& [key, value] : images) {
        const auto entry = decode_image_payload(key, value);
        if (!entry) continue;
        const InlineImage& image = entry->second;
        if (auto refusal = document_image_refusal(held, image.width, image.height)) return refusal;
        // Widened before multiplying, as the product of two 32-bit sides may not fit in 32 bits.
        held += std::uint64_t{image.width} * image.height;
    }
    return std::nullopt;
}

// Gathers only the pictures whose placeholders occur in the text, so table entries left over from
// deleted ones are not sent.
Images collect_request_images(std::string_view text, const editor::ImageMap& table) {
    Images out;
    if (table.empty()) return out;
    std::size_t i = 0;
    while (i < text.size()) {
        // A successful decode moves `i` past the character; after a failed one the loop must step
        // over the byte itself or it would never end.
        auto c = utf8::decode(text, i);
        if (!c) {
            ++i;
            continue;
        }
        if (!editor::is_placeholder(*c)) continue;
        auto it = table.find(*c);
        if (it == table.end() || !it->second.png_base64) continue;
        // A placeholder that occurs twice is sent once. The key is the decimal form that parse_key
        // reads back.
        out.try_emplace(std::to_string(static_cast<std::uint32_t>(*c)), *it->second.png_base64);
    }
    return out;
}

}  // namespace vandrel
