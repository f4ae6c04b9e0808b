// What the quit, close-tab and close-project confirmations say, worked out
// from the open documents alone; the dialogs draw it, and automation scripts
// wait for it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "workbench/modal.h"

namespace vandrel {

struct Workbench;

// What a confirmation dialog shows: its title, width, lines of text and the
// discard and save buttons' labels.
struct ConfirmationTexts {
    std::string title;
    float width = 420;
    std::vector<std::string> lines;
    std::string discard, save;
};

// The texts of a quit, close-tab, close-project or changed-on-disk
// confirmation; none for
// another modal, or when nothing is left unsaved to ask about.
std::optional<ConfirmationTexts> confirmation_texts(const Workbench& wb, const ModalValue& modal);

// The display names of the modified documents: the current tab's first, then
// every other tab's parked ones, in tab order.
std::vector<std::string> unsaved_document_names(const Workbench& wb);

// A name between curly double quotes, as dialogs and toasts quote it.
std::string curly_quoted(std::string_view name);

}  // namespace vandrel
