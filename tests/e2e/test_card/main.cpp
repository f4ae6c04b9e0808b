// The renderer tests' program: the program's own start (command line,
// renderer choice, markers, fallback relaunch) with a known test card drawn
// in place of the application.
#include <memory>

#include "automation/automation_script.h"
#include "startup/window_start.h"
#include "e2e/test_card/placeholder_app.h"

int main(int argc, char** argv) {
    return vandrel::run_vandrel(argc, argv,
                                {[](vandrel::gui::Context& ctx, std::vector<std::filesystem::path> paths) {
                                     vandrel::record_adapter_description(vandrel::adapter_info(ctx.adapter()));
                                     return std::unique_ptr<vandrel::gui::Application>(
                                         std::make_unique<vandrel::PlaceholderApp>(ctx, std::move(paths)));
                                 },
                                 vandrel::automation::script_window_size, nullptr});
}
