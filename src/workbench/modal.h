// The modal dialogs and text prompts as records: the one dialog pending, the
// working state each kind keeps from frame to frame, and what a Save answered
// in a dialog still has to do. Drawing them belongs to the interface pass.
//
// [SECTION] Prompts
// [SECTION] Palette and Settings state
// [SECTION] Modal
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "editor/buffer.h"
#include "projects/fuzzy.h"
#include "workbench/language_dialog.h"
#include "workbench/save_flows.h"

namespace vandrel {

class Shell;

// ---------------------------------------------------------------------------
// [SECTION] Prompts
// ---------------------------------------------------------------------------

// A one-line text question and what its OK does. Whoever opens the prompt
// gives the action, with what it needs captured: a new kind of prompt is one
// function beside the command that opens it. An action that refuses the
// text (a name that exists, a name with "/") says why: the prompt stays,
// with the text and the reason, and keeps the keys.
struct TextPrompt {
    using Action = std::function<std::optional<std::string>(Shell&, std::string_view text)>;
    std::string title;  // also names the dialog's area
    std::string hint;   // shown while the field is empty
    std::string text;
    Action on_ok;               // given the text trimmed; the reason of a refusal
    bool focus_request = true;  // the field takes the keyboard on the first frame
    std::string refusal = {};   // why the last OK was refused, shown beside the field
};

// A prompt's OK: its action with the text trimmed of white space. The
// reason when the action refused it.
std::optional<std::string> confirm_prompt(Shell& shell, const TextPrompt& prompt);

// The question before a command writes over a file the user did not choose:
// `path` exists, and `on_replace` writes it. Cancel leaves it alone.
struct ReplaceFileModal {
    std::filesystem::path path;
    std::string consequence;  // what replacing means, e.g. "Creating the executable replaces it."
    std::function<void(Shell&)> on_replace;
    std::string what = "file";  // what is there, as the question names it: "file" or "link"
};

// ---------------------------------------------------------------------------
// [SECTION] Palette and Settings state
// ---------------------------------------------------------------------------

enum class PaletteMode : std::uint8_t { Commands = 0, Files = 1, Line = 2, Symbol = 3, Theme = 4 };

struct PaletteState {
    std::string query;                          // the input's content, prefix character included
    FuzzyChars char_buffer;                     // each candidate converted for the matcher, reused
    FuzzyMatcher matcher;                       // its scratch space, reused
    std::optional<std::string> previous_theme;  // Theme mode: the theme to restore on cancel
    std::size_t selected = 0;                   // the selected row
    bool focus_input = true;                    // until the input had the keyboard once
    PaletteMode mode = PaletteMode::Commands;   // the mode it was opened in
    // The Files results over a folder's index, kept while neither the query
    // nor the index changes: the palette asks for its rows every frame.
    struct FilesCache {
        std::string query;
        std::filesystem::path root;
        std::shared_ptr<const std::vector<std::filesystem::path>> index;  // ranked from this list
        std::shared_ptr<const void> results;                              // the rows (ui/palette.h)
        std::shared_ptr<const void> hits;  // PaletteFileHits of `query` (ui/palette.h), for the next key
    };
    std::optional<FilesCache> files_cache;

    static PaletteState open(PaletteMode mode, std::string query = {});
    static PaletteState for_themes(std::string_view current_theme);
};

// The page the Settings window shows.
enum class SettingsTab : std::uint8_t { Appearance = 0, Editor = 1, Racket = 2, Terminal = 3 };

// ---------------------------------------------------------------------------
// [SECTION] Modal
// ---------------------------------------------------------------------------

// The modals without a payload of their own, and the close-tab question.
struct QuitModal {};
struct CloseTabModal { std::uint64_t doc_id = 0; };
struct CloseProjectModal {};  // the project is the current tab
struct SettingsModal { SettingsTab tab = SettingsTab::Appearance; };
struct AboutModal {};
// The one pending modal dialog; opening one replaces the previous one. A new
// kind of dialog is one more alternative here and one branch in show_modals.
using ModalValue = std::variant<std::monostate, QuitModal, CloseTabModal, CloseProjectModal, SettingsModal,
                                LanguageDialog, TextPrompt, AboutModal, PaletteState, OverwriteModal,
                                ReplaceFileModal>;
struct Modal {
    ModalValue value;
    // Told apart from every other one opened, the same one shown again
    // included; 0 for none. Moving the modal in and out of the slot keeps it.
    std::uint64_t serial = 0;

    Modal() = default;
    template <class T>
        requires std::is_constructible_v<ModalValue, T&&> && (!std::is_same_v<std::remove_cvref_t<T>, Modal>)
    Modal(T&& v) : value(std::forward<T>(v)), serial(is_open() ? next_serial() : 0) {}

    bool is_open() const { return !std::holds_alternative<std::monostate>(value); }
    template <class T> bool is() const { return std::holds_alternative<T>(value); }
    template <class T> T* get() { return std::get_if<T>(&value); }
    template <class T> const T* get() const { return std::get_if<T>(&value); }

private:
    static std::uint64_t next_serial();
};

}  // namespace vandrel
