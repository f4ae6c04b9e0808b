// The update feed: a small JSON document naming the newest release and one
// download per platform.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "platform/json.h"

namespace vandrel {

// The update site. The default feed, the "Couldn't reach …" message and the
// download page all name this host.
inline constexpr std::string_view update_host = "vandrel.dev";
// The product's download page, for messages that send the user there.
inline constexpr std::string_view download_site = "https://vandrel.dev/download";
// The platform key of this build in the feed's "downloads".
inline constexpr std::string_view update_platform = "linux";

struct Asset {
    std::string url;     // the release archive
    std::string sha256;  // hexadecimal, any case, maybe padded with white space
    static json::Result<Asset> from_value(const json::Value& v);
};

struct Feed {
    std::string version;
    std::map<std::string, Asset> downloads;  // platform key to download; a repeated key: the later wins
    static json::Result<Feed> from_value(const json::Value& v);
};

// Parses a whole feed document; errors carry the JSON reader's text.
json::Result<Feed> parse_feed(std::string_view text);

// The default feed address: https://{update_host}/version.json.
std::string default_feed_url();

}  // namespace vandrel
