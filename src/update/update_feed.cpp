/*
 * Decodes the feed's JSON text into a Feed that holds one Asset per platform key, each record
 * filled through its own reader.
 */
#include "update/update_feed.h"

namespace vandrel {

json::Result<Asset> Asset::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"url", "sha256"};
    json::RecordReader r(v, "struct Asset", kFields);
    Asset a;
    r.required("url", a.url);
    r.required("sha256", a.sha256);
    return r.finish(std::move(a));
}

json::Result<Feed> Feed::from_value(const json::Value& v) {
    static constexpr std::string_view kFields[] = {"version", "downloads"};
    json::RecordReader r(v, "struct Feed", kFields);
    Feed f;
    r.required("version", f.version);
    // Read through field, where the version goes through required; check_for_update copes with a
    // map that lacks its platform.
    r.field("downloads", f.downloads);
    return r.finish(std::move(f));
}

json::Result<Feed> parse_feed(std::string_view text) { return json::decode_text<Feed>(text); }

std::string default_feed_url() { return "https://" + std::string(update_host) + "/version.json"; }

}  // namespace vandrel
