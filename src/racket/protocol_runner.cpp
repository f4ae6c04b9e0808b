#include "racket/protocol_runner.h"

#include <type_traits>

namespace vandrel {

void RunLanguage::serialize(json::Writer& w) const {
    w.begin_object();
    if (kind == Kind::Toplevel) {
        w.field("kind", "toplevel").field("init", init);
    } else {
        w.field("kind", "module");
    }
    w.end_object();
}

void DebugModule::serialize(json::Writer& w) const {
    w.begin_object();
    w.field("path", path).field("source", source).field("offset", offset).field("breakpoints", breakpoints);
    w.end_object();
}

void RunOptions::serialize(json::Writer& w) const {
    w.begin_object();
    w.field("instrument", instrument)
        .field("submodules", submodules)
        .field("memory_limit_mb", memory_limit_mb)
        .field("breakpoints", breakpoints)
        .field("print_width", print_width)
        .field("trace", trace);
    if (!debug_modules.empty()) {
        w.key("debug_modules").begin_array();
        for (const DebugModule& m : debug_modules) m.serialize(w);
        w.end_array();
    }
    if (!images.empty()) w.field("images", images);
    w.end_object();
}

void RunnerCommand::write_json(json::Writer& w) const {
    w.begin_object();
    w.field("cmd", kTags[cmd.index()]);
    std::visit(
        [&w](const auto& c) {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, Run>) {
                w.field("path", c.path).field("source", c.source).field("offset", c.offset);
                w.key("language");
                c.language.serialize(w);
                w.key("options");
                c.options.serialize(w);
            } else if constexpr (std::is_same_v<T, Eval>) {
                w.field("id", c.id).field("source", c.source);
            } else if constexpr (std::is_same_v<T, Input>) {
                w.field("text", c.text);
            } else if constexpr (std::is_same_v<T, Debug>) {
                w.field("action", c.action);
            } else if constexpr (std::is_same_v<T, Breakpoints>) {
                w.field("positions", c.positions);
                if (c.path) w.field("path", *c.path);
            } else if constexpr (std::is_same_v<T, Complete>) {
                w.field("id", c.id).field("prefix", c.prefix);
            } else if constexpr (std::is_same_v<T, MemoryContinue>) {
                w.field("limit_mb", c.limit_mb);
            }
            // InputEof and Break carry nothing but the tag.
        },
        cmd);
    w.end_object();
}

json::Status RunnerCommand::serialize(std::string& out) const {
    json::Writer w(json::Layout::Compact);
    write_json(w);
    if (w.error()) return std::unexpected(json::Error{*w.error(), {}});
    out += w.str();
    return {};
}

}  // namespace vandrel
