// The visualizer's snapshot records, carried by the runner's "viz-step"
// events. Every field has a default, so any key may be left out; records
// come as objects by key or as arrays of their fields in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json.h"

namespace vandrel {

// A value as a snapshot shows it: a reference to a heap object, or a
// printed primitive with its kind ("num", "str", "sym", "bool", "char",
// "empty", "void", "fn", "other", "more").
struct VizRef {
    struct Object {
        // No member initialiser: it would keep the variant below from being
        // default-constructible inside the enclosing class (the variant
        // value-initialises it to 0 anyway).
        std::uint64_t id;  // wire key "ref"
        friend bool operator==(const Object&, const Object&) = default;
    };
    struct Prim {
        std::string v;  // printed form
        std::string k;  // kind
        friend bool operator==(const Prim&, const Prim&) = default;
    };
    std::variant<Object, Prim> form;

    // Objects only: the reference form is tried first, then the primitive form.
    static json::Result<VizRef> from_value(const json::Value& v);
    void debug(std::string& out) const;

    friend bool operator==(const VizRef&, const VizRef&) = default;
};

// One version of a heap object.
struct VizObject {
    std::uint64_t id = 0;  // stable for the whole run
    std::string k;         // "cons", "vector", "box", "hash", "struct", "image", "other"
    std::optional<std::string> name;  // struct type name
    std::optional<VizRef> first;      // cons
    std::optional<VizRef> rest;       // cons
    std::vector<std::pair<std::string, VizRef>> fields;  // struct fields in declaration order
    std::vector<VizRef> items;                           // vector elements (first 60) or a box's content
    std::optional<std::uint64_t> len;                    // a vector's full length
    std::vector<std::pair<VizRef, VizRef>> pairs;        // hash entries (first 60)
    std::optional<std::string> png;                      // base64 PNG of an image
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<std::string> text;  // printed form of any other value

    static json::Result<VizObject> from_value(const json::Value& v);
    // Declaration index of a wire key; none for keys that are skipped.
    static std::optional<std::size_t> field_index(std::string_view key);
    void debug(std::string& out) const;

    friend bool operator==(const VizObject&, const VizObject&) = default;
};

// One finished computation: a primitive operation of a step, or a done
// entry of a frame or of the top level (those come without args).
struct VizEval {
    std::optional<std::uint64_t> pos;  // 0-based character position in the visible text
    std::uint64_t span = 0;
    std::vector<VizRef> args;
    std::optional<VizRef> value;

    static json::Result<VizEval> from_value(const json::Value& v);
    static std::optional<std::size_t> field_index(std::string_view key);
    void debug(std::string& out) const;

    friend bool operator==(const VizEval&, const VizEval&) = default;
};

// One call of a user function on the shadow call stack.
struct VizFrame {
    std::string name;  // "λ" for an unnamed function
    std::vector<std::pair<std::string, VizRef>> vars;  // arguments first, then captured and local names
    bool replaced = false;   // replaced by a tail call, kept for display
    std::uint64_t nargs = 0;  // how many of the first vars are arguments
    std::optional<std::uint64_t> pos;
    std::uint64_t span = 0;
    std::vector<VizEval> done;  // oldest first

    static json::Result<VizFrame> from_value(const json::Value& v);
    static std::optional<std::size_t> field_index(std::string_view key);
    void debug(std::string& out) const;

    friend bool operator==(const VizFrame&, const VizFrame&) = default;
};

// One snapshot of a visualized run.
struct VizStep {
    std::uint64_t index = 0;
    std::string kind;  // "call", "return", "question", "define", "result", "set", "end"
    std::optional<std::uint64_t> pos;
    std::uint64_t span = 0;
    std::optional<std::string> name;
    std::optional<VizRef> value;
    std::optional<bool> failed;  // "end" only: the program stopped with an error
    std::vector<std::pair<std::string, VizRef>> globals;
    std::vector<VizFrame> frames;    // outermost first
    std::vector<VizObject> objects;  // new or changed since last sent
    std::vector<VizEval> evals;      // primitive operations since the previous step
    std::string output;              // program output since the previous step
    std::vector<VizEval> top_done;

    static json::Result<VizStep> from_value(const json::Value& v);
    static std::optional<std::size_t> field_index(std::string_view key);
    void debug(std::string& out) const;

    friend bool operator==(const VizStep&, const VizStep&) = default;
};

}  // namespace vandrel
