/*
 * Picks the configuration directory; a variable set to nothing still wins, because only a null
 * getenv falls through.
 */
#include "config.h"

#include <cstdlib>

#include "platform/xdg.h"

namespace vandrel {

std::filesystem::path config_dir() {
    if (const char* v = std::getenv("VANDREL_CONFIG_DIR")) return std::filesystem::path(v);
    if (auto base = xdg::config_home()) return *base / "vandrel";
    return std::filesystem::path(".") / "vandrel";
}

}  // namespace vandrel
