/*
 * Keeps one rectangle per name in a process-wide book, each stamped with its ImGui frame, and
 * reports those carrying the newest stamp. The book has no lock, so its callers must share one
 * thread.
 */
#include "gui/places.h"

#include <algorithm>
#include <map>

namespace vandrel::gui {

namespace {

struct Noted {
    ImVec2 min, max;
    int frame = 0;
};

struct PlaceBook {
    bool on = false;
    int latest = -1;  // the frame of the newest note
    // The transparent comparison lets find take a string_view without building a string.
    std::map<std::string, Noted, std::less<>> places;
};

PlaceBook& book() {
    static PlaceBook b;
    return b;
}

}  // namespace

void note_places(bool on) {
    book().on = on;
    if (!on) {
        book().places.clear();
        book().latest = -1;
    }
}

bool noting_places() { return book().on; }

void note_place(std::string_view name, ImVec2 min, ImVec2 max) {
    PlaceBook& b = book();
    if (!b.on) return;
    const int frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : 0;
    b.latest = std::max(b.latest, frame);
    auto it = b.places.find(name);
    if (it == b.places.end()) it = b.places.emplace(std::string(name), Noted{}).first;
    it->second = Noted{min, max, frame};
}

std::vector<Place> last_frame_places(std::string_view prefix) {
    const PlaceBook& b = book();
    std::vector<Place> out;
    // Older notes stay in the map: a name last noted in frame 7 is passed over once latest is 8.
    for (const auto& [name, noted] : b.places)
        if (noted.frame == b.latest && std::string_view(name).starts_with(prefix))
            out.push_back(Place{name, noted.min, noted.max});
    return out;
}

}  // namespace vandrel::gui
