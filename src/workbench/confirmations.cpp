/*
 * Turns a modal value into the words its dialog shows. confirmation_texts visits the variant and
 * hands the modal to the texts_for overload for its type; a type without one yields no texts.
 * Nothing is cached: every call reads the workbench again, so the answer follows the documents'
 * present names and modified state.
 */
#include "workbench/confirmations.h"

#include <type_traits>
#include <variant>

#include "platform/utf8_text.h"
#include "workbench/workbench.h"

namespace vandrel {

namespace {

// What each confirmation shows; none when nothing is left unsaved to ask about.
const std::string kLostText = "Your changes will be lost if you don't save them.";

// Covers every project, since quitting ends them all: with a and b modified the line reads
// "Unsaved: a, b".
std::optional<ConfirmationTexts> texts_for(const Workbench& wb, const QuitModal&) {
    const std::vector<std::string> names = unsaved_document_names(wb);
    if (names.empty()) return std::nullopt;
    return ConfirmationTexts{"Quit with unsaved changes?", 420, {"Unsaved: " + utf8::join(names, ", ")},
                             "Discard & Quit", "Save All & Quit"};
}

// Only an id that is no longer open yields none here; the document's modified state is not looked
// at.
std::optional<ConfirmationTexts> texts_for(const Workbench& wb, const CloseTabModal& m) {
    const std::optional<std::size_t> i = wb.docs.index_of(m.doc_id);
    if (!i) return std::nullopt;
    return ConfirmationTexts{"Save changes to " + curly_quoted(wb.docs.documents[*i]->display_name()) + "?", 400,
                             {kLostText}, "Don't Save", "Save"};
}

// The modal holds an id, not an index, so the document is looked up afresh on each call. The
// discard label stays empty, as in the replace question below.
std::optional<ConfirmationTexts> texts_for(const Workbench& wb, const OverwriteModal& m) {
    const std::optional<std::size_t> i = wb.docs.index_of(m.doc_id);
    if (!i) return std::nullopt;
    return ConfirmationTexts{curly_quoted(wb.docs.documents[*i]->display_name()) + " changed on disk", 400,
                             {"Another program changed the file since Vandrel read or saved it. Overwrite it with the "
                              "editor's text, or cancel to keep both as they are."},
                             "", "Overwrite"};
}

// A bare file name has no parent path and is said to be in ".". The workbench goes unused, but the
// parameter must stay for confirmation_texts to find this overload.
std::optional<ConfirmationTexts> texts_for(const Workbench&, const ReplaceFileModal& m) {
    const std::string folder = m.path.has_parent_path() ? m.path.parent_path().string() : ".";
    return ConfirmationTexts{"Replace " + curly_quoted(m.path.filename().string()) + "?", 400,
                             {"A " + m.what + " named " + curly_quoted(m.path.filename().string()) + " already exists in " +
                                  curly_quoted(folder) + ". " + m.consequence},
                             "", "Replace"};
}

std::optional<ConfirmationTexts> texts_for(const Workbench& wb, const CloseProjectModal&) {
    std::vector<std::string> names;
    // Only the current project's documents count here, as the other projects stay open.
    for (const auto& d : wb.docs.documents)
        if (d->modified()) names.push_back(d->display_name());
    if (names.empty()) return std::nullopt;
    return ConfirmationTexts{"Close " + project_display_name(wb, wb.current_project) + " with unsaved changes?",
                             420, {"Unsaved: " + utf8::join(names, ", "), kLostText}, "Discard & Close",
                             "Save All & Close"};
}

}  // namespace

std::optional<ConfirmationTexts> confirmation_texts(const Workbench& wb, const ModalValue& modal) {
    return std::visit(
        [&](const auto& m) -> std::optional<ConfirmationTexts> {
            // Decided at compile time for each alternative. A new modal type without an overload
            // still compiles and silently gives none, and an overload in the unnamed namespace
            // must stand above this function to be found.
            if constexpr (requires { texts_for(wb, m); }) return texts_for(wb, m);
            else return std::nullopt;
        },
        modal);
}

std::vector<std::string> unsaved_document_names(const Workbench& wb) {
    std::vector<std::string> names;
    for (const auto& d : wb.docs.documents)
        if (d->modified()) names.push_back(d->display_name());
    for (std::size_t i = 0; i < wb.projects.size(); ++i) {
        // The current project's documents were gathered from wb.docs above, so its own entry is
        // passed over.
        if (i == wb.current_project) continue;
        for (const auto& d : wb.projects[i].documents)
            if (d->modified()) names.push_back(d->display_name());
    }
    return names;
}

std::string curly_quoted(std::string_view name) { return "\u201c" + std::string(name) + "\u201d"; }

}  // namespace vandrel
