/*
 * Two independent helpers turn forms into outline data: `outline_kind` classifies a head symbol
 * through a fixed table with a prefix fallback, and `outline_test_name` squeezes a test form's
 * text into one short label.
 */
#include "editor/outline.h"

#include <array>

#include "platform/rope.h"
#include "platform/utf8_text.h"

namespace vandrel::editor {

namespace {

struct FormHead {
    std::string_view head;
    std::uint8_t kind;
};

// Definitions whose kind depends on the name's shape are marked with 0.
constexpr std::array kFormHeads{
    FormHead{"define", kOutlineFunction},
    FormHead{"define/public", kOutlineFunction},
    FormHead{"define/private", kOutlineFunction},
    FormHead{"define/contract", kOutlineFunction},
    FormHead{"define/override", kOutlineFunction},
    FormHead{"define-values", kOutlineDefinition},
    FormHead{"define-syntax", kOutlineSyntax},
    FormHead{"define-syntax-rule", kOutlineSyntax},
    FormHead{"define-simple-macro", kOutlineSyntax},
    FormHead{"define-syntax-parser", kOutlineSyntax},
    FormHead{"struct", kOutlineType},
    FormHead{"define-struct", kOutlineType},
    FormHead{"define-type", kOutlineType},
    FormHead{"define-datatype", kOutlineType},
    FormHead{"define-record-procedures", kOutlineType},
    FormHead{"module", kOutlineSubmodule},
    FormHead{"module+", kOutlineSubmodule},
    FormHead{"module*", kOutlineSubmodule},
    FormHead{"test-case", kOutlineTest},
    FormHead{"check-expect", kOutlineTest},
    FormHead{"check-within", kOutlineTest},
    FormHead{"check-equal?", kOutlineTest},
    FormHead{"check-error", kOutlineTest},
    FormHead{"check-range", kOutlineTest},
    FormHead{"check-random", kOutlineTest},
    FormHead{"check-satisfied", kOutlineTest},
    FormHead{"check-member-of", kOutlineTest},
};

constexpr std::size_t kTestNameMax = 48;

}  // namespace

// Only rows marked kOutlineFunction look at `name_is_list`: `define` with a list name is a
// function, otherwise a plain definition, while `struct` gives a type either way.
std::optional<std::uint8_t> outline_kind(std::string_view head, bool name_is_list) {
    for (const FormHead& f : kFormHeads) {
        if (f.head != head) continue;
        if (f.kind == kOutlineFunction) return name_is_list ? kOutlineFunction : kOutlineDefinition;
        return f.kind;
    }
    // Runs after the table, so exact heads keep their own kind; `define-syntax-parameter` has no
    // row and becomes a plain definition.
    if (head.starts_with("define")) return kOutlineDefinition;
    return std::nullopt;
}

std::string outline_test_name(std::u32string_view form) {
    std::u32string out;
    bool gap = false;
    for (const char32_t c : form) {
        if (utf8::is_white_space(c)) {
            // A gap is only remembered here and written before the next visible char, so leading
            // and trailing white space leave no trace.
            gap = !out.empty();
            continue;
        }
        if (gap) out.push_back(U' ');
        gap = false;
        out.push_back(c);
    }
    // Length is counted in code points before encoding, so the cut cannot split a UTF-8 sequence.
    if (out.size() > kTestNameMax) {
        out.resize(kTestNameMax - 1);
        out.push_back(U'…');
    }
    return encode_utf8(out);
}

}  // namespace vandrel::editor
