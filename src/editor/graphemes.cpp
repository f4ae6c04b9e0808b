/*
 * Decides char by char where a grapheme cluster ends, using ICU's break classes and pictograph
 * property. A run starts from its first char; takes() then weighs each next char against the last
 * one's class and the run's flags, and step() advances that state only when the char joins.
 * may_continue_grapheme judges a char without any run.
 */
#include "editor/graphemes.h"

#include <unicode/uchar.h>

namespace vandrel::editor {

namespace {

bool is_scalar(char32_t c) { return c < 0xD800 || (c > 0xDFFF && c <= 0x10FFFF); }

int break_class(char32_t c) {
    if (!is_scalar(c)) return U_GCB_OTHER;
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_GRAPHEME_CLUSTER_BREAK);
}

bool is_pictograph(char32_t c) {
    return is_scalar(c) && u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EXTENDED_PICTOGRAPHIC);
}

bool is_control(int k) { return k == U_GCB_CONTROL || k == U_GCB_CR || k == U_GCB_LF; }

// Emoji modifiers were a class of their own in older tables; they extend.
bool extends(int k) { return k == U_GCB_EXTEND || k == U_GCB_E_MODIFIER; }

}  // namespace

GraphemeRun::GraphemeRun(char32_t first) : last_(break_class(first)) { step(first); }

// Extenders leave the flags alone and a joiner moves pictograph_ into joiner_. So woman, joiner,
// laptop is one cluster, but after "a" and a joiner the laptop starts a new one.
void GraphemeRun::step(char32_t c) {
    const int k = break_class(c);
    if (is_pictograph(c)) {
        pictograph_ = true;
        joiner_ = false;
    } else if (k == U_GCB_ZWJ) {
        joiner_ = pictograph_;
        pictograph_ = false;
    } else if (!extends(k)) {
        pictograph_ = joiner_ = false;
    }
    // True after one indicator, false after two, so a third one starts the next flag.
    odd_indicators_ = k == U_GCB_REGIONAL_INDICATOR && !odd_indicators_;
    last_ = k;
}

bool GraphemeRun::takes(char32_t next) {
    const int prev = last_, k = break_class(next);
    bool join = false;
    if (is_control(prev) || is_control(k)) join = false;
    else if (prev == U_GCB_L) join = k == U_GCB_L || k == U_GCB_V || k == U_GCB_LV || k == U_GCB_LVT;
    else if ((prev == U_GCB_LV || prev == U_GCB_V) && (k == U_GCB_V || k == U_GCB_T)) join = true;
    else if ((prev == U_GCB_LVT || prev == U_GCB_T) && k == U_GCB_T) join = true;
    if (!join && !is_control(prev) && !is_control(k)) {
        join = extends(k) || k == U_GCB_ZWJ || k == U_GCB_SPACING_MARK || prev == U_GCB_PREPEND ||
               (prev == U_GCB_ZWJ && joiner_ && is_pictograph(next)) ||
               (prev == U_GCB_REGIONAL_INDICATOR && k == U_GCB_REGIONAL_INDICATOR && odd_indicators_);
    }
    if (join) step(next);
    return join;
}

// True only means the char can join something; takes() decides with the chars before it.
bool may_continue_grapheme(char32_t c) {
    switch (break_class(c)) {
        case U_GCB_EXTEND:
        case U_GCB_E_MODIFIER:
        case U_GCB_ZWJ:
        case U_GCB_SPACING_MARK:
        case U_GCB_L:
        case U_GCB_V:
        case U_GCB_T:
        case U_GCB_LV:
        case U_GCB_LVT:
        case U_GCB_REGIONAL_INDICATOR: return true;
        default: return is_pictograph(c);
    }
}

}  // namespace vandrel::editor
