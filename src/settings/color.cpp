// The colour value: parsing colour texts and the small arithmetic on
// premultiplied RGBA8 that every drawing path relies on.
#include <cmath>
#include <cstdio>

#include "platform/utf8_text.h"
#include "settings/color.h"

namespace vandrel {

namespace {

// Channels not scaled by alpha, unlike those of Color; the arithmetic on colours below goes
// through this form.
struct Straight {
    std::uint8_t r, g, b, a;
};

// Rounded to nearest with halves away from zero, clamped to a channel; NaN is 0.
std::uint8_t to_channel(float v) {
    // Tested first because converting NaN to an integer is undefined; the range checks below guard
    // the cast in the same way.
    if (std::isnan(v)) return 0;
    v = std::round(v);
    if (v <= 0.0f) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

// Undoes premultiplied up to rounding: 64 at alpha 128 gives 64 * 255 / 128 + 0.5 = 128. Alpha 0
// returns early, which also avoids dividing by zero, and a channel larger than its alpha is
// clamped to 255.
Straight unpremultiply(Color c) {
    if (c.a == 0 || c.a == 255) return {c.r, c.g, c.b, c.a};
    const float f = 255.0f / static_cast<float>(c.a);
    auto one = [f](std::uint8_t x) {
        float v = static_cast<float>(x) * f + 0.5f;
        v = std::fmin(std::fmax(v, 0.0f), 255.0f);
        return static_cast<std::uint8_t>(std::trunc(v));
    };
    return {one(c.r), one(c.g), one(c.b), c.a};
}


std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Two hexadecimal digits, or "+" and one digit (an unsigned number with its
// optional sign, as the usual integer parsers read it).
std::optional<std::uint8_t> hex_pair(char c1, char c2) {
    // So "+f" reads as 15, the same as "0f"; a plus sign in second place is refused.
    if (c1 == '+') return hex_digit(c2);
    auto hi = hex_digit(c1), lo = hex_digit(c2);
    if (!hi || !lo) return std::nullopt;
    return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

}  // namespace

// Rounds x * a / 255 in integers, without a division: 128 at alpha 128 is 16384 + 128 = 16512,
// plus 64 is 16576, and shifted by 8 gives 64. Low alphas lose detail for good: at alpha 1 a
// channel can only become 0 or 1, and at alpha 0 the colour is gone.
Color premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    if (a == 0) return {0, 0, 0, 0};
    if (a == 255) return {r, g, b, 255};
    auto one = [a](std::uint8_t x) {
        const unsigned v = static_cast<unsigned>(x) * a + 128u;
        return static_cast<std::uint8_t>((v + (v >> 8)) >> 8);
    };
    return {one(r), one(g), one(b), a};
}

StraightRgba to_straight_rgba(Color c) {
    Straight s = unpremultiply(c);
    return {s.r, s.g, s.b, s.a};
}

// Red sits in the lowest byte and alpha in the highest, so opaque red is 0xFF0000FF.
std::uint32_t to_straight_u32(Color c) {
    StraightRgba s = to_straight_rgba(c);
    return static_cast<std::uint32_t>(s.r) | (static_cast<std::uint32_t>(s.g) << 8) |
           (static_cast<std::uint32_t>(s.b) << 16) | (static_cast<std::uint32_t>(s.a) << 24);
}

std::optional<Color> parse_hex_color(std::string_view text) {
    std::string_view s = utf8::trim(text);
    if (s.empty() || s.front() != '#') return std::nullopt;
    // The lengths of #rgb, #rrggbb and #rrggbbaa, counted with the hash after trimming.
    if (s.size() != 4 && s.size() != 7 && s.size() != 9) return std::nullopt;
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    if (s.size() == 4) {
        std::uint8_t ch[3];
        for (int i = 0; i < 3; ++i) {
            auto d = hex_digit(s[1 + i]);
            if (!d) return std::nullopt;
            // Times 17 doubles the digit: "a" is 10 and becomes 170, the same as "aa".
            ch[i] = static_cast<std::uint8_t>(*d * 17);
        }
        return rgb(ch[0], ch[1], ch[2]);
    }
    // Six digits fill three pairs and leave alpha at its preset 255; eight digits overwrite it.
    std::uint8_t ch[4] = {0, 0, 0, 255};
    const std::size_t pairs = (s.size() - 1) / 2;
    for (std::size_t i = 0; i < pairs; ++i) {
        auto v = hex_pair(s[1 + 2 * i], s[2 + 2 * i]);
        if (!v) return std::nullopt;
        ch[i] = *v;
    }
    return premultiplied(ch[0], ch[1], ch[2], ch[3]);
}

// Alpha is written only when the colour is not opaque, and parse_hex_color reads both forms.
std::string color_to_hex(Color c) {
    Straight s = unpremultiply(c);
    char buf[16];
    if (s.a == 255) std::snprintf(buf, sizeof buf, "#%02x%02x%02x", s.r, s.g, s.b);
    else std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", s.r, s.g, s.b, s.a);
    return buf;
}

// Drops alpha without a trace, so a half transparent colour reads like its opaque one.
std::string color_to_rrggbb(Color c) {
    Straight s = unpremultiply(c);
    char buf[16];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", s.r, s.g, s.b);
    return buf;
}

// Replaces the alpha rather than scaling it. A colour made by premultiplied with alpha 0 has lost
// its channels and comes back as black.
Color color_with_alpha(Color c, std::uint8_t alpha) {
    Straight s = unpremultiply(c);
    return premultiplied(s.r, s.g, s.b, alpha);
}

// Mixes straight channels and alpha alike, then premultiplies: 100 towards 200 at t 0.25 gives
// 125. A t outside 0 to 1 runs past the two colours until to_channel clamps it.
Color mix_colors(Color a, Color b, float t) {
    Straight x = unpremultiply(a), y = unpremultiply(b);
    auto one = [t](std::uint8_t p, std::uint8_t q) {
        const float fp = static_cast<float>(p), fq = static_cast<float>(q);
        return to_channel((fq - fp) * t + fp);
    };
    return premultiplied(one(x.r, y.r), one(x.g, y.g), one(x.b, y.b), one(x.a, y.a));
}

// The base's channels are used as stored and its alpha is ignored, so it should be opaque. White
// at alpha 128 over black gives 128 in each channel; a fully transparent colour gives the base's
// channels at full alpha.
Color flatten_onto(Color c, Color base) {
    if (c.a == 255) return c;
    Straight s = unpremultiply(c);
    const float t = static_cast<float>(s.a) / 255.0f;
    const float u = 1.0f - t;
    auto one = [t, u](std::uint8_t x, std::uint8_t y) {
        return to_channel(static_cast<float>(x) * t + static_cast<float>(y) * u);
    };
    return {one(s.r, base.r), one(s.g, base.g), one(s.b, base.b), 255};
}

}  // namespace vandrel
