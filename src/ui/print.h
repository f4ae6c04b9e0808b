// Printing through the desktop's web browser: a document becomes one
// self-contained HTML page (syntax colours, line numbers, inline images)
// that prints itself once loaded; the Print command writes it into a
// private folder and hands it to the desktop's opener.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "editor/buffer.h"
#include "settings/theme.h"

namespace vandrel {

struct Workbench;

// "&" → "&amp;", "<" → "&lt;", ">" → "&gt;"; quotes stay.
std::string html_escape(std::string_view text);

// One table row per line, numbered from 1; an empty line holds "&nbsp;".
std::string html_line_rows(std::span<const std::string> lines);

// The whole page for the buffer's text, coloured by `theme`. Refreshes the
// buffer's tokens; otherwise reads only.
std::string export_html(std::string_view title, editor::Buffer& buffer, const Theme& theme);

// The folder print pages go into: made once per process (mode 0700) under
// $XDG_RUNTIME_DIR, else under the temporary folder; made again when it is
// gone. An error when it cannot be made.
std::expected<std::filesystem::path, std::string> print_folder();

// Writes `html` as "vandrel-print-{doc_id}.html" in the print folder,
// refusing to follow a link planted at that name; the file's path.
std::expected<std::filesystem::path, std::string> write_print_page(std::string_view html, std::uint64_t doc_id);

// The Print command: the active document's page in "One Light", opened with
// the desktop's handler; a failed write is a failure toast.
void print_active_document(Workbench& wb);

}  // namespace vandrel
