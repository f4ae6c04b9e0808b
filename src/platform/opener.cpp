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

}  // namespace vandrel
