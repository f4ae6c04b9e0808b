/*
 * Turns encoded or raw pictures into renderer textures and keeps each outcome, errors included,
 * under its key. Small pictures are decoded within the call; large ones go to a worker thread, the
 * call returns null, and `poll` must run later to collect the results and upload them. `entries_`
 * holds finished outcomes, `pending_` maps a key to the number of its queued job, and `held_`
 * keeps shared source bytes so that `forget_unshared` can tell when no one else uses them. The
 * worker shares only the `DecodeQueue` with the cache; textures are created and destroyed on the
 * calling side.
 */
#include "gui/textures.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "gui/repaint.h"

namespace vandrel::gui {

// One thread decodes the large pictures in order of request; it shrinks
// them to the renderer's side too, so the UI thread only uploads.
struct DecodeQueue {
    struct Job {
        uint64_t number = 0;
        std::string key;
        std::shared_ptr<const std::vector<uint8_t>> bytes;
        int max_side = 0;  // 0: no shrinking
    };
    struct Done {
        uint64_t number = 0;
        std::string key;
        std::expected<RgbaImage, std::string> image;
        // The size before shrinking; stays 0 by 0 when the decode failed.
        int source_width = 0, source_height = 0;
    };

    // Guards `jobs`, `done`, `busy` and `stop`, which both threads touch.
    std::mutex mutex;
    // Serves both directions: new jobs or `stop` wake the worker, and a finished job wakes
    // `finish_decoding`.
    std::condition_variable changed;
    std::deque<Job> jobs;
    std::vector<Done> done;
    bool busy = false;  // a job is off the queue and not yet in `done`
    bool stop = false;
    std::thread thread;

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || !jobs.empty(); });
            // Tested before the queue, so stopping wins over jobs still waiting.
            if (stop) return;
            Job job = std::move(jobs.front());
            jobs.pop_front();
            // Set under the same lock as the pop, so `finish_decoding` cannot see an empty queue
            // and an idle worker while a picture is being decoded.
            busy = true;
            lock.unlock();
            // Runs unlocked, so the other thread can queue, drop or collect jobs during a long
            // decode.
            Done result{job.number, std::move(job.key), decode_image(*job.bytes), 0, 0};
            job.bytes.reset();
            if (result.image) {
                result.source_width = result.image->width;
                result.source_height = result.image->height;
                if (job.max_side > 0 && (result.image->width > job.max_side || result.image->height > job.max_side))
                    result.image = scale_to_fit(*result.image, job.max_side);
            }
            lock.lock();
            busy = false;
            done.push_back(std::move(result));
            changed.notify_all();
            // The window draws the picture in its next frame.
            request_repaint();
        }
    }
};

TextureCache::TextureCache(TextureBackend* backend) : backend_(backend) {}

TextureCache::~TextureCache() {
    // Has to come first: dropping pending jobs locks the queue, and releasing textures needs the
    // backend.
    clear();
    if (!queue_) return;
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stop = true;
        queue_->jobs.clear();
    }
    queue_->changed.notify_all();
    // A decode under way ends by itself; nothing can interrupt the decoder.
    queue_->thread.join();
}

void TextureCache::set_backend(TextureBackend* backend) {
    if (backend == backend_) return;
    // Texture ids belong to the backend that made them, so they are released before the pointer
    // changes. Stored errors and queued jobs, shrunk for the old side limit, go too.
    clear();
    backend_ = backend;
}

const TextureCache::Result* TextureCache::from_encoded(const std::string& key, std::span<const uint8_t> encoded) {
    if (auto it = entries_.find(key); it != entries_.end()) return &it->second;
    // Already queued: asking again every frame neither copies the bytes nor adds a second job.
    if (pending_.contains(key)) return nullptr;
    return decode(key, std::make_shared<const std::vector<uint8_t>>(encoded.begin(), encoded.end()));
}

const TextureCache::Result* TextureCache::from_shared(const std::string& key,
                                                      std::shared_ptr<const std::vector<uint8_t>> encoded) {
    if (auto it = entries_.find(key); it != entries_.end()) return &it->second;
    if (pending_.contains(key)) return nullptr;
    // A null pointer becomes an empty buffer, because `decode` dereferences it.
    if (!encoded) encoded = std::make_shared<const std::vector<uint8_t>>();
    held_.insert_or_assign(key, encoded);
    return decode(key, std::move(encoded));
}

const TextureCache::Result* TextureCache::decode(const std::string& key,
                                                 std::shared_ptr<const std::vector<uint8_t>> encoded) {
    // The header alone says what a decode would cost.
    const auto header = read_image_header(*encoded);
    if (!header) return &store(key, std::unexpected(header.error()));
    // Widened to 64 bits before multiplying, since the product of two ints can overflow. Both the
    // pixel count and the byte size must be within their limits to decode here.
    if (int64_t{header->width} * header->height <= kInlineDecodePixels && encoded->size() <= kInlineDecodeBytes)
        return &store(key, decode_image(*encoded));
    if (!queue_) {
        queue_ = std::make_shared<DecodeQueue>();
        // The thread gets a plain pointer; the join in the destructor keeps the queue alive for as
        // long as it runs.
        queue_->thread = std::thread([q = queue_.get()] { q->run(); });
    }
    // Tells requests for one key apart: if job 5 is forgotten and the key asked for again as job
    // 6, the result numbered 5 no longer matches `pending_` and `poll` discards it.
    const uint64_t number = ++next_job_;
    pending_.insert_or_assign(key, number);
    {
        std::lock_guard lock(queue_->mutex);
        // The side limit is read here, so the worker never calls the backend.
        queue_->jobs.push_back({number, key, std::move(encoded), backend_ ? backend_->max_texture_side() : 0});
    }
    queue_->changed.notify_all();
    return nullptr;
}

void TextureCache::poll() {
    if (!queue_) return;
    std::vector<DecodeQueue::Done> done;
    {
        std::lock_guard lock(queue_->mutex);
        // Swapping keeps the lock short; the uploads in `store` then happen without it.
        done.swap(queue_->done);
    }
    for (DecodeQueue::Done& d : done) {
        // A picture forgotten (or asked for again) meanwhile is not this one.
        const auto it = pending_.find(d.key);
        if (it == pending_.end() || it->second != d.number) continue;
        pending_.erase(it);
        store(d.key, std::move(d.image), {d.source_width, d.source_height});
    }
    if (!pending_.empty()) ++frames_while_decoding_;
}

void TextureCache::finish_decoding() {
    if (!queue_) return;
    {
        std::unique_lock lock(queue_->mutex);
        // The worker clears `busy` and files its result under one lock, so once this wait ends the
        // `poll` below finds every result.
        queue_->changed.wait(lock, [&] { return queue_->jobs.empty() && !queue_->busy; });
    }
    poll();
}

void TextureCache::forget_unshared() {
    for (auto it = held_.begin(); it != held_.end();) {
        // A count of 1 is the reference in `held_` itself. A job waiting or being decoded holds
        // another, which keeps its picture from being dropped here.
        if (it->second && it->second.use_count() > 1) {
            ++it;
            continue;
        }
        drop_pending(it->first);
        if (auto e = entries_.find(it->first); e != entries_.end()) {
            release(e->second);
            entries_.erase(e);
        }
        it = held_.erase(it);
    }
}

const TextureCache::Result& TextureCache::from_rgba(const std::string& key, const RgbaImage& image) {
    if (auto it = entries_.find(key); it != entries_.end()) return it->second;
    if (auto refusal = image_size_refusal(image.width, image.height))
        return store(key, std::unexpected(*refusal));
    // Four bytes per pixel: 100 by 50 needs 20000 bytes, and a shorter buffer is stored as an
    // error instead of being uploaded.
    if (image.pixels.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
        return store(key, std::unexpected(std::string("the image's pixels are incomplete")));
    return store(key, image);
}

// Records the outcome for a key, replacing any earlier one. Failures are kept as well, so a broken
// picture is not decoded again until its key is forgotten.
const TextureCache::Result& TextureCache::store(const std::string& key, std::expected<RgbaImage, std::string> image,
                                                std::pair<int, int> source) {
    Result r = std::unexpected(std::string("no renderer for images"));
    if (!image) {
        r = std::unexpected(image.error());
    } else if (backend_) {
        const int max_side = backend_->max_texture_side();
        const RgbaImage fitted = scale_to_fit(*image, max_side);
        // Without a size from the worker, the image is still unshrunk and its own size is the
        // source size. The texture thus reports both its fitted size and the original one.
        if (source.first <= 0) source = {image->width, image->height};
        if (auto id = backend_->create_texture(fitted)) {
            r = Texture{*id, fitted.width, fitted.height, source.first, source.second};
        } else {
            r = std::unexpected(id.error());
        }
    }
    return entries_.insert_or_assign(key, std::move(r)).first->second;
}

const TextureCache::Result* TextureCache::find(const std::string& key) const {
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second;
}

void TextureCache::release(Result& r) {
    // Errors own no texture, and an id of 0 is skipped.
    if (r && r->id && backend_) backend_->destroy_texture(r->id);
}

void TextureCache::forget(const std::string& key) {
    drop_pending(key);
    held_.erase(key);
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    release(it->second);
    entries_.erase(it);
}

void TextureCache::drop_pending(const std::string& key) {
    const auto it = pending_.find(key);
    if (it == pending_.end()) return;
    // Copied before the erase, which may also destroy `key` itself: `clear` passes the key stored
    // in this very entry. Nothing below reads `key`.
    const uint64_t number = it->second;
    pending_.erase(it);
    // A job not started yet is dropped; one under way is ignored when it ends.
    std::lock_guard lock(queue_->mutex);
    // `queue_` exists whenever something is pending, since `decode` creates it before adding to
    // `pending_`.
    std::erase_if(queue_->jobs, [&](const DecodeQueue::Job& j) { return j.number == number; });
}

void TextureCache::forget_prefix(const std::string& prefix) {
    // Keys are copied out first because `drop_pending` erases from the map being walked.
    std::vector<std::string> waiting;
    for (auto it = pending_.lower_bound(prefix); it != pending_.end() && it->first.starts_with(prefix); ++it)
        waiting.push_back(it->first);
    for (const std::string& key : waiting) drop_pending(key);
    // Keys are ordered, so those sharing the prefix are adjacent and the walk ends at the first
    // that lacks it.
    for (auto it = entries_.lower_bound(prefix); it != entries_.end() && it->first.starts_with(prefix);) {
        release(it->second);
        held_.erase(it->first);
        it = entries_.erase(it);
    }
}

void TextureCache::clear() {
    while (!pending_.empty()) drop_pending(pending_.begin()->first);
    for (auto& [key, r] : entries_) release(r);
    entries_.clear();
    held_.clear();
}

}  // namespace vandrel::gui
