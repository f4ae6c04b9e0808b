/*
 * Turns renderer choices into text and back, keeps the chosen one in a small file, and records
 * what the running process uses. The choice for a start comes from the environment variable if
 * that names a renderer, else from the file, and everything unreadable or unknown ends as the
 * default. The record of the run is separate from the saved choice: two process-wide cells each
 * take one value, the first one offered, and hand out copies to readers on other threads.
 */
#include "settings/renderer.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "platform/utf8_text.h"
#include "settings/config.h"

namespace vandrel {

namespace {

// A write-once value that any thread may read once it is set.
template <class T>
class WriteOnce {
public:
    // The exchange from 0 to 1 lets one caller through to write the value; the others return false
    // at once without waiting. A caller that got false may therefore still see get() return
    // nothing for a moment, until the winner stores 2.
    bool set(T value) {
        int expected = 0;
        if (!state_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) return false;
        value_.emplace(std::move(value));
        // The release store comes after the value is built and pairs with the acquire load in
        // get(), so a thread that sees 2 also sees the whole value.
        state_.store(2, std::memory_order_release);
        return true;
    }
    // Returns a copy and never waits; a value still being written reads as absent. The value does
    // not change after state 2, so reading it needs no lock.
    std::optional<T> get() const {
        if (state_.load(std::memory_order_acquire) != 2) return std::nullopt;
        return value_;
    }

private:
    std::atomic<int> state_{0};  // 0 empty, 1 being written, 2 set
    std::optional<T> value_;
};

// Never destroyed: threads may still read them while the process ends.
WriteOnce<Renderer>& run_renderer_cell() {
    static auto* cell = new WriteOnce<Renderer>();
    return *cell;
}
WriteOnce<std::string>& adapter_cell() {
    static auto* cell = new WriteOnce<std::string>();
    return *cell;
}

}  // namespace

// ---------------------------------------------------------------------------
// Renderer names
// ---------------------------------------------------------------------------

std::string_view renderer_name(Renderer r) {
    switch (r) {
        case Renderer::Default: return "default";
        case Renderer::Dx12: return "dx12";
        case Renderer::Opengl: return "opengl";
        case Renderer::Software: return "software";
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return "default";
}

std::string_view renderer_display_name(Renderer r) {
    switch (r) {
        case Renderer::Default: return "Automatic";
        case Renderer::Dx12: return "DirectX 12";
        case Renderer::Opengl: return "OpenGL";
        case Renderer::Software: return "Software (CPU)";
    }
    return "Automatic";
}

std::optional<Renderer> parse_renderer_name(std::string_view text) {
    auto trimmed = utf8::trim_white_space(text);
    if (!trimmed) return std::nullopt;
    // Comparing with renderer_name keeps reading and writing to one spelling. The list is written
    // by hand: an enumerator missing here could be saved but would not be read back.
    for (Renderer r : {Renderer::Default, Renderer::Dx12, Renderer::Opengl, Renderer::Software})
        if (*trimmed == renderer_name(r)) return r;
    return std::nullopt;
}

// ---------------------------------------------------------------------------
// The saved renderer
// ---------------------------------------------------------------------------

std::string renderer_file_text(Renderer r) {
    std::string text(renderer_name(r));
    // The line feed at the start ends the name's line. parse_renderer_file looks no further than
    // that, so the note can say anything as long as it is valid UTF-8.
    text += "\n# Vandrel's renderer on this machine (the default failed). Delete this file to try the default again.\n";
    return text;
}

Renderer parse_renderer_file(std::string_view contents) {
    // The whole file must be text, as a text read of it would demand.
    if (contents.empty() || !utf8::is_valid(contents)) return Renderer::Default;
    // Without a line feed find gives npos and substr takes the whole text, so a file holding just
    // "dx12" works. In one with Windows line ends the trim takes off the carriage return left
    // after the name.
    std::string_view first = contents.substr(0, contents.find('\n'));
    return parse_renderer_name(first).value_or(Renderer::Default);
}

Renderer read_saved_renderer() {
    auto text = read_whole_file(config_dir() / renderer_file_name);
    return text ? parse_renderer_file(*text) : Renderer::Default;
}

void write_saved_renderer(Renderer r) {
    // A choice that is not kept would be lost in silence: the next start
    // takes the renderer that failed, or not the one picked in the settings.
    (void)write_record_file(config_dir() / renderer_file_name, renderer_file_text(r));
}

// The default is stored as the absence of the file, which read_saved_renderer reads as `Default`.
// Removing a file that is not there is no error, and other failures are ignored here.
void set_saved_renderer(Renderer r) {
    if (r != Renderer::Default) {
        write_saved_renderer(r);
        return;
    }
    std::error_code ignored;
    std::filesystem::remove(config_dir() / renderer_file_name, ignored);
}

std::optional<Renderer> renderer_override(const char* value) {
    // A string_view cannot be made from a null pointer, so an unset variable has to be caught
    // first.
    if (!value) return std::nullopt;
    return parse_renderer_name(value);
}

Renderer renderer_in_force() {
    // "default" is a name too: it forces the default renderer even when the file says "opengl". An
    // empty or misspelled value gives no override, and the file decides.
    if (auto forced = renderer_override(std::getenv("VANDREL_RENDERER"))) return *forced;
    return read_saved_renderer();
}

// ---------------------------------------------------------------------------
// Process-wide record
// ---------------------------------------------------------------------------

std::optional<Renderer> renderer_of_this_run() { return run_renderer_cell().get(); }

bool set_renderer_of_this_run(Renderer r) { return run_renderer_cell().set(r); }

std::string describe_adapter(const AdapterInfo& adapter) {
    std::string_view api = "an unknown API";
    switch (adapter.api) {
        case GraphicsApi::Vulkan: api = "Vulkan"; break;
        case GraphicsApi::Metal: api = "Metal"; break;
        case GraphicsApi::Dx12: api = "DirectX 12"; break;
        case GraphicsApi::OpenGl: api = "OpenGL"; break;
        case GraphicsApi::Other: break;
    }
    // Discrete, virtual and other devices all keep this plain word; just the two kinds tested
    // below replace it.
    std::string_view kind = "GPU";
    if (adapter.device == DeviceKind::Cpu) kind = "CPU";
    if (adapter.device == DeviceKind::IntegratedGpu) kind = "integrated GPU";
    std::string out = adapter.name;
    out += " through ";
    out += api;
    out += " (";
    out += kind;
    out += ")";
    return out;
}

// The result of set is dropped on purpose: the first adapter recorded stays the one described.
void record_adapter_description(const AdapterInfo& adapter) { adapter_cell().set(describe_adapter(adapter)); }

std::optional<std::string> adapter_description() { return adapter_cell().get(); }

}  // namespace vandrel
