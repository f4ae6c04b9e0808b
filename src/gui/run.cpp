#include "gui/run.h"

#include <algorithm>
#include <optional>
#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string_view>

#include "gui/field_text.h"
#include "gui/fonts.h"
#include "gui/gpu.h"
#include "gui/imgui_feed.h"
#include "gui/sdl_input.h"
#include "gui/settle.h"
#include "gui/clipboard_image.h"
#include "gui/clipboard_paste.h"
#include "gui/x11_selection.h"
#include "gui/textures.h"
#include "platform/thread.h"
#include "platform/numeric.h"
#include "platform/subprocess.h"

namespace vandrel::gui {

namespace {

// ---------------------------------------------------------------------------
// SIGTERM as a close request
// ---------------------------------------------------------------------------
// The handler only writes a byte to a pipe (async-signal-safe); a small
// thread turns it into a flag and a wake-up of the loop.

std::atomic<bool> close_signal{false};
int signal_pipe[2] = {-1, -1};

void on_close_signal(int) {
    const int saved = errno;
    const char b = 1;
    if (signal_pipe[1] >= 0) {
        ssize_t n = write(signal_pipe[1], &b, 1);
        (void)n;
    }
    errno = saved;
}

void install_close_signal() {
    if (signal_pipe[0] >= 0) return;
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) return;
    struct sigaction sa {};
    sa.sa_handler = on_close_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Named so that a test can tell the handler is in place.
    spawn_thread("close-signal", [] {
        char b;
        for (;;) {
            const ssize_t n = read(signal_pipe[0], &b, 1);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            close_signal.store(true);
            request_repaint();
        }
    }).detach();
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int to_pixels(float v, int lo) {
    if (!(v == v)) return lo;  // NaN
    return std::clamp(float_to_int<int>(v), lo, std::max(lo, 16384));
}

// ---------------------------------------------------------------------------
// Window geometry kept between runs
// ---------------------------------------------------------------------------

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool maximized = false;
};

std::optional<Geometry> load_geometry(const std::filesystem::path& file) {
    std::ifstream in(file);
    Geometry g;
    int max = 0;
    if (!(in >> g.x >> g.y >> g.w >> g.h >> max)) return std::nullopt;
    if (g.w <= 0 || g.h <= 0 || g.w > 16384 || g.h > 16384) return std::nullopt;
    g.maximized = max != 0;
    return g;
}

void save_geometry(const std::filesystem::path& file, SDL_Window* window) {
    Geometry g;
    g.maximized = (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
    SDL_GetWindowPosition(window, &g.x, &g.y);
    SDL_GetWindowSize(window, &g.w, &g.h);
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::trunc);
    out << g.x << ' ' << g.y << ' ' << g.w << ' ' << g.h << ' ' << (g.maximized ? 1 : 0) << '\n';
}

// A saved position is used only when it lies on a display that exists now.
bool on_some_display(int x, int y, int w, int h) {
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b{};
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        SDL_Rect win{x, y, w, h}, out{};
        if (SDL_IntersectRect(&b, &win, &out) && out.w >= 64 && out.h >= 64) return true;
    }
    return false;
}

// SDL has no "below other windows" level; on X11 the window manager is asked
// for it through _NET_WM_STATE before the window is mapped.
void keep_below_on_x11(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) x11 = dlopen("libX11.so.6", RTLD_LAZY);
    if (!x11) return;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using ChangeProperty = int (*)(Display*, Window, Atom, Atom, int, int, const unsigned char*, int);
    auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto change = reinterpret_cast<ChangeProperty>(dlsym(x11, "XChangeProperty"));
    if (!intern || !change) return;
    Display* d = info.info.x11.display;
    const Atom state = intern(d, "_NET_WM_STATE", False);
    const Atom below = intern(d, "_NET_WM_STATE_BELOW", False);
    const Atom atom_type = intern(d, "ATOM", False);
    change(d, info.info.x11.window, state, atom_type, 32, PropModeReplace,
           reinterpret_cast<const unsigned char*>(&below), 1);
}

// The window manager's move request (_NET_WM_MOVERESIZE) on X11: the pointer
// is let go and the manager moves the window until the button comes up.
// False where there is no X11 window or no Xlib to ask with.
bool start_move_on_x11(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!x11) return false;
    using InternAtom = Atom (*)(Display*, const char*, Bool);
    using SendEvent = Status (*)(Display*, Window, Bool, long, XEvent*);
    using UngrabPointer = int (*)(Display*, Time);
    using Flush = int (*)(Display*);
    using RootWindow = Window (*)(Display*);
    auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<SendEvent>(dlsym(x11, "XSendEvent"));
    auto ungrab = reinterpret_cast<UngrabPointer>(dlsym(x11, "XUngrabPointer"));
    auto flush = reinterpret_cast<Flush>(dlsym(x11, "XFlush"));
    auto root = reinterpret_cast<RootWindow>(dlsym(x11, "XDefaultRootWindow"));
    if (!intern || !send || !ungrab || !flush || !root) return false;
    int gx = 0, gy = 0;
    SDL_GetGlobalMouseState(&gx, &gy);
    SDL_CaptureMouse(SDL_FALSE);
    Display* d = info.info.x11.display;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = info.info.x11.window;
    ev.xclient.message_type = intern(d, "_NET_WM_MOVERESIZE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = gx;
    ev.xclient.data.l[1] = gy;
    ev.xclient.data.l[2] = 8;  // _NET_WM_MOVERESIZE_MOVE
    ev.xclient.data.l[3] = 1;  // the primary button
    ev.xclient.data.l[4] = 1;  // asked for by an application
    ungrab(d, CurrentTime);
    send(d, root(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    flush(d);
    return true;
}

// Xlib's default error handler ends the process. A GL driver that cannot
// make a context on this display raises such errors while the window and its
// device are created; they must become a start error (and so the fallback to
// the next renderer), so a recording handler stands in meanwhile.
class XErrorTrap {
public:
    XErrorTrap() {
        lib_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (!lib_) return;
        set_ = reinterpret_cast<SetHandler>(dlsym(lib_, "XSetErrorHandler"));
        if (set_) previous_ = set_(&record);
    }
    ~XErrorTrap() {
        if (set_) set_(previous_);
        if (lib_) dlclose(lib_);
    }
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    static int errors() { return errors_; }

private:
    using Handler = int (*)(Display*, XErrorEvent*);
    using SetHandler = Handler (*)(Handler);
    static int record(Display*, XErrorEvent*) {
        ++errors_;
        return 0;
    }
    void* lib_ = nullptr;
    SetHandler set_ = nullptr;
    Handler previous_ = nullptr;
    static inline int errors_ = 0;
};

SDL_SystemCursor sdl_cursor(ImGuiMouseCursor c) {
    switch (c) {
    case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
    case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
    case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
    case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
    case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
    case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
    default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

// ImGui's text fields paste and copy through these, in their own text.
std::string clipboard_buffer;
// The clipboard is read by a worker (X11): a field's Ctrl+V finds the text
// the worker brought for it in `clipboard_buffer`, never waiting for it.
bool clipboard_read_by_worker = false;

const char* get_clipboard(void*) {
    if (clipboard_read_by_worker) return clipboard_buffer.c_str();
    char* text = SDL_GetClipboardText();
    clipboard_buffer = to_field_text(text ? text : "");
    SDL_free(text);
    return clipboard_buffer.c_str();
}

void set_clipboard(void*, const char* text) { SDL_SetClipboardText(from_field_text(text ? text : "").c_str()); }

// Uploads the font atlas again after a rebuild, for the devices that have
// not installed their own listener. Until the first frame is drawn the
// device has made no texture yet: its first frame uploads the atlas itself.
// (A rebuild clears the atlas's TexID, so that cannot tell.)
std::function<void()> font_reupload_for(GpuKind kind, const uint64_t* frames_drawn) {
    switch (kind) {
    case GpuKind::OpenGl:
        return [frames_drawn] {
            if (*frames_drawn == 0) return;
            ImGui_ImplOpenGL3_DestroyFontsTexture();
            ImGui_ImplOpenGL3_CreateFontsTexture();
        };
    default:
        return {};
    }
}

void set_ime_position(int x, int y) {
    SDL_Rect r{x, y, 1, 20};
    SDL_SetTextInputRect(&r);
}

}  // namespace

// ---------------------------------------------------------------------------
// The loop
// ---------------------------------------------------------------------------

class RunLoop {
public:
    std::expected<RunResult, std::string> run(const WindowOptions& wo, const GpuOptions& go, const CreateApp& create,
                                              const FrameDone& done);

private:
    void handle(const SDL_Event& ev);
    void ask_close() {
        if (!input_before_close_) input_before_close_ = pending_.size();
    }
    void frame(Application& app, FrameDone const& done);
    void apply_window_requests();
    void start_clipboard_worker();
    std::shared_ptr<PasteTicket> start_paste();
    void note_paste_claims(const Input& input);
    void settle_pastes();
    double now() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }

    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    SDL_Window* window_ = nullptr;
    std::unique_ptr<GpuDevice> device_;
    TextureCache textures_;
    Context ctx_;
    ImGuiFeed feed_;
    std::unique_ptr<SdlTranslator> translator_;
    // Pastes whose clipboard read is under way or not yet landed.
    struct PasteInFlight {
        std::shared_ptr<PasteTicket> ticket;
        double since = 0;    // when it was asked (the loop's clock)
        bool seen = false;   // its event went through a frame: claimed by then or by nobody
        ImGuiID field = 0;   // the ImGui text field it was asked in
        int frames_done = 0; // frames begun since its read came, while nobody landed it
    };
    // A paste taken by a widget has not landed yet: the input after it waits.
    bool paste_holds_input();
    std::vector<PasteInFlight> pastes_;
    bool paste_slow_ = false;  // a claimed paste has waited long: the pointer says so
    std::unique_ptr<ClipboardPaster> paster_;
    LayoutSettle settle_;
    std::vector<Event> pending_;  // events since the last frame
    std::vector<std::string> causes_;
    uint32_t wake_type_ = 0;
    bool need_frame_ = true;
    bool closing_ = false;
    std::optional<size_t> input_before_close_;  // asked to close: events queued before the request, not taken yet
    double last_frame_time_ = 0;
    double last_save_ = 0;
    uint64_t frames_ = 0;
    ImGuiID last_active_id_ = 0;
    SDL_Cursor* cursors_[ImGuiMouseCursor_COUNT] = {};
    std::string ini_path_;
    const bool log_rest_ = [] {
        const char* stats = std::getenv("VANDREL_FRAME_STATS");
        return stats && std::string_view(stats) == "causes";
    }();
    bool said_rest_ = false;
};

void RunLoop::handle(const SDL_Event& ev) {
    if (wake_type_ != 0 && ev.type == wake_type_) return;  // the flag says why
    switch (ev.type) {
    case SDL_QUIT:
        ask_close();
        causes_.push_back("close request");
        need_frame_ = true;
        return;
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            ask_close();
            causes_.push_back("close request");
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            causes_.push_back("window");
            break;
        default:
            break;
        }
        need_frame_ = true;
        break;
    default:
        break;
    }
    const size_t before = pending_.size();
    const bool hovering = translator_->files_hovering();
    translator_->translate(ev, pending_);
    const double received = now();
    for (size_t i = before; i < pending_.size(); ++i) pending_[i].time = received;
    if (translator_->files_hovering() != hovering) need_frame_ = true;  // the drop overlay comes or goes
    if (ev.type == SDL_DROPFILE && ev.drop.file) SDL_free(ev.drop.file);
    if (pending_.size() != before) {
        need_frame_ = true;
        if (causes_.empty() || causes_.back() != "input") causes_.push_back("input");
    }
}

void RunLoop::frame(Application& app, FrameDone const& done) {
    ImGuiIO& io = ImGui::GetIO();
    const double t = now();

    int ww = 0, wh = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &ww, &wh);
    if (device_) device_->drawable_size(dw, dh);
    if (dw <= 0 || dh <= 0) { dw = ww; dh = wh; }

    // A close asked for right after typing waits until a frame has taken
    // the input that came before it, since a frame's logic asks about unsaved
    // work before its widgets take their keys: the question is asked of the
    // text those keys made. It waits too until ImGui has had the clicks and
    // keys among that input (a button acts on the release it is handed a
    // frame later): a Cancel clicked just before must answer the question
    // it was meant for, not the one this close opens.
    const FeedBacklog behind = feed_.backlog();
    if (input_before_close_ == std::optional<size_t>(0) && !behind.buttons && !behind.keyboard) {
        ctx_.close_requested_ = true;
        input_before_close_.reset();
    }

    Input& input = ctx_.input_;
    // Input acts in the order it came: what came after a paste (Ctrl+S,
    // Enter, Undo, a click) waits until the paste has landed.
    const bool held = paste_holds_input();
    const size_t take = held ? 0 : events_for_one_frame(pending_, feed_.backlog());
    input.events.assign(std::make_move_iterator(pending_.begin()),
                        std::make_move_iterator(pending_.begin() + static_cast<std::ptrdiff_t>(take)));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(take));
    if (input_before_close_) *input_before_close_ -= std::min(*input_before_close_, take);
    // The rest waits for the next frame, which comes at once (or, behind a
    // paste, once the read has come: the worker wakes the window).
    if ((!pending_.empty() || input_before_close_) && !held) need_frame_ = true;
    input.time = t;
    // The modifiers held after the frame's last event: a modifier pressed
    // after it (and left for the next frame) must not change what it meant.
    if (pending_.empty()) input.modifiers = translator_->modifiers();
    else
        for (const Event& e : input.events)
            if (e.reports_modifiers()) input.modifiers = e.mods;
    input.screen_size = {static_cast<float>(ww), static_cast<float>(wh)};
    input.pixels_per_point = ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
    input.files_hovering = translator_->files_hovering();
    ctx_.causes_ = std::move(causes_);
    causes_.clear();
    ctx_.frame_nr_ = frames_;
    ctx_.repaint_now_ = false;
    ctx_.close_cancelled_ = false;
    ctx_.ime_area_.reset();
    const Uint32 window_flags = SDL_GetWindowFlags(window_);
    ctx_.set_window_state((window_flags & SDL_WINDOW_MAXIMIZED) != 0, (window_flags & SDL_WINDOW_FULLSCREEN) != 0);

    // Pictures decoded since the last frame are uploaded before it draws.
    textures_.poll();
    app.raw_input_hook(ctx_, input);
    // Events made up by the app (automation) or the loop arrive now.
    for (Event& e : input.events) {
        if (e.time == 0) e.time = t;
        if ((e.kind == EventKind::Key && e.pressed) || e.kind == EventKind::Text) ctx_.last_typed_ = t;
    }

    settle_pastes();
    feed_.push_pointer(input.events);
    feed_.apply(io);
    io.DisplaySize = ImVec2(input.screen_size.x, input.screen_size.y);
    if (ww > 0 && wh > 0)
        io.DisplayFramebufferScale = ImVec2(static_cast<float>(dw) / ww, static_cast<float>(dh) / wh);
    const double dt = input.time - last_frame_time_;
    io.DeltaTime = dt > 1e-4 ? static_cast<float>(dt) : 1e-4f;
    last_frame_time_ = input.time;
    ctx_.focus_.begin_frame();

    const double cpu_start = thread_cpu_seconds();
    // Sizes first asked for last frame are baked now, never mid-frame.
    if (FontSystem* fonts = current_fonts()) fonts->set_raster_scale(input.pixels_per_point);
    prepare_fonts_for_frame();
    device_->new_frame();
    ImGui::NewFrame();

    FrameInfo info;
    info.cpu_usage = ctx_.previous_cpu_;
    app.logic(ctx_, info);
    app.ui(ctx_, info);
    note_paste_claims(input);
    // The paste the input waited for landed in this frame: the next one takes
    // it. One whose read came but did not land yet is looked at again next frame.
    if (held && (!pending_.empty() || input_before_close_)) {
        const bool read_came = std::ranges::any_of(pastes_, [](const PasteInFlight& p) {
            return p.ticket->claimed && !p.ticket->settled && p.ticket->done();
        });
        if (read_came || !paste_holds_input()) need_frame_ = true;
    }

    // One keyboard owner: our focused widget or ImGui's active field.
    ImGuiContext& g = *ImGui::GetCurrentContext();
    // Only an item active since before this frame yields: one activated now is
    // the press that gave the focus (an unfocused editor's first press
    // starts a drag there), and it takes no focus away either.
    if (ctx_.focus_.taken_this_frame()) {
        if (g.ActiveId != 0 && g.ActiveId == last_active_id_) ImGui::ClearActiveID();
    }
    // A text field made active this frame says so in WantTextInputNextFrame;
    // io.WantTextInput still holds the previous frame's answer.
    else if (g.ActiveId != 0 && g.ActiveId != last_active_id_ && (g.WantTextInputNextFrame == 1 || io.WantTextInput))
        ctx_.focus_.clear();
    last_active_id_ = g.ActiveId;
    if (const auto& a = ctx_.ime_area_) {
        SDL_Rect r{static_cast<int>(a->x0), static_cast<int>(a->y0), std::max(1, static_cast<int>(a->x1 - a->x0)),
                   std::max(1, static_cast<int>(a->y1 - a->y0))};
        SDL_SetTextInputRect(&r);
    }
    feed_.push_keyboard(input.events, ctx_.focus_.focused().has_value());
    translator_->terminal_clipboard_chords = ctx_.terminal_clipboard_chords();

    if (!(io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange)) {
        const ImGuiMouseCursor c = ImGui::GetMouseCursor();
        if (paste_slow_) {
            static SDL_Cursor* busy = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAITARROW);
            if (busy) SDL_SetCursor(busy);
            SDL_ShowCursor(SDL_TRUE);
        } else if (c == ImGuiMouseCursor_None) {
            SDL_ShowCursor(SDL_FALSE);
        } else {
            const int i = c >= 0 && c < ImGuiMouseCursor_COUNT ? c : 0;
            if (!cursors_[i]) cursors_[i] = SDL_CreateSystemCursor(sdl_cursor(i));
            if (cursors_[i]) SDL_SetCursor(cursors_[i]);
            SDL_ShowCursor(SDL_TRUE);
        }
    }

    ImGui::Render();
    // What this frame opened, focused or moved is shown by the frames ImGui
    // needs for it, without waiting for input.
    if (settle_.after_frame(g, ctx_.focus_.focused().value_or(UINT64_MAX))) {
        need_frame_ = true;
        causes_.push_back("layout");
    }
    // The requests made up to now are served with this frame's pixels; any
    // made by the callbacks wait for the next frame.
    std::vector<Context::ScreenshotDone> shots = std::move(ctx_.screenshot_requests_);
    ctx_.screenshot_requests_.clear();
    RgbaImage shot;
    device_->render(ImGui::GetDrawData(), app.clear_color(), shots.empty() ? nullptr : &shot);
    release_uploaded_font_pixels();
    ctx_.previous_cpu_ = static_cast<float>(thread_cpu_seconds() - cpu_start);
    if (!shots.empty()) {
        for (auto& deliver : shots)
            if (deliver) deliver(shot);
        // Whoever waited for the image goes on in the next frame.
        need_frame_ = true;
        causes_.push_back("screenshot");
    }

    apply_window_requests();

    if (ctx_.copied_text_) {
        SDL_SetClipboardText(ctx_.copied_text_->c_str());
        ctx_.copied_text_.reset();
    }

    ++frames_;
    if (done) done(frames_);

    if (ctx_.close_forced_ || (ctx_.close_requested_ && !ctx_.close_cancelled_)) closing_ = true;
    ctx_.close_requested_ = false;

    if (input.time - last_save_ >= app.auto_save_interval()) {
        last_save_ = input.time;
        app.save();
    }
    if (ctx_.repaint_now_) {
        need_frame_ = true;
        causes_.push_back("request_repaint (ui thread)");
    }
}

// ---------------------------------------------------------------------------
// Pastes
// ---------------------------------------------------------------------------

// The longest pause of a clipboard's owner before a paste is given up.
constexpr std::chrono::milliseconds kOwnerSilence{4000};

// Under X11 the clipboard is read by a worker of its own: an owner that
// sends a large text in pieces, or never answers, does not hold the window.
void RunLoop::start_clipboard_worker() {
    const char* display = std::getenv("DISPLAY");
    const std::string name = display ? display : "";
    paster_ = std::make_unique<ClipboardPaster>(
        [name](const std::atomic<bool>& stop) { return read_x11_paste(name, kOwnerSilence, stop); });
    clipboard_read_by_worker = true;
    translator_->set_paste_starter([this] { return start_paste(); });
    // A widget's own read (vim's put) is taken by that widget as it asks.
    ctx_.set_paste_starter([this] {
        std::shared_ptr<PasteTicket> ticket = start_paste();
        if (ticket) {
            ticket->claimed = true;
            pastes_.back().seen = true;
        }
        return ticket;
    });
}

bool RunLoop::paste_holds_input() {
    // A read that came but that no widget lands within a few frames (its
    // widget is no longer drawn) holds nothing.
    constexpr int kFramesToLand = 3;
    return std::ranges::any_of(pastes_, [](const PasteInFlight& p) {
        return p.seen && p.ticket->claimed && !p.ticket->settled && p.frames_done < kFramesToLand;
    });
}

std::shared_ptr<PasteTicket> RunLoop::start_paste() {
    if (!paster_) return nullptr;
    // A field's Ctrl+V of this paste must not find an earlier paste's text.
    clipboard_buffer.clear();
    std::shared_ptr<PasteTicket> ticket = paster_->start();
    pastes_.push_back({ticket, now()});
    ctx_.pastes_under_way_ = pastes_.size();
    return ticket;
}

// After the frame's widgets: a paste nobody of ours took goes to ImGui's
// active text field, whose paste key the feed holds until the text came.
void RunLoop::note_paste_claims(const Input& input) {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    for (const Event& e : input.events) {
        if (!e.paste) continue;
        for (PasteInFlight& p : pastes_) {
            if (p.ticket != e.paste || p.seen) continue;
            p.seen = true;
            // One taken and dropped (a held key's repeat) is nobody's.
            if (!e.consumed && !p.ticket->claimed && g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId) {
                p.field = g.ActiveId;
                p.ticket->claimed = true;
            }
        }
    }
}

// Before the frame (and the feed's keys): tells the failed reads, hands a
// field its text, and says when the widget a paste was meant for is gone.
void RunLoop::settle_pastes() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const double t = now();
    bool waiting = false, slow = false;
    std::erase_if(pastes_, [&](PasteInFlight& p) {
        if (!p.seen) return false;
        if (!p.ticket->claimed) return true;  // nobody asked for it: the key did nothing
        const std::optional<PasteResult> r = p.ticket->result();
        if (r) ++p.frames_done;
        if (!r) {
            waiting = true;
            constexpr double kSlowPaste = 0.3;
            if (t - p.since >= kSlowPaste) slow = true;
            else ctx_.schedule_.after(ctx_.input_.time, kSlowPaste - (t - p.since));
            return false;
        }
        const bool something = !r->text.empty() || r->image;
        if (!r->error.empty()) {
            p.ticket->settled = true;
            std::fprintf(stderr, "vandrel: the clipboard was not pasted: %s\n", r->error.c_str());
            ctx_.report_refusal((r->picture_error ? "The picture was not pasted: " : "The text was not pasted: ") +
                                r->error + ".");
            return true;
        }
        if (p.field) {
            // The field's paste key, held by the feed until now, finds it.
            p.ticket->settled = true;
            if (g.ActiveId == p.field) clipboard_buffer = to_field_text(r->text);
            else if (!r->text.empty())
                ctx_.report_refusal("The text was not pasted: the field it was meant for was closed.");
            return true;
        }
        if (p.ticket->settled) return true;
        // Only this list still holds it: the widget that took it is gone.
        if (p.ticket.use_count() == 1) {
            if (something) ctx_.report_refusal("The text was not pasted: the place it was meant for was closed.");
            return true;
        }
        return false;
    });
    if (waiting) ++ctx_.frames_while_pasting_;
    ctx_.pastes_under_way_ = pastes_.size();
    paste_slow_ = slow;
}

void RunLoop::apply_window_requests() {
    for (Context::WindowRequest r : ctx_.take_window_requests()) {
        switch (r) {
        case Context::WindowRequest::StartMove:
            // The manager takes the pointer; the release it keeps is ours too.
            if (start_move_on_x11(window_)) {
                int x = 0, y = 0;
                SDL_GetMouseState(&x, &y);
                pending_.push_back(pointer_button(PointerButton::Primary, false, static_cast<float>(x),
                                                  static_cast<float>(y)));
                need_frame_ = true;
            }
            break;
        case Context::WindowRequest::Maximize: SDL_MaximizeWindow(window_); break;
        case Context::WindowRequest::Restore: SDL_RestoreWindow(window_); break;
        }
    }
}

std::expected<RunResult, std::string> RunLoop::run(const WindowOptions& wo, const GpuOptions& go,
                                                   const CreateApp& create, const FrameDone& done) {
    // SIGTERM is ours (a close request), not SDL's.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, wo.title.c_str());
    SDL_SetHint("SDL_VIDEO_X11_WMCLASS", wo.app_id.c_str());
    SDL_SetHint("SDL_VIDEO_WAYLAND_WMCLASS", wo.app_id.c_str());
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
    if (!wo.active) SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, "1");
    install_close_signal();

    // With no session bus named, libdbus would try to launch one while SDL
    // starts (a fork and, where dbus-launch exists, a new bus daemon) before
    // the window can open. SDL's bus features (screen saver, input methods)
    // have no bus to reach then anyway, so SDL is told there is none; the
    // variable is unset again so that our children see what we were given.
    // Racket's start is already under way on other threads: a child they
    // start meanwhile waits for the lock, and gets what we were given.
    int sdl_init = 0;
    {
        const auto env_lock = lock_environment();
        const bool no_session_bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr;
        if (no_session_bus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
        sdl_init = SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        if (no_session_bus) unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    if (sdl_init != 0) return std::unexpected(std::string("could not open a window: ") + SDL_GetError());
    // X11's drag-and-drop messages, seen before SDL handles them, show files
    // hovering over the window (SDL itself reports a drop only once complete).
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    // Without X11 or Wayland SDL falls back to drivers that draw nowhere; a
    // window nobody can see is no start (unless asked for by SDL_VIDEODRIVER).
    const std::string_view video = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((video == "offscreen" || video == "dummy" || video == "evdev") && !std::getenv("SDL_VIDEODRIVER")) {
        // Why X11 and Wayland were passed over, for the log.
        std::fprintf(stderr, "window: the video driver is %s (%s)\n", std::string(video).c_str(), SDL_GetError());
        return std::unexpected(std::string("could not open a window: no X11 or Wayland display was found"));
    }
    wake_type_ = SDL_RegisterEvents(1);
    if (wake_type_ == static_cast<uint32_t>(-1)) wake_type_ = 0;

    const int min_w = to_pixels(wo.min_width, 1), min_h = to_pixels(wo.min_height, 1);
    int w = std::max(to_pixels(wo.width, 1), min_w), h = std::max(to_pixels(wo.height, 1), min_h);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    bool maximized = false;
    const auto geometry_file = wo.storage_dir.empty() ? std::filesystem::path() : wo.storage_dir / "window-geometry";
    if (wo.persist_window && !geometry_file.empty()) {
        if (auto g = load_geometry(geometry_file)) {
            w = std::max(g->w, min_w);
            h = std::max(g->h, min_h);
            maximized = g->maximized;
            if (on_some_display(g->x, g->y, w, h)) {
                x = g->x;
                y = g->y;
            }
        }
    }

    std::optional<XErrorTrap> x_errors;
    if (video == "x11") x_errors.emplace();

    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    ImGuiFeed::setup(io);
    io.BackendPlatformName = "vandrel";
    io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
    io.SetClipboardTextFn = set_clipboard;
    io.GetClipboardTextFn = get_clipboard;
    io.ImeSetInputScreenPosFn = set_ime_position;
    io.IniFilename = nullptr;

    // The window is made for one kind of device; when Vulkan cannot start it
    // is made again for OpenGL.
    GpuOptions gpu = go;
    std::string start_error;
    for (;;) {
        gpu_prepare(gpu.kind);
        const Uint32 flags =
            SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN | gpu_window_flags(gpu.kind);
        window_ = SDL_CreateWindow(wo.title.c_str(), x, y, w, h, flags);
        if (window_) {
            auto device = gpu_create(window_, gpu);
            if (device) {
                device_ = std::move(*device);
                break;
            }
            start_error = device.error();
            SDL_DestroyWindow(window_);
            window_ = nullptr;
        } else {
            start_error = std::string("could not open a window: ") + SDL_GetError();
        }
        if (gpu.kind != GpuKind::Vulkan) break;
        std::fprintf(stderr, "vandrel: Vulkan is not available (%s); drawing with OpenGL\n", start_error.c_str());
        gpu.kind = GpuKind::OpenGl;
    }
    if (!device_) {
        ImGui::DestroyContext();
        return std::unexpected(start_error);
    }
    if (!has_font_atlas_listener()) {
        if (gpu.kind == GpuKind::Vulkan || gpu.kind == GpuKind::Software)
            set_font_atlas_listener([device = device_.get()] { device->reload_fonts(); });
        else set_font_atlas_listener(font_reupload_for(gpu.kind, &frames_));
    }
    SDL_SetWindowMinimumSize(window_, min_w, min_h);
    if (!wo.icon_rgba.empty() && wo.icon_width > 0 && wo.icon_height > 0 &&
        wo.icon_rgba.size() >= static_cast<size_t>(wo.icon_width) * static_cast<size_t>(wo.icon_height) * 4) {
        SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<unsigned char*>(wo.icon_rgba.data()),
                                                               wo.icon_width, wo.icon_height, 32, wo.icon_width * 4,
                                                               SDL_PIXELFORMAT_RGBA32);
        if (icon) {
            SDL_SetWindowIcon(window_, icon);
            SDL_FreeSurface(icon);
        }
    }
    if (wo.always_below) keep_below_on_x11(window_);
    ctx_.adapter_ = device_->adapter();
    textures_.set_backend(device_.get());
    ctx_.textures_ = &textures_;
    x_errors.reset();
    // SDL's X11 driver reads the CLIPBOARD selection here, asking its owner
    // again on every call.
    ctx_.set_clipboard_reader([]() -> std::optional<std::string> {
        if (!SDL_HasClipboardText()) return std::nullopt;
        char* t = SDL_GetClipboardText();
        if (!t) return std::nullopt;
        std::string s = t;
        SDL_free(t);
        if (s.empty()) return std::nullopt;
        return s;
    });

    translator_ = std::make_unique<SdlTranslator>(
        [] {
            char* t = SDL_GetClipboardText();
            std::string s = t ? t : "";
            SDL_free(t);
            return s;
        },
        [this]() -> std::optional<EncodedImage> {
            auto image = read_clipboard_image();
            if (!image && !image.error().empty()) {
                std::fprintf(stderr, "vandrel: the clipboard's image was not pasted: %s\n", image.error().c_str());
                ctx_.report_refusal("The picture was not pasted: " + image.error() + ".");
            }
            if (!image) return std::nullopt;
            return std::move(*image);
        });
    if (video == "x11") start_clipboard_worker();
    ctx_.key_requests_ = [this](Key key, Modifiers mods, std::vector<Event>& out) {
        translator_->push_clipboard_request(key, mods, out);
    };
    SDL_StartTextInput();

    SDL_ShowWindow(window_);
    if (maximized) SDL_MaximizeWindow(window_);
    set_wake_event_type(wake_type_);

    std::unique_ptr<Application> app = create(ctx_);
    if (!app) return std::unexpected(std::string("the application could not be created"));
    if (app->persist_ui_memory() && !wo.storage_dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(wo.storage_dir, ec);
        ini_path_ = (wo.storage_dir / "imgui.ini").string();
        io.IniFilename = ini_path_.c_str();
    }
    causes_.push_back("startup");
    last_save_ = now();

    // Frames 0..2 are drawn whatever happens, so the start counts as good
    // (the starting marker goes after the third) without any input.
    constexpr int kIdleCapMs = 60 * 60 * 1000;
    while (!closing_) {
        SDL_Event ev;
        if (!need_frame_ && frames_ >= 3 && !feed_.has_pending() && ctx_.screenshot_requests_.empty()) {
            // Only a look: the deadline is taken below, where it draws the
            // frame (taking it here dropped a timer already due, and the
            // loop then slept until the next input).
            const int ms = ctx_.schedule_.wait_ms(now(), kIdleCapMs);
            // With the frame causes logged, the first sleep after a frame with
            // no frame asked for is said too: the window is at rest.
            if (ms == kIdleCapMs && log_rest_ && !said_rest_) {
                std::fprintf(stderr, "frame loop: at rest, no frame scheduled\n");
                said_rest_ = true;
            }
            if (ms > 0 && SDL_WaitEventTimeout(&ev, ms)) handle(ev);
        }
        while (SDL_PollEvent(&ev)) handle(ev);
        if (take_repaint_request()) {
            need_frame_ = true;
            causes_.push_back("request_repaint");
        }
        if (close_signal.exchange(false)) {
            ask_close();
            need_frame_ = true;
            causes_.push_back("close request (signal)");
        }
        if (ctx_.schedule_.due(now())) {
            need_frame_ = true;
            causes_.push_back("request_repaint_after");
        }
        if (frames_ < 3) need_frame_ = true;
        if (feed_.has_pending()) {
            need_frame_ = true;
            causes_.push_back("queued input");
        }
        // Asked for outside a frame (at start, after a frame, in save): draw
        // one for it.
        if (!ctx_.screenshot_requests_.empty()) {
            need_frame_ = true;
            causes_.push_back("screenshot");
        }
        if (!need_frame_) continue;
        need_frame_ = false;
        said_rest_ = false;
        frame(*app, done);
    }

    // The read under way is given up; its widget is gone with the window.
    paster_.reset();
    clipboard_read_by_worker = false;
    if (wo.persist_window && !geometry_file.empty()) save_geometry(geometry_file, window_);
    if (io.IniFilename) ImGui::SaveIniSettingsToDisk(io.IniFilename);
    app->save();
    app->on_exit();
    // No frame comes any more: whoever still waits for an image gets none.
    for (int round = 0; round < 8 && !ctx_.screenshot_requests_.empty(); ++round) {
        std::vector<Context::ScreenshotDone> late = std::move(ctx_.screenshot_requests_);
        ctx_.screenshot_requests_.clear();
        for (auto& deliver : late)
            if (deliver) deliver(RgbaImage{});
    }
    ctx_.screenshot_requests_.clear();
    // Threads may still call request_repaint(): from now on it only sets a flag.
    set_wake_event_type(0);
    SDL_HideWindow(window_);
    return RunResult{frames_};
}

std::expected<RunResult, std::string> run_native(const WindowOptions& window, const GpuOptions& gpu,
                                                 const CreateApp& create_app, const FrameDone& frame_done) {
    // Lives until the process ends: the loop's state may be read by late callbacks.
    static RunLoop* loop = new RunLoop();
    return loop->run(window, gpu, create_app, frame_done);
}

}  // namespace vandrel::gui
