// The Interactions transcript: the one way entries are added (consecutive
// outputs of one stream merge, with byte and entry limits), clearing it, and
// the textures of result images.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "gui/textures.h"
#include "racket_ui/state.h"

namespace vandrel {

// Appends the entry: an Output after an Output of the same stream grows that
// one, keeping its newest 400,000 bytes of whole characters; otherwise the
// entry is appended and, when 3,000 were there before, the oldest 500 go
// (their image textures are forgotten in `textures` when given). Sets `dirty`.
void transcript_push(std::vector<TranscriptEntry>& transcript, bool& dirty, TranscriptEntry entry,
                     gui::TextureCache* textures = nullptr);

// Empties the transcript and forgets its image textures.
void transcript_clear(std::vector<TranscriptEntry>& transcript, gui::TextureCache* textures);

// Forgets the image textures of one entry.
void forget_entry_textures(const TranscriptEntry& entry, gui::TextureCache* textures);

// A texture of the payload's PNG, keyed "racket-image-{doc_id}-{n}", with the
// payload's display size; its texture is null while a large picture is
// decoded. Fails with an empty text when the base64 or the image is refused,
// and with the reason when the document's pictures, holding `held` pixels,
// would grow past their cap.
std::expected<ValuePart::Image, std::string> result_image_texture(gui::TextureCache& textures, const ImageData& image,
                                                                  std::uint64_t doc_id, std::uint64_t n,
                                                                  std::uint64_t held);

// The pixels of the transcript's pictures.
std::uint64_t transcript_image_pixels(const std::vector<TranscriptEntry>& transcript);

}  // namespace vandrel
