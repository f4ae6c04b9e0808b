// What the application tells the user about the updater: the toasts of its
// notices and of the two update commands.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "workbench/toasts.h"
#include "update/update_check.h"

namespace vandrel {

// The toast a notice raises, if any. An automatic check announces a version
// once: `last_notice` remembers the last one announced (available or ready).
std::optional<std::pair<std::string, ToastKind>> update_notice_toast(const UpdateState& state, bool manual,
                                                                     std::optional<std::string>& last_notice);

// "Vandrel couldn't install {}: {}. Download it from {site} instead."
std::string update_failure_text(const std::string& version, const std::string& message);

}  // namespace vandrel
