// The updater's tools: downloads through curl (else wget), the first useful
// line of a tool's error output, finding and asking the new executable, and
// whether this program can replace its own executable.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel {

// The executable's file name inside a release archive.
inline constexpr std::string_view update_executable_name = "vandrel";

// "Vandrel/{version} (linux)", sent with every download.
std::string update_user_agent();

// "{message} (os error {n})".
std::string update_os_error(int err);

// Downloads `address` to `destination` with curl, or with wget when curl is
// not found, stopping as soon as more than `max_bytes` came. A redirect is
// followed only to an address `address_refusal` lets through over https or,
// to this machine alone, plain http. None on success, else a text for
// people. A partial file may stay.
std::optional<std::string> download_url(std::string_view address, const std::filesystem::path& destination,
                                        unsigned limit_seconds, std::size_t max_bytes);
inline constexpr std::size_t kMaxFeedBytes = std::size_t{1} << 20;
inline constexpr std::size_t kMaxDownloadBytes = std::size_t{512} << 20;

// Why an update address may not be fetched: plain http to anywhere but this
// machine (only tests serve updates there). None: it may.
std::optional<std::string> address_refusal(std::string_view address);

// The Location of the last response in wget's `-S` output when that
// response is a redirect; none otherwise.
std::optional<std::string> redirect_location(std::string_view response_heads);
// `location` (absolute, scheme-relative, absolute path or relative path)
// taken against the address `base` it came from.
std::string resolve_location(std::string_view base, std::string_view location);

// The first line of a tool's output that is not blank, trimmed.
std::optional<std::string> first_error_line(std::string_view bytes);

// A regular file named "vandrel" in `folder` or up to `depth` folder levels
// below it; at each level files are tried before deeper folders. Links are
// not followed, and a file with more than one name (a hard link) is passed
// over: the program installed must be the download's own file.
std::optional<std::filesystem::path> find_new_executable(const std::filesystem::path& folder, unsigned depth);

// Runs `exe --version` and gives what it printed, trimmed. A program still
// running after `limit` is killed.
std::expected<std::string, std::string> probe_new_version(
    const std::filesystem::path& exe, std::chrono::milliseconds limit = std::chrono::seconds(15));

// The canonical path of `exe` when this program may replace it, else why not.
std::expected<std::filesystem::path, std::string> check_install_target(
    const std::optional<std::filesystem::path>& exe);
// The same for the running executable.
std::expected<std::filesystem::path, std::string> check_install_target();

// True when `path` or one of its ancestors is a folder named "target" holding
// a regular file "CACHEDIR.TAG".
bool is_development_path(const std::filesystem::path& path);
// is_development_path of the running executable's canonical path.
bool is_development_build();

}  // namespace vandrel
