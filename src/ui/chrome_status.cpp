// The status bar.
#include "ui/chrome.h"

namespace vandrel {

void show_status_bar(App&, gui::Context&, editor::BoxF) {}

}  // namespace vandrel
