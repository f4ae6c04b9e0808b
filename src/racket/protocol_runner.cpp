/*
 * Turns a command for the runner into one compact JSON object. Tables that pair wire keys with
 * struct members drive the writing: the tag goes first, then the table chosen by the type of the
 * active alternative supplies the rest. The language, the options and the debug modules have
 * write_json methods of their own for the nested values. The serializing step looks at the
 * writer's error before anything reaches the caller's string.
 */
#include "racket/protocol_runner.h"

#include <type_traits>

namespace vandrel {

namespace {

using json::field;
using json::Rule;
using Cmd = RunnerCommand;

constexpr auto kDebugModuleFields =
    json::fields(field("path", &DebugModule::path), field("source", &DebugModule::source),
                 field("offset", &DebugModule::offset), field("breakpoints", &DebugModule::breakpoints));
constexpr auto kOptionsFields = json::fields(
    field("instrument", &RunOptions::instrument), field("submodules", &RunOptions::submodules),
    field("memory_limit_mb", &RunOptions::memory_limit_mb), field("breakpoints", &RunOptions::breakpoints),
    field("print_width", &RunOptions::print_width), field("trace", &RunOptions::trace),
    field("debug_modules", &RunOptions::debug_modules, Rule::OmitEmpty),
    field("images", &RunOptions::images, Rule::OmitEmpty));

// The keys after "cmd" of each command; InputEof and Break carry nothing but the tag.
template <class T>
struct CommandFields {
    // Fallback with no keys. A new command that has members needs its own specialization: without
    // one it would still compile, but send nothing except its tag.
    static constexpr auto table = json::fields();
};
template <>
struct CommandFields<Cmd::Run> {
    // A path of none stays in the object as null, because its entry has no OmitEmpty rule; the
    // breakpoints command leaves the key out instead.
    static constexpr auto table =
        json::fields(field("path", &Cmd::Run::path), field("source", &Cmd::Run::source),
                     field("offset", &Cmd::Run::offset), field("language", &Cmd::Run::language),
                     field("options", &Cmd::Run::options));
};
template <>
struct CommandFields<Cmd::Eval> {
    static constexpr auto table = json::fields(field("id", &Cmd::Eval::id), field("source", &Cmd::Eval::source));
};
template <>
struct CommandFields<Cmd::Input> {
    static constexpr auto table = json::fields(field("text", &Cmd::Input::text));
};
template <>
struct CommandFields<Cmd::Debug> {
    static constexpr auto table = json::fields(field("action", &Cmd::Debug::action));
};
template <>
struct CommandFields<Cmd::Breakpoints> {
    static constexpr auto table = json::fields(field("positions", &Cmd::Breakpoints::positions),
                                               field("path", &Cmd::Breakpoints::path, Rule::OmitEmpty));
};
template <>
struct CommandFields<Cmd::Complete> {
    static constexpr auto table =
        json::fields(field("id", &Cmd::Complete::id), field("prefix", &Cmd::Complete::prefix));
};
template <>
struct CommandFields<Cmd::MemoryContinue> {
    static constexpr auto table = json::fields(field("limit_mb", &Cmd::MemoryContinue::limit_mb));
};

}  // namespace

void RunLanguage::write_json(json::Writer& w) const {
    w.begin_object();
    if (kind == Kind::Toplevel) {
        w.field("kind", "toplevel").field("init", init);
    } else {
        w.field("kind", "module");
    }
    w.end_object();
}

void DebugModule::write_json(json::Writer& w) const { json::write_record(w, *this, kDebugModuleFields); }

void RunOptions::write_json(json::Writer& w) const { json::write_record(w, *this, kOptionsFields); }

void RunnerCommand::write_json(json::Writer& w) const {
    w.begin_object();
    // The variant's index picks the tag, so kTags and the alternatives must keep the same order:
    // Eval has index 1 and gets "eval".
    w.field("cmd", kTags[cmd.index()]);
    // decay_t strips the const reference from the type of `c`. With it left on, no specialization
    // would match and every command would fall back to the empty table.
    std::visit([&w](const auto& c) { json::write_fields(w, c, CommandFields<std::decay_t<decltype(c)>>::table); },
               cmd);
    w.end_object();
}

json::Status RunnerCommand::serialize(std::string& out) const {
    json::Writer w(json::Layout::Compact);
    write_json(w);
    // This check has to come before the append, since it is what keeps `out` untouched on failure.
    if (w.error()) return std::unexpected(json::Error{*w.error(), {}});
    out += w.str();
    return {};
}

}  // namespace vandrel
