/*
 * Turns a document's buffer into one self-contained HTML page, writes it to disk and has the
 * desktop open it, where the page's own script starts printing once it has loaded. Data runs one
 * way: buffer text and tokens become styled markup, the markup is cut into numbered table rows,
 * and the finished page goes into a private temporary folder. That folder's path is the one piece
 * of state kept between calls. Failures to create the folder or write the page come back as text
 * and end up in a toast.
 */
#include "ui/print.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <optional>
#include <system_error>
#include <vector>

#include "workbench/document.h"
#include "workbench/workbench.h"
#include "editor/images.h"
#include "platform/opener.h"
#include "platform/utf8_text.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The 8 bytes hold "#", six hex digits and the terminator, so 255, 128, 0 gives "#ff8000".
std::string hex_color(Color c) {
    char out[8];
    std::snprintf(out, sizeof out, "#%02x%02x%02x", c.r, c.g, c.b);
    return out;
}

std::string errno_text(int e) { return std::error_code(e, std::generic_category()).message(); }

// The page of one document; the text between the pieces is filled in.
constexpr std::string_view kPageHead = "<!doctype html><html><head><meta charset=\"utf-8\"><title>";
// Ends inside the body rule, right after "color:", so a colour has to follow; kPageBody then
// starts with the semicolon that closes it.
constexpr std::string_view kPageStyle = "</title><style>body{font:11pt 'Fira Code',Menlo,monospace;color:";
constexpr std::string_view kPageBody =
    ";background:#fff;margin:2em}h1{font:600 12pt -apple-system,sans-serif;margin:0 0 1em}"
    "table{border-collapse:collapse} td{white-space:pre;vertical-align:top;padding:0}"
    "td.n{color:#aaa;text-align:right;padding-right:1.2em;user-select:none}</style></head><body><h1>";
constexpr std::string_view kPageTable = "</h1><table>";
constexpr std::string_view kPageEnd = "</table><script>window.onload=()=>window.print()</script></body></html>";

}  // namespace

// Quotes stay as they are, so the result suits element content, not attribute values. Working by
// bytes is fine for UTF-8, whose multi-byte sequences never contain these three characters.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// The lines must already be HTML, as they are inserted unescaped. An empty one gets a non-breaking
// space so that its row keeps its height.
std::string html_line_rows(std::span<const std::string> lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        out += "<tr><td class=n>";
        out += std::to_string(i + 1);
        out += "</td><td>";
        out += lines[i].empty() ? std::string("&nbsp;") : lines[i];
        out += "</td></tr>";
    }
    return out;
}

// Token bounds count characters, not bytes, so the text is decoded to UTF-32 before it is sliced.
// Without tokens the whole text goes out unstyled.
std::string export_html(std::string_view title, editor::Buffer& buffer, const Theme& theme) {
    buffer.refresh_tokens();
    const std::u32string chars = utf8::decode_lossy(buffer.text());
    const std::size_t n = chars.size();

    std::string body;
    auto convert = [&](std::size_t a, std::size_t b) {
        std::string out;
        for (std::size_t i = a; i < b && i < n; ++i) {
            const char32_t c = chars[i];
            // An image is embedded as a data URI, so the page needs no other file. A placeholder
            // without PNG data falls through and is written as an ordinary character.
            if (editor::is_placeholder(c)) {
                if (auto it = buffer.images.find(c); it != buffer.images.end() && it->second.png_base64) {
                    out += "<img src=\"data:image/png;base64,";
                    out += *it->second.png_base64;
                    out += "\" style=\"vertical-align:middle;max-height:8em\">";
                    continue;
                }
            }
            std::string one;
            utf8::append(one, c);
            out += html_escape(one);
        }
        return out;
    };
    auto span = [&](std::size_t a, std::size_t b, const std::optional<SyntaxStyle>& style) {
        if (!style) {
            body += convert(a, b);
            return;
        }
        body += "<span style=\"color:" + hex_color(style->color) + (style->italic ? ";font-style:italic" : "") + "\">";
        body += convert(a, b);
        body += "</span>";
    };

    std::size_t cursor = 0;
    if (buffer.tokens) {
        const editor::TokenList& tokens = *buffer.tokens;
        for (std::size_t i = 0; i < tokens.size(); ++i) {
            const editor::Token t = tokens[i];
            const std::size_t start = static_cast<std::size_t>(t.start.value), end = static_cast<std::size_t>(t.end.value);
            // Text between tokens must be written too: with tokens [0,2) and [3,5), character 2
            // goes out here unstyled. This relies on tokens being in ascending order without
            // overlap.
            if (cursor < start) span(cursor, start, std::nullopt);
            std::optional<SyntaxStyle> style;
            if (t.cls != editor::HighlightClass::Plain) style = theme.syntax_color(t.cls, t.depth);
            span(start, end, style);
            cursor = end;
        }
    }
    if (cursor < n) span(cursor, n, std::nullopt);

    std::vector<std::string> lines;
    std::size_t at = 0;
    // Splitting keeps what follows the last newline, even if empty: "a\nb\n" gives three rows, and
    // an empty document gives one.
    while (true) {
        const std::size_t nl = body.find('\n', at);
        if (nl == std::string::npos) {
            lines.push_back(body.substr(at));
            break;
        }
        lines.push_back(body.substr(at, nl - at));
        at = nl + 1;
    }

    const std::string escaped_title = html_escape(title);
    std::string page;
    page += kPageHead;
    page += escaped_title;
    page += kPageStyle;
    page += hex_color(theme.syntax_color(editor::HighlightClass::Plain, 0).color);
    page += kPageBody;
    page += escaped_title;
    page += kPageTable;
    page += html_line_rows(lines);
    page += kPageEnd;
    return page;
}

std::expected<fs::path, std::string> print_folder() {
    static std::optional<fs::path> made;
    std::error_code ec;
    // The folder is reused for the life of the process, unless it has vanished or been replaced.
    // is_directory follows symlinks, hence the second test.
    if (made && fs::is_directory(*made, ec) && !fs::is_symlink(*made, ec)) return *made;
    fs::path base;
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run == '/') base = run;
    else {
        base = fs::temp_directory_path(ec);
        if (ec) base = "/tmp";
    }
    // mkdtemp overwrites the six X's in place and creates the folder for its owner alone; the
    // error text below cuts them off.
    std::string pattern = (base / "vandrel-print-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return std::unexpected(pattern.substr(0, pattern.size() - 6) + "…: " + errno_text(errno));
    made = fs::path(pattern);
    return *made;
}

std::expected<fs::path, std::string> write_print_page(std::string_view html, std::uint64_t doc_id) {
    auto folder = print_folder();
    if (!folder) return std::unexpected(folder.error());
    const fs::path path = *folder / ("vandrel-print-" + std::to_string(doc_id) + ".html");
    // Printing the same document again truncates and reuses its file. O_NOFOLLOW makes the open
    // fail if the name is a symlink.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(path.string() + ": " + errno_text(errno));
    std::size_t done = 0;
    // write may accept only part of the data, so the loop continues from `done`, and an
    // interrupted call is retried.
    while (done < html.size()) {
        const ssize_t w = ::write(fd, html.data() + done, html.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            // errno is saved before close can change it; a write of 0 bytes sets none, so EIO
            // stands in.
            const int e = w < 0 ? errno : EIO;
            ::close(fd);
            return std::unexpected(path.string() + ": " + errno_text(e));
        }
        done += static_cast<std::size_t>(w);
    }
    // Some file systems report a failed write only at close, so the page counts as written only
    // after this succeeds.
    if (::close(fd) != 0) return std::unexpected(path.string() + ": " + errno_text(errno));
    return path;
}

void print_active_document(Workbench& wb) {
    Document* doc = wb.active_document();
    if (!doc) return;
    // The page background is fixed to white, so a light theme is used whatever the workbench
    // shows.
    const Theme theme = theme_by_name(wb.themes.theme_catalog, "One Light");
    const std::string html = export_html(doc->display_name(), doc->definitions.buffer, theme);
    auto written = write_print_page(html, doc->doc_id);
    if (!written) {
        push_toast(wb.toasts, "Could not prepare printing: " + written.error(), ToastKind::Failure);
        return;
    }
    (void)open_with_desktop(written->string());  // the page is there; a desktop without an opener is not our failure
}

}  // namespace vandrel
