#include "workbench/tool_hooks.h"

namespace vandrel {

namespace {
ToolHooks g_tool_hooks;  // the UI thread's only
}  // namespace

void install_tool_hooks(const ToolHooks& hooks) { g_tool_hooks = hooks; }
const ToolHooks& tool_hooks() { return g_tool_hooks; }

}  // namespace vandrel
