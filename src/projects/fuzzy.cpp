#include "projects/fuzzy.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>

#include "platform/utf8_text.h"

namespace vandrel {

namespace {

// Scores: every matched character earns kMatch plus the bonus of where it
// sits; a match right after the previous one earns kConsecutive more; a gap
// costs kGapStart and kGapExtension per further skipped character.
constexpr std::int32_t kMatch = 16;
constexpr std::int32_t kConsecutive = 5;
constexpr std::int32_t kGapStart = 3;
constexpr std::int32_t kGapExtension = 1;
constexpr std::int32_t kBonusSegment = 10;    // after "/" or at the start
constexpr std::int32_t kBonusWord = 8;        // after a space, "-", "_", "." ...
constexpr std::int32_t kBonusCamel = 6;       // aB, a1
constexpr std::int32_t kBonusLastSegment = 2; // inside the file name
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 4;

const icu::Normalizer2* nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

const icu::Normalizer2* nfd() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// The letter without its diacritics: the first code point of its canonical
// decomposition when the rest are combining marks.
char32_t base_letter(char32_t c) {
    if (c < 0x80) return c;
    const icu::Normalizer2* n = nfd();
    icu::UnicodeString d;
    if (!n || !n->getDecomposition(static_cast<UChar32>(c), d) || d.length() == 0) return c;
    const UChar32 first = d.char32At(0);
    for (int32_t i = d.moveIndex32(0, 1); i < d.length(); i = d.moveIndex32(i, 1))
        if (!(U_GET_GC_MASK(d.char32At(i)) & U_GC_M_MASK)) return c;
    return static_cast<char32_t>(first);
}

char32_t lower(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
    return static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
}

bool is_alnum(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return u_isalnum(static_cast<UChar32>(c));
}

bool is_upper(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z';
    return u_isUUppercase(static_cast<UChar32>(c));
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// One grapheme cluster's character: its composed form when that is one code
// point, else its first code point.
char32_t cluster_char(std::u32string_view cluster) {
    if (cluster.size() == 1) return cluster[0];
    const icu::Normalizer2* n = nfc();
    if (!n) return cluster[0];
    icu::UnicodeString s;
    for (char32_t c : cluster) s.append(static_cast<UChar32>(c));
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString composed = n->normalize(s, status);
    if (U_SUCCESS(status) && composed.countChar32() == 1) return static_cast<char32_t>(composed.char32At(0));
    return cluster[0];
}

icu::BreakIterator* clusters() {
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) b.reset();
        return b;
    }();
    return it.get();
}

}  // namespace

void to_fuzzy_chars(std::string_view text, FuzzyChars& out) {
    out.chars.clear();
    out.plain.clear();
    out.index.clear();
    // ASCII: every byte a cluster except CR LF.
    bool ascii = true;
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) {
        out.chars.resize(text.size());
        out.index.resize(text.size());
        std::size_t n = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char32_t c = static_cast<unsigned char>(text[i]);
            if (c == '\n' && i > 0 && text[i - 1] == '\r') continue;
            out.chars[n] = c;
            out.index[n] = static_cast<std::uint32_t>(i);
            ++n;
        }
        out.chars.resize(n);
        out.index.resize(n);
        out.plain.assign(out.chars.begin(), out.chars.end());
        return;
    }
    std::string owned;
    if (!utf8::is_valid(text)) {
        owned = utf8::lossy(text);
        text = owned;
    }
    std::u32string cps;
    std::vector<std::size_t> starts;  // byte offset of each code point
    for (std::size_t i = 0; i < text.size();) {
        const utf8::Sequence s = utf8::sequence_at(text, i);
        starts.push_back(i);
        cps.push_back(s.valid ? s.value : U'\uFFFD');
        i += s.length;
    }
    starts.push_back(text.size());

    // Cluster boundaries in bytes; without ICU's iterator every code point is one.
    std::vector<std::size_t> bounds;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    icu::BreakIterator* it = clusters();
    if (U_SUCCESS(status) && it) {
        it->setText(ut, status);
        if (U_SUCCESS(status))
            for (int32_t b = it->first(); b != icu::BreakIterator::DONE; b = it->next())
                bounds.push_back(static_cast<std::size_t>(b));
    }
    utext_close(ut);
    if (bounds.empty()) bounds = starts;

    std::size_t cp = 0;
    for (std::size_t k = 0; k + 1 < bounds.size(); ++k) {
        const std::size_t first = cp;
        while (cp < cps.size() && starts[cp] < bounds[k + 1]) ++cp;
        if (cp == first) continue;
        const char32_t c = cluster_char(std::u32string_view(cps).substr(first, cp - first));
        out.chars.push_back(c);
        out.plain.push_back(base_letter(c));
        out.index.push_back(static_cast<std::uint32_t>(first));
    }
}

bool fuzzy_may_match(const FuzzyAtom& atom, std::string_view text) {
    std::size_t k = 0;
    const std::size_t m = atom.needle.size();
    for (char ch : text) {
        if (k == m) return true;
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80) return true;  // clusters and diacritics: leave it to the matcher
        const char32_t c = atom.ignore_case ? lower(b) : b;
        if (c == atom.needle[k]) ++k;
    }
    return k == m;
}

namespace {

constexpr std::uint64_t kMaskBeyondAscii = std::uint64_t{1} << 63;

// Letters folded to their lower case and digits have a bit each; the other
// ASCII characters share the bits left.
std::uint64_t mask_bit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c >= 'a' && c <= 'z') return std::uint64_t{1} << (c - 'a');
    if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
    return std::uint64_t{1} << (36 + c % 27);
}

}  // namespace

std::uint64_t fuzzy_text_mask(std::string_view text) {
    std::uint64_t mask = 0;
    for (char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        mask |= b >= 0x80 ? kMaskBeyondAscii : mask_bit(b);
    }
    return mask;
}

std::uint64_t fuzzy_atom_mask(const FuzzyAtom& atom) {
    // Only an ASCII character of the atom needs one in an ASCII text: no
    // other character is the same under case folding there.
    std::uint64_t mask = 0;
    for (char32_t c : atom.needle)
        if (c < 0x80) mask |= mask_bit(static_cast<unsigned char>(c));
    return mask;
}

void FuzzyTexts::push_back(std::string_view text) {
    if (utf8::is_valid(text)) bytes.append(text);
    else bytes.append(utf8::lossy(text));
    ends.push_back(bytes.size());
    masks.push_back(fuzzy_text_mask(this->text(ends.size() - 1)));
}

FuzzyPattern FuzzyPattern::parse(std::string_view text) {
    FuzzyPattern pattern;
    const std::u32string all = utf8::decode_bytewise(text);
    std::size_t i = 0;
    while (i < all.size()) {
        while (i < all.size() && utf8::is_white_space(all[i])) ++i;
        std::size_t j = i;
        while (j < all.size() && !utf8::is_white_space(all[j])) ++j;
        if (j == i) break;
        icu::UnicodeString word;
        for (std::size_t k = i; k < j; ++k) word.append(static_cast<UChar32>(all[k]));
        if (const icu::Normalizer2* n = nfc()) {
            UErrorCode status = U_ZERO_ERROR;
            icu::UnicodeString composed = n->normalize(word, status);
            if (U_SUCCESS(status)) word = composed;
        }
        FuzzyAtom atom;
        for (int32_t k = 0; k < word.length(); k = word.moveIndex32(k, 1)) {
            const auto c = static_cast<char32_t>(word.char32At(k));
            atom.needle.push_back(c);
            if (is_upper(c)) atom.ignore_case = false;
            if (base_letter(c) != c || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_M_MASK)) atom.normalize = false;
        }
        if (atom.ignore_case)
            for (char32_t& c : atom.needle) c = lower(c);
        pattern.atoms.push_back(std::move(atom));
        i = j;
    }
    return pattern;
}

bool fuzzy_narrows(const FuzzyPattern& wider, const FuzzyPattern& narrower) {
    if (narrower.atoms.size() < wider.atoms.size()) return false;
    for (std::size_t i = 0; i < wider.atoms.size(); ++i) {
        const FuzzyAtom& w = wider.atoms[i];
        const FuzzyAtom& n = narrower.atoms[i];
        // The narrower word may only compare more strictly: exact case where
        // the wider ignored it, diacritics where the wider dropped them.
        if ((n.ignore_case && !w.ignore_case) || (n.normalize && !w.normalize)) return false;
        if (n.needle.size() < w.needle.size()) return false;
        for (std::size_t k = 0; k < w.needle.size(); ++k) {
            const char32_t c = n.needle[k];
            if ((w.ignore_case ? lower(c) : c) != w.needle[k]) return false;
            // A character the wider word compared without its diacritics
            // must be one that has none.
            if (w.normalize && !n.normalize && base_letter(c) != c) return false;
        }
    }
    return true;
}

std::uint32_t fuzzy_score_bound(const FuzzyAtom& atom) {
    const std::uint64_t m = atom.needle.size();
    if (m == 0) return 0;
    constexpr std::uint64_t best_bonus = kBonusSegment + kBonusLastSegment;
    constexpr std::uint64_t first = kMatch + 2 * best_bonus;
    constexpr std::uint64_t next = kMatch + best_bonus + kConsecutive;
    return static_cast<std::uint32_t>(
        std::min<std::uint64_t>(first + next * (m - 1), std::numeric_limits<std::uint16_t>::max()));
}

bool FuzzyMatcher::prepare(const FuzzyAtom& atom, const FuzzyChars& candidate) {
    const std::u32string& needle = atom.needle;
    const std::size_t m = needle.size();
    const std::size_t n = candidate.size();
    if (m > n) return false;

    // The candidate as this atom compares it.
    hay_.resize(n);
    const std::vector<char32_t>& src = atom.normalize ? candidate.plain : candidate.chars;
    for (std::size_t j = 0; j < n; ++j) hay_[j] = atom.ignore_case ? lower(src[j]) : src[j];

    // The window that can hold a match: from the first character of the
    // earliest greedy match to the last character of the latest one.
    std::size_t lo = 0, k = 0;
    for (std::size_t j = 0; j < n && k < m; ++j)
        if (hay_[j] == needle[k]) {
            if (k == 0) lo = j;
            ++k;
        }
    if (k < m) return false;
    std::size_t hi = n;
    k = m;
    for (std::size_t j = n; j-- > lo && k > 0;)
        if (hay_[j] == needle[k - 1]) {
            if (k == m) hi = j + 1;
            --k;
        }

    // Bonuses by where each character sits.
    std::size_t last_sep = 0;
    bool has_sep = false;
    for (std::size_t j = 0; j < n; ++j)
        if (candidate.chars[j] == '/') last_sep = j, has_sep = true;
    bonus_.resize(n);
    for (std::size_t j = lo; j < hi; ++j) {
        const char32_t c = candidate.chars[j];
        const char32_t prev = j == 0 ? U'/' : candidate.chars[j - 1];
        std::int32_t b = 0;
        if (prev == '/') b = kBonusSegment;
        else if (!is_alnum(prev) && is_alnum(c)) b = kBonusWord;
        else if ((!is_upper(prev) && is_upper(c)) || (!is_digit(prev) && is_digit(c))) b = kBonusCamel;
        if (!has_sep || j > last_sep) b += kBonusLastSegment;
        bonus_[j] = b;
    }
    lo_ = lo;
    hi_ = hi;
    return true;
}

std::optional<std::uint32_t> FuzzyMatcher::score_bound(const FuzzyAtom& atom, const FuzzyChars& candidate) {
    const std::u32string& needle = atom.needle;
    const std::size_t m = needle.size();
    if (m == 0) return 0;
    if (!prepare(atom, candidate)) return std::nullopt;
    // A score is the sum of what each character of the atom earns where it
    // is matched: kMatch and its bonus (twice for the first), plus
    // kConsecutive right after the one before, or less than -kGapStart after
    // a gap. The i-th character lies at least i after the window's start and
    // leaves room for the rest before its end.
    std::int64_t total = 0;
    for (std::size_t i = 0; i < m; ++i) {
        std::int32_t best = kNone;
        for (std::size_t j = lo_ + i; j + (m - i) <= hi_; ++j) {
            if (hay_[j] != needle[i]) continue;
            std::int32_t gain = kMatch + bonus_[j];
            if (i == 0) gain += bonus_[j];
            else gain += hay_[j - 1] == needle[i - 1] ? kConsecutive : -kGapStart;
            best = std::max(best, gain);
        }
        if (best == kNone) return std::nullopt;
        total += best;
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(total, 0, std::numeric_limits<std::uint16_t>::max()));
}

FuzzyAsciiAtom FuzzyAsciiAtom::of(const FuzzyAtom& atom) {
    FuzzyAsciiAtom a;
    a.size = atom.needle.size();
    if (a.size == 0 || a.size > 64) return a;
    for (char32_t c : atom.needle)
        if (c >= 0x80) return a;
    // An ASCII character is its own plain letter; it compares lower-cased
    // when the atom ignores case.
    for (char32_t b = 0; b < 128; ++b) {
        const char32_t h = atom.ignore_case ? lower(b) : b;
        for (std::size_t i = 0; i < a.size; ++i)
            if (atom.needle[i] == h) a.at[b] |= std::uint64_t{1} << i;
    }
    a.usable = true;
    return a;
}

namespace {

// The bonus of an ASCII character by its class and the class of the one
// before it, as FuzzyMatcher::prepare gives it (without the last segment's).
enum AsciiClass : std::uint8_t { kSlash, kOther, kLower, kUpper, kDigit };

constexpr std::array<std::uint8_t, 128> kAsciiClass = [] {
    std::array<std::uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[c] = c == '/' ? kSlash
               : c >= 'a' && c <= 'z' ? kLower
               : c >= 'A' && c <= 'Z' ? kUpper
               : c >= '0' && c <= '9' ? kDigit
                                      : kOther;
    return t;
}();

constexpr std::array<std::array<std::int8_t, 5>, 5> kAsciiBonus = [] {
    std::array<std::array<std::int8_t, 5>, 5> t{};
    for (int p = 0; p < 5; ++p)
        for (int c = 0; c < 5; ++c) {
            const bool prev_alnum = p >= kLower, alnum = c >= kLower;
            std::int32_t b = 0;
            if (p == kSlash) b = kBonusSegment;
            else if (!prev_alnum && alnum) b = kBonusWord;
            else if ((p != kUpper && c == kUpper) || (p != kDigit && c == kDigit)) b = kBonusCamel;
            t[p][c] = static_cast<std::int8_t>(b);
        }
    return t;
}();

}  // namespace

bool fuzzy_ascii_may_match(const FuzzyAsciiAtom& atom, std::string_view text) {
    const std::size_t m = atom.size;
    std::size_t k = 0;
    for (char ch : text)
        if (atom.at[static_cast<unsigned char>(ch) & 0x7f] >> k & 1)
            if (++k == m) return true;
    return k == m;
}

std::optional<std::uint32_t> fuzzy_ascii_score_bound(const FuzzyAsciiAtom& atom, std::string_view text) {
    // As score_bound, over the bytes: the window, then each character of the
    // atom at its best place in it.
    const std::size_t m = atom.size;
    const std::size_t n = text.size();
    const auto* t = reinterpret_cast<const unsigned char*>(text.data());
    auto at = [&](std::size_t j) { return atom.at[t[j] & 0x7f]; };
    const std::size_t sep = text.rfind('/');
    const std::size_t last_segment = sep == std::string_view::npos ? 0 : sep + 1;
    // One pass from the atom's first character on (the window's start), the
    // greedy match alongside to tell whether the atom matches at all.
    std::size_t j = 0;
    while (j < n && !(at(j) & 1)) ++j;
    if (j == n) return std::nullopt;
    const std::size_t lo = j;
    std::size_t k = 0;
    std::int32_t best[64];
    std::fill_n(best, m, kNone);
    std::uint64_t before = lo == 0 ? 0 : at(lo - 1);  // places the character before j matches
    std::uint8_t prev_class = lo == 0 ? std::uint8_t{kSlash} : kAsciiClass[t[lo - 1] & 0x7f];
    for (; j < n; ++j) {
        const std::uint64_t here = at(j);
        const std::uint8_t cls = kAsciiClass[t[j] & 0x7f];
        if (here) {
            if (k < m && (here >> k & 1)) ++k;
            const std::int32_t b = kAsciiBonus[prev_class][cls] + (j >= last_segment ? kBonusLastSegment : 0);
            const std::uint64_t after = before << 1;  // places whose predecessor sits right before j
            for (std::uint64_t places = here; places; places &= places - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(places));
                if (j < lo + i) continue;
                const std::int32_t gain =
                    kMatch + b + (i == 0 ? b : ((after >> i & 1) ? kConsecutive : -kGapStart));
                best[i] = std::max(best[i], gain);
            }
        }
        before = here;
        prev_class = cls;
    }
    if (k < m) return std::nullopt;
    std::int64_t total = 0;
    for (std::size_t i = 0; i < m; ++i) {
        if (best[i] == kNone) return std::nullopt;
        total += best[i];
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(total, 0, std::numeric_limits<std::uint16_t>::max()));
}

std::optional<std::uint16_t> FuzzyMatcher::match(const FuzzyAtom& atom, const FuzzyChars& candidate,
                                                  std::vector<std::uint32_t>& positions) {
    const std::u32string& needle = atom.needle;
    const std::size_t m = needle.size();
    const std::size_t n = candidate.size();
    if (m == 0) return std::uint16_t{0};
    if (!prepare(atom, candidate)) return std::nullopt;
    const std::size_t lo = lo_, hi = hi_;
    std::size_t k = 0;
    auto cell_gain = [&](std::size_t i, std::size_t j) {
        return kMatch + (i == 0 ? 2 * bonus_[j] : bonus_[j]);
    };

    cols_.clear();
    std::int32_t best = kNone;
    const std::size_t w = hi - lo;
    if (n > kFullSearchLimit) {
        // Greedy: the earliest match ending at the window's end, then the
        // latest start for it, then forwards again from that start.
        std::size_t start = lo;
        k = m;
        for (std::size_t j = hi; j-- > lo;)
            if (hay_[j] == needle[k - 1] && --k == 0) {
                start = j;
                break;
            }
        k = 0;
        best = 0;
        for (std::size_t j = start; j < hi && k < m; ++j)
            if (hay_[j] == needle[k]) {
                best += cell_gain(k, j);
                if (!cols_.empty()) {
                    const std::size_t gap = j - cols_.back() - 1;
                    best += gap == 0 ? kConsecutive : -(kGapStart + kGapExtension * static_cast<std::int32_t>(gap - 1));
                }
                cols_.push_back(static_cast<std::uint32_t>(j));
                ++k;
            }
    } else {
        // The best alignment: row i holds the best score of needle[0..i]
        // ending with needle[i] at each column of the window.
        score_.assign(m * w, kNone);
        from_.assign(m * w, 0);
        for (std::size_t i = 0; i < m; ++i) {
            std::int32_t* row = &score_[i * w];
            const std::int32_t* up = i > 0 ? &score_[(i - 1) * w] : nullptr;
            std::int32_t run = kNone;  // best gapped predecessor so far
            std::size_t run_col = 0;
            for (std::size_t c = 0; c < w; ++c) {
                if (up && c >= 2) {
                    const std::int32_t decayed = run == kNone ? kNone : run - kGapExtension;
                    const std::int32_t opened = up[c - 2] == kNone ? kNone : up[c - 2] - kGapStart;
                    if (opened >= decayed && opened != kNone) run = opened, run_col = c - 2;
                    else run = decayed;
                }
                if (hay_[lo + c] != needle[i]) continue;
                std::int32_t prev = 0;
                std::size_t prev_col = 0;
                if (up) {
                    prev = kNone;
                    if (c >= 1 && up[c - 1] != kNone) prev = up[c - 1] + kConsecutive, prev_col = c - 1;
                    if (run != kNone && run > prev) prev = run, prev_col = run_col;
                    if (prev == kNone) continue;
                }
                row[c] = prev + cell_gain(i, lo + c);
                from_[i * w + c] = static_cast<std::uint16_t>(prev_col);
            }
        }
        std::size_t end = 0;
        for (std::size_t c = 0; c < w; ++c)
            if (score_[(m - 1) * w + c] > best) best = score_[(m - 1) * w + c], end = c;
        if (best == kNone) return std::nullopt;
        std::size_t c = end;
        for (std::size_t i = m; i-- > 0;) {
            cols_.push_back(static_cast<std::uint32_t>(lo + c));
            c = from_[i * w + c];
        }
        std::reverse(cols_.begin(), cols_.end());
    }
    if (cols_.size() != m) return std::nullopt;
    for (std::uint32_t col : cols_) positions.push_back(candidate.index[col]);
    return static_cast<std::uint16_t>(std::clamp<std::int32_t>(best, 0, std::numeric_limits<std::uint16_t>::max()));
}

}  // namespace vandrel
