// A texture backend without a renderer: every upload gets the next number as
// its id, so headless frames draw images that tests can find in the scene.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include "gui/textures.h"

namespace vandrel::test {

class FakeTextures : public gui::TextureBackend {
public:
    std::expected<ImTextureID, std::string> create_texture(const gui::RgbaImage&) override {
        return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(next++));
    }
    void destroy_texture(ImTextureID) override {}
    int max_texture_side() const override { return 4096; }
    intptr_t next = 1;
};

}  // namespace vandrel::test
