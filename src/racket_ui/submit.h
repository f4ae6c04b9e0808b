// What the Interactions input's text is for: the waiting program's standard
// input, an evaluation now, one queued until the program is ready, or one
// after a fresh run.
#pragma once

#include <cstddef>

namespace vandrel {

class App;

void submit_interactions(App& app, std::size_t index);

}  // namespace vandrel
