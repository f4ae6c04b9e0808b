// Entry point: everything before the window, then the window's run loop with
// the application.
#include <memory>

#include "app/app.h"
#include "automation/automation_script.h"
#include "startup/window_start.h"
#include "workbench/racket_start.h"

int main(int argc, char** argv) {
    return vandrel::run_vandrel(
        argc, argv,
        {[](vandrel::gui::Context& ctx, std::vector<std::filesystem::path> paths) {
             return std::unique_ptr<vandrel::gui::Application>(std::make_unique<vandrel::App>(ctx, std::move(paths)));
         },
         vandrel::automation::script_window_size, vandrel::start_racket_before_window});
}
