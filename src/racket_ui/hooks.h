// The Racket tools' share of the window's chrome: the table the program
// installs for ui/ (workbench/tool_hooks.h).
#pragma once

#include "workbench/tool_hooks.h"

namespace vandrel {

// The blue box over the editor, the editor's queued requests, the status
// text, the running program's memory and the language choice, from the
// tools of the Shell.
ToolHooks racket_tool_hooks();

}  // namespace vandrel
