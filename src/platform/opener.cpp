#include "platform/opener.h"

#include <thread>
#include <vector>

#include "platform/subprocess.h"

namespace vandrel {

std::error_code open_with_desktop(std::string_view target, std::string program) {
    const std::vector<std::string> argv = {std::move(program), std::string(target)};
    auto pid = spawn_process(argv);
    if (!pid) return pid.error();
    // The opener hands the target to the desktop and ends; reaped so it leaves no zombie.
    std::thread([p = *pid] { (void)wait_process(p); }).detach();
    return {};
}

std::string opener_failure_text(std::string_view target, const std::error_code& error, std::string_view program) {
    return "Could not open " + std::string(target) + ": the opener " + std::string(program) +
           " could not be started (" + error.message() + ")";
}

}  // namespace vandrel
