// Projects as tabs of the one window: opening a folder, switching, closing,
// the tab descriptions and showing a folder in the file manager. The App
// operations themselves are declared in app.h; this header holds the free
// functions beside them.
//
// The current tab's workspace and documents live in the App (`workspace`,
// `docs`); every other tab keeps them parked in its `Project`. They move as
// whole owning containers, so a caller holding a `Document*` across a switch
// looks it up again by `doc_id`.
#pragma once

#include <filesystem>

#include "workbench/project.h"

namespace vandrel {

class App;
struct ProjectStripResult;

// After a switch: no syntax check in flight survives it, and a
// document whose text changed since its last check is checked at once.
void refresh_checks_after_switch(App& app);

// Carries out what the project tab strip reported, at the end of its frame.
void apply_project_strip(App& app, const ProjectStripResult& result);

}  // namespace vandrel
