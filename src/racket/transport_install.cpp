// Installing the embedded backend programs into the cache folder and
// compiling them with raco make on the "raco-make" thread.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "platform/atomic_write.h"
#include "platform/files.h"
#include "platform/resources.h"
#include "platform/subprocess.h"
#include "platform/thread.h"
#include "platform/utf8_text.h"
#include "platform/xdg.h"
#include "racket/transport.h"

namespace vandrel {

namespace fs = std::filesystem;

namespace {

// The five programs, then the modules the runner and the server are made of
// (raco make compiles those as their dependencies).
constexpr std::string_view kProgramNames[] = {
    "common.rkt",        "runner.rkt",          "stepper.rkt",         "visualize.rkt",
    "server.rkt",        "runner-base.rkt",     "runner-output.rkt",   "runner-values.rkt",
    "runner-errors.rkt", "runner-errortrace.rkt", "runner-profiler.rkt", "runner-debugger.rkt",
    "runner-tests.rkt",  "runner-tracing.rkt",  "runner-memory.rkt",   "server-wxme.rkt"};

IoResult<void> make_folder(const fs::path& p, mode_t mode) {
    if (::mkdir(p.c_str(), mode) == 0 || errno == EEXIST) return {};
    return std::unexpected(IoError::from_errno(errno));
}

// Another user who can write into the programs folder (or its compiled
// code) could make every backend run their code, so such a folder is not
// used at all.
IoResult<void> check_private_folder(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return std::unexpected(IoError::from_errno(errno));
    if (!S_ISDIR(st.st_mode))
        return std::unexpected(IoError::with_text(std::errc::not_a_directory, p.string() + " is not a folder"));
    if (st.st_uid != ::geteuid())
        return std::unexpected(
            IoError::with_text(std::errc::permission_denied, p.string() + " belongs to another user"));
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return std::unexpected(
            IoError::with_text(std::errc::permission_denied, p.string() + " can be written by other users"));
    return {};
}

char hex_digit(unsigned v) { return static_cast<char>(v < 10 ? '0' + v : 'a' + (v - 10)); }

std::string hex16(std::uint64_t h) {
    std::string out;
    for (int shift = 60; shift >= 0; shift -= 4) out += hex_digit(static_cast<unsigned>((h >> shift) & 0xF));
    return out;
}

// Which installed file holds the compiled code of a program.
fs::path compiled_file(const fs::path& folder, std::string_view name) {
    std::string stem(name.substr(0, name.rfind('.')));
    return folder / "compiled" / (stem + "_rkt.zo");
}

// Racket loads a program's compiled code only when it is not older than
// the program; any other state compiles again.
bool compiled_code_present(const fs::path& folder) {
    for (auto name : kProgramNames) {
        struct stat zo {}, src {};
        if (::stat(compiled_file(folder, name).c_str(), &zo) != 0 || !S_ISREG(zo.st_mode) || zo.st_size == 0) return false;
        if (::stat((folder / std::string(name)).c_str(), &src) != 0) return false;
        if (zo.st_mtim.tv_sec < src.st_mtim.tv_sec) return false;
    }
    return true;
}

}  // namespace

// The version in `racket -v`'s banner ("Welcome to Racket v8.7 [cs]."):
// the word after " v". Cheap: no library is loaded.
std::string racket_banner_version(const fs::path& racket) {
    CaptureOptions options;
    options.spawn.search_path = false;
    options.spawn.own_process_group = true;
    options.timeout = std::chrono::seconds(30);
    options.max_bytes = 4096;
    auto out = run_capture({racket.string(), "-v"}, options);
    if (!out || out->exit_code != 0) return {};
    std::string_view text = utf8::trim(out->out);
    const std::size_t at = text.find(" v");
    if (at == std::string_view::npos) return std::string(text);
    std::string_view rest = text.substr(at + 2);
    return std::string(rest.substr(0, rest.find(' ')));
}

namespace {

constexpr std::string_view kStampHeader = "vandrel backend build 1\n";

// The stamp's lines naming the executable: its resolved path and its file
// identity, which changes whenever the executable is replaced.
std::string executable_lines(const fs::path& racket) {
    std::error_code ec;
    fs::path resolved = fs::canonical(racket, ec);
    if (ec) resolved = racket;
    struct stat st {};
    if (::stat(resolved.c_str(), &st) != 0) st = {};
    return "racket " + wire_path(resolved) + "\n" + "identity " + std::to_string(st.st_dev) + " " +
           std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) +
           "." + std::to_string(st.st_mtim.tv_nsec) + "\n";
}

}  // namespace

std::string build_stamp_text(std::span<const BackendProgram> programs, const fs::path& racket,
                             std::string_view version) {
    std::uint64_t h = kFnvOffset;
    for (const auto& p : programs) {
        h = fnv1a64(p.name, h);
        h = fnv1a64(p.text, h);
    }
    std::string out(kStampHeader);
    out += "programs " + hex16(h) + "\n";
    out += executable_lines(racket);
    out += "version " + std::string(version) + "\n";
    return out;
}

std::optional<std::string> stamped_racket_version(std::string_view stamp, const fs::path& racket) {
    if (!stamp.starts_with(kStampHeader)) return std::nullopt;
    std::size_t programs_end = stamp.find('\n', kStampHeader.size());
    if (programs_end == std::string_view::npos || !stamp.substr(kStampHeader.size()).starts_with("programs "))
        return std::nullopt;
    std::string_view rest = stamp.substr(programs_end + 1);
    const std::string executable = executable_lines(racket);
    if (!rest.starts_with(executable)) return std::nullopt;
    rest.remove_prefix(executable.size());
    constexpr std::string_view kVersion = "version ";
    if (!rest.starts_with(kVersion) || !rest.ends_with('\n')) return std::nullopt;
    std::string_view version = rest.substr(kVersion.size(), rest.size() - kVersion.size() - 1);
    if (version.empty() || version.find('\n') != std::string_view::npos || !utf8::is_valid(version))
        return std::nullopt;
    return std::string(version);
}

fs::path build_stamp_path(const fs::path& folder) { return folder / "compiled" / std::string(kBuildStampName); }

std::vector<BackendProgram> backend_programs() {
    std::vector<BackendProgram> out;
    for (auto name : kProgramNames) {
        std::string key = "resources/racket/" + std::string(name);
        out.push_back({name, resources::text(key)});
    }
    return out;
}

std::string programs_folder_name(std::span<const BackendProgram> programs, const fs::path& racket) {
    std::uint64_t h = kFnvOffset;
    for (const auto& p : programs) {
        h = fnv1a64(p.name, h);
        h = fnv1a64(p.text, h);
    }
    h = fnv1a64(wire_path(racket), h);
    return "racket-" + hex16(h);
}

BuildState BackendEnv::build_state() const {
    std::lock_guard lock(build_mutex_);
    return build_;
}

void BackendEnv::set_build_state(BuildState state) {
    std::lock_guard lock(build_mutex_);
    build_ = std::move(state);
}

void BackendEnv::publish_racket_version(std::string version) {
    {
        std::lock_guard lock(build_mutex_);
        if (racket_version_) return;
        racket_version_ = std::move(version);
    }
    version_told_.notify_all();
}

std::optional<std::string> BackendEnv::wait_racket_version(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(build_mutex_);
    version_told_.wait_for(lock, timeout, [this] { return racket_version_.has_value(); });
    return racket_version_;
}

std::pair<fs::path, bool> backend_base_folder() {
    if (auto cache = xdg::cache_home()) return {*cache / "vandrel", false};
    const char* tmp = std::getenv("TMPDIR");
    fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
    return {base / ("vandrel-" + std::to_string(::geteuid())), true};
}

IoResult<std::shared_ptr<BackendEnv>> write_backend_scripts(const fs::path& racket, RedrawHandle redraw) {
    auto [base, private_base] = backend_base_folder();
    return write_backend_scripts_in(base, private_base, racket, std::move(redraw));
}

IoResult<std::shared_ptr<BackendEnv>> write_backend_scripts_in(const fs::path& base, bool private_base,
                                                               const fs::path& racket, RedrawHandle redraw) {
    auto programs = backend_programs();
    fs::path folder = base / programs_folder_name(programs, racket);

    // Group-writable folders (umask 002) would fail the check below, so the
    // programs folder and its compiled code get explicit modes.
    const mode_t mode = private_base ? 0700 : 0755;
    if (private_base) {
        if (auto r = make_folder(base, 0700); !r) return std::unexpected(r.error());
    } else {
        std::error_code ec;
        fs::create_directories(base, ec);
        if (ec) return std::unexpected(IoError{ec, ec.message()});
    }
    if (auto r = make_folder(folder, mode); !r) return std::unexpected(r.error());
    if (auto r = make_folder(folder / "compiled", mode); !r) return std::unexpected(r.error());
    if (private_base) {
        if (auto r = check_private_folder(base); !r) return std::unexpected(r.error());
    }
    if (auto r = check_private_folder(folder); !r) return std::unexpected(r.error());
    if (auto r = check_private_folder(folder / "compiled"); !r) return std::unexpected(r.error());

    for (const auto& p : programs) {
        fs::path file = folder / std::string(p.name);
        auto existing = read_whole_file(file);
        if (existing && *existing == p.text) continue;
        // A program written anew is newer than its compiled code: compile.
        std::error_code ignored;
        fs::remove(build_stamp_path(folder), ignored);
        if (auto ec = atomic_write(file, p.text)) return std::unexpected(IoError{ec, ec.message()});
    }

    auto env = std::make_shared<BackendEnv>();
    env->racket = racket;
    env->folder = folder;
    env->redraw = std::move(redraw);
    try {
        spawn_thread("raco-make", [env] { raco_make(env); }).detach();
    } catch (const std::system_error& e) {
        return std::unexpected(IoError{e.code(), e.code().message()});
    }
    return env;
}

namespace {

// What a rebuild compiles again: the stamp and the programs' compiled code.
void remove_compiled_programs(const fs::path& folder) {
    std::error_code ignored;
    fs::remove(build_stamp_path(folder), ignored);
    for (auto name : kProgramNames) {
        fs::path zo = compiled_file(folder, name);
        fs::remove(zo, ignored);
        fs::remove(fs::path(zo).replace_extension(".dep"), ignored);
    }
}

}  // namespace

bool rebuild_backends(const std::shared_ptr<BackendEnv>& env) {
    {
        std::lock_guard lock(env->build_mutex_);
        if (env->rebuilt_) return false;
        if (env->build_.kind == BuildState::Kind::Running) {
            if (!env->compiling_) return false;
            env->rebuilt_ = true;
            env->rebuild_after_ = true;
            return true;
        }
        env->rebuilt_ = true;
        env->build_ = BuildState::running();
        env->compiling_ = true;
    }
    remove_compiled_programs(env->folder);
    try {
        spawn_thread("raco-make", [env] { raco_make(env); }).detach();
    } catch (const std::system_error& e) {
        env->set_build_state(BuildState::failed(e.code().message()));
    }
    if (env->redraw) env->redraw();
    return true;
}

void raco_make(const std::shared_ptr<BackendEnv>& env) {
    {
        std::lock_guard lock(env->build_mutex_);
        env->compiling_ = true;
    }
    auto finish = [&](BuildState state) {
        {
            std::unique_lock lock(env->build_mutex_);
            if (std::exchange(env->rebuild_after_, false)) {
                lock.unlock();
                remove_compiled_programs(env->folder);
                return raco_make(env);
            }
            env->build_ = std::move(state);
            env->compiling_ = false;
        }
        if (env->redraw) env->redraw();
    };
    // Walking the programs' dependencies through the collections costs
    // seconds even when nothing changed, so a compile that already succeeded
    // for these programs and this racket is not repeated.
    const fs::path stamp_path = build_stamp_path(env->folder);
    const auto stored = read_whole_file(stamp_path);
    // The stamp's executable is this one, unchanged since the version was
    // read: its version stands, and no racket is started to ask again.
    std::optional<std::string> stamped = stored ? stamped_racket_version(*stored, env->racket) : std::nullopt;
    const std::string version = stamped ? std::move(*stamped) : racket_banner_version(env->racket);
    env->publish_racket_version(version);
    const std::string stamp = build_stamp_text(backend_programs(), env->racket, version);
    if (stored == stamp && compiled_code_present(env->folder)) return finish(BuildState::ready());
    std::error_code ignored;
    fs::remove(stamp_path, ignored);

    std::vector<std::string> argv{env->racket.string(), "-l-", "raco", "make"};
    for (const char* name : {"runner.rkt", "stepper.rkt", "server.rkt"}) argv.push_back((env->folder / name).string());

    CaptureOptions options;
    options.spawn.search_path = false;
    options.spawn.cwd = env->folder;
    options.read_errors = true;
    // Compiling the backends takes seconds to a minute; a compile that hangs
    // or floods its errors is ended with everything it started.
    options.spawn.own_process_group = true;
    options.timeout = kRacoMakeTimeout;
    options.max_bytes = std::size_t{4} << 20;
    auto run = run_capture(argv, options);
    if (!run && run.error().failure == RunFailure::TimedOut)
        return finish(BuildState::failed("raco make did not finish in time"));
    if (!run && run.error().failure == RunFailure::TooMuchOutput)
        return finish(BuildState::failed("raco make wrote too many errors"));
    if (!run) return finish(BuildState::failed(IoError::from_errno(run.error().code.value()).message));
    if (run->exit_code == 0) {
        // Without a stamp the next start compiles again; nothing worse.
        (void)atomic_write(stamp_path, stamp);
        return finish(BuildState::ready());
    }
    finish(BuildState::failed(std::string(utf8::trim(utf8::lossy(run->out)))));
}

}  // namespace vandrel
