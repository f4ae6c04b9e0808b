// The What's New page.
#pragma once

namespace vandrel {

class App;

// The release notes in a column `column_width` wide, at the current cursor.
// For now only the version line: the notes themselves come with the What's
// New tab.
void show_whats_new(App& app, float column_width);

}  // namespace vandrel
