/*
 * Grows and trims lists of transcript entries and turns PNG payloads into the textures those
 * entries show. transcript_push either lets append_output extend the last entry or numbers a new
 * one and adds it, dropping the oldest when the list was full. Entries hold their pictures by
 * texture key alone, so forget_entry_textures has to see an entry before it is erased, or the key
 * is gone while the texture stays cached. transcript_image_pixels sums the pixel counts that
 * result_image_texture recorded, in the unit of its `held` argument.
 */
#include "racket_ui/transcript.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/png.h"

namespace vandrel {

namespace {

bool is_continuation_byte(unsigned char c) { return (c & 0xC0) == 0x80; }

// Appends to a merged output and moves its start past everything beyond the
// newest kOutputByteLimit bytes. The dead front is compacted only once it is
// as large as the limit, so each byte is moved a bounded number of times.
void append_output(TranscriptEntry::Output& out, std::string_view more) {
    out.buffer.append(more);
    // Raised on each append, because at the limit the visible length can stay the same while the
    // text changes.
    ++out.revision;
    // With the limit at 400,000, 10 bytes added to a full output make 400,010 live bytes: the
    // start moves on by 10 and the buffer keeps its dead front for now.
    const std::size_t live = out.buffer.size() - out.start;
    if (live > kOutputByteLimit) {
        // The newest bytes stay, cut on a character boundary.
        std::size_t cut = out.buffer.size() - kOutputByteLimit;
        while (cut < out.buffer.size() && is_continuation_byte(static_cast<unsigned char>(out.buffer[cut]))) ++cut;
        // Counts line ends between the old start and the cut, so this must run before the start
        // moves; bytes dropped earlier were counted then.
        out.cut_lines += static_cast<std::uint64_t>(std::count(out.buffer.begin() + static_cast<std::ptrdiff_t>(out.start),
                                                               out.buffer.begin() + static_cast<std::ptrdiff_t>(cut), '\n'));
        out.start = cut;
    }
    if (out.start >= kOutputByteLimit) {
        out.buffer.erase(0, out.start);
        out.start = 0;
    }
}

}  // namespace

void forget_entry_textures(const TranscriptEntry& entry, gui::TextureCache* textures) {
    // Without a cache there is nothing to forget, and callers may pass null.
    if (!textures) return;
    const auto* rich = std::get_if<TranscriptEntry::Rich>(&entry.entry);
    if (!rich) return;
    for (const ValuePart& part : rich->parts)
        if (const auto* image = std::get_if<ValuePart::Image>(&part.part)) textures->forget(image->texture_key);
}

void transcript_push(std::vector<TranscriptEntry>& transcript, bool& dirty, TranscriptEntry entry,
                     gui::TextureCache* textures) {
    dirty = true;
    // A merge keeps the last entry's id and place, so the list does not grow and no trimming is
    // needed.
    if (auto* incoming = std::get_if<TranscriptEntry::Output>(&entry.entry); incoming && !transcript.empty()) {
        if (auto* last = std::get_if<TranscriptEntry::Output>(&transcript.back().entry);
            last && last->stream == incoming->stream) {
            append_output(*last, incoming->text());
            return;
        }
    }
    if (auto* incoming = std::get_if<TranscriptEntry::Output>(&entry.entry)) {
        // An output that arrives larger than the limit is cut the same way.
        TranscriptEntry::Output fresh{std::string(), 0, incoming->stream, 0};
        append_output(fresh, incoming->text());
        entry.entry = std::move(fresh);
    }
    // One numbering for the process: entries of different documents never meet.
    static std::uint64_t next_entry_id = 0;
    // Incremented before use, so ids start at 1. The counter has no lock, so pushes have to come
    // from one thread.
    entry.id = ++next_entry_id;
    // Measured before the push: 3,000 entries become 3,001, then 2,501 after the trim.
    const bool full = transcript.size() >= kTranscriptLimit;
    transcript.push_back(std::move(entry));
    if (full) {
        for (std::size_t i = 0; i < kTranscriptTrim; ++i) forget_entry_textures(transcript[i], textures);
        transcript.erase(transcript.begin(), transcript.begin() + kTranscriptTrim);
    }
}

void transcript_clear(std::vector<TranscriptEntry>& transcript, gui::TextureCache* textures) {
    for (const TranscriptEntry& e : transcript) forget_entry_textures(e, textures);
    transcript.clear();
}

std::expected<ValuePart::Image, std::string> result_image_texture(gui::TextureCache& textures, const ImageData& image,
                                                                  std::uint64_t doc_id, std::uint64_t n,
                                                                  std::uint64_t held) {
    auto bytes = base64_decode(image.png);
    if (!bytes) return std::unexpected(std::string());
    const auto header = gui::read_image_header(*bytes);
    if (!header) return std::unexpected(std::string());
    const auto w = static_cast<std::uint64_t>(header->width), h = static_cast<std::uint64_t>(header->height);
    // Judged from the size in the image header, so a picture over the cap is refused before it is
    // handed on for decoding.
    if (auto refusal = document_image_refusal(held, w, h)) return std::unexpected(std::move(*refusal));
    std::string key = "racket-image-" + std::to_string(doc_id) + "-" + std::to_string(n);
    // A null pointer means the decoding still runs and counts as success; a pointer to an empty
    // texture means it failed, and the key is forgotten so no failed entry stays behind.
    const auto* made = textures.from_encoded(key, *bytes);
    if (made && !*made) {
        textures.forget(key);
        return std::unexpected(std::string());
    }
    // The display size comes from the payload but the pixel count from the PNG itself, so a
    // picture shown small still counts in full against the cap.
    return ValuePart::Image{std::move(key), static_cast<float>(image.width), static_cast<float>(image.height), w * h};
}

std::uint64_t transcript_image_pixels(const std::vector<TranscriptEntry>& transcript) {
    std::uint64_t total = 0;
    for (const TranscriptEntry& e : transcript)
        if (const auto* rich = std::get_if<TranscriptEntry::Rich>(&e.entry))
            for (const ValuePart& part : rich->parts)
                if (const auto* image = std::get_if<ValuePart::Image>(&part.part)) total += image->pixels;
    return total;
}

}  // namespace vandrel
