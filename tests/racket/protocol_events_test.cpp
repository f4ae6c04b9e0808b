// Runner event lines: every variant in both wire forms, the error texts of
// malformed lines, and the debug text of each event.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "racket/protocol.h"

namespace vandrel {
namespace {

// Folds both outcomes of a decode into one string, so a table can compare a whole event with a
// single equality check. A line that unexpectedly fails to decode then shows its error message in
// the test output, and the loop goes on to the next case.
std::string debug_of(std::string_view line) {
    auto e = RunEvent::deserialize(line);
    // The result is tested before it is dereferenced, because only a successful decode holds an
    // event. The "error: " prefix cannot match an expected text in the variant table, since those
    // all start with a capitalised event name.
    return e ? e->fmt_debug() : "error: " + e.error().message;
}

// Bare members without braces or a leading comma, so the same text can be spliced into a srcloc
// object and directly into a stack frame beside its name and repeats. That second use shows that a
// frame carries its location fields inline, not under a nested key.
const char* const kLoc = R"~("path":null,"line":2,"col":0,"pos":13,"span":4)~";
// Must stay in step with the JSON members above. The null path has to become None while column 0
// has to stay Some(0), so zero is not mistaken for an absent value.
const std::string kLocDebug = "Srcloc { path: None, line: Some(2), col: Some(0), pos: Some(13), span: Some(4) }";
// The expected location when no field is given. It serves both for an explicit empty srcloc object
// and for a stack frame that has a name but no location members.
const std::string kNoLoc = "Srcloc { path: None, line: None, col: None, pos: None, span: None }";

// Each case compares the complete debug text, so field order, defaults and number formatting are
// all checked at once. Changing how an event prints therefore breaks this test even if decoding
// still works. The tag need not come first in the object form: the second case puts it last.
TEST(RunEventDecode, EveryVariantWithItsDebugText) {
    struct Case {
        std::string line;
        std::string debug;
    };
    // Several rules are visible only by comparing input with output. Absent optional fields take
    // defaults: repeats is 0, but a test failure's count is 1. Integers in floating point fields
    // print with a decimal, so total_ms 12 becomes 12.0. Unknown keys are ignored, even a srcloc
    // of 5 on resumed. Value segments have no tag and are told apart by their members. A short
    // array is accepted when the rest has defaults: viz-step with 3, "call", 10, 5, "f" fills
    // index, kind, pos, span and name.
    const Case cases[] = {
        {R"~({"ev":"started","racket_version":"8.7","language":"module"})~",
         R"~(Started { racket_version: "8.7", language: "module" })~"},
        {R"~({"text":"hi\n","stream":"out","ev":"output"})~", R"~(Output { stream: Out, text: "hi\n", image: None })~"},
        {R"~({"ev":"output","stream":"trace","text":"","image":null})~",
         R"~(Output { stream: Trace, text: "", image: None })~"},
        {R"~({"ev":"output","stream":"err","text":"","image":{"png":"iVBO","width":1,"height":2}})~",
         R"~(Output { stream: Err, text: "", image: Some(ImageData { png: "iVBO", width: 1, height: 2 }) })~"},
        {R"~({"ev":"value","text":"3","segments":[{"text":"3"}]})~",
         R"~(Value { text: "3", segments: [Text { text: "3" }] })~"},
        {R"~({"ev":"value","text":"(list )","segments":[{"text":"(list "},{"png":"AA","width":4,"height":4},{"text":")"}]})~",
         R"~(Value { text: "(list )", segments: [Text { text: "(list " }, Image(ImageData { png: "AA", width: 4, height: 4 }), Text { text: ")" }] })~"},
        {R"~({"ev":"error","message":"boom","kind":"runtime","srclocs":[],"stack":[]})~",
         R"~(Error(ErrorReport { message: "boom", kind: Runtime, srclocs: [], stack: [], stack_omitted: 0, stack_truncated: false }))~"},
        {std::string(R"~({"ev":"error","message":"x: unbound","kind":"syntax","srclocs":[{)~") + kLoc +
             R"~(}],"stack":[{"name":"f","repeats":3,)~" + kLoc +
             R"~(},{"name":null},{"pos":1}],"stack_omitted":5,"stack_truncated":true})~",
         "Error(ErrorReport { message: \"x: unbound\", kind: Syntax, srclocs: [" + kLocDebug +
             "], stack: [StackFrame { name: Some(\"f\"), srcloc: " + kLocDebug +
             ", repeats: 3 }, StackFrame { name: None, srcloc: " + kNoLoc +
             ", repeats: 0 }, StackFrame { name: None, srcloc: Srcloc { path: None, line: None, col: None, pos: Some(1), "
             "span: None }, repeats: 0 }], stack_omitted: 5, stack_truncated: true })"},
        {R"~({"ev":"error","message":"bad","kind":"read","srclocs":[[null,1,2,3,4]],"stack":[]})~",
         R"~(Error(ErrorReport { message: "bad", kind: Read, srclocs: [Srcloc { path: None, line: Some(1), col: Some(2), pos: Some(3), span: Some(4) }], stack: [], stack_omitted: 0, stack_truncated: false }))~"},
        {R"~({"ev":"tests","passed":1,"total":2,"text":"1 of 2 failed","failures":[{"message":"m","srcloc":{},"interactions":true},["n",[null,null,null,7,1]]]})~",
         "Tests(TestReport { passed: 1, total: 2, text: \"1 of 2 failed\", failures: [TestFailure { message: \"m\", "
         "srcloc: " + kNoLoc + ", interactions: true, count: 1 }, TestFailure { message: \"n\", srcloc: Srcloc { path: None, line: None, col: None, "
         "pos: Some(7), span: Some(1) }, interactions: false, count: 1 }], passes: [], raised: false })"},
        // Passes come counted by place.
        {R"~({"ev":"tests","passed":3,"total":3,"text":"","failures":[],"passes":[{"srcloc":[null,3,0,37,15],"count":3}],"raised":true})~",
         "Tests(TestReport { passed: 3, total: 3, text: \"\", failures: [], passes: [TestPasses { srcloc: Srcloc { path: None, "
         "line: Some(3), col: Some(0), pos: Some(37), span: Some(15) }, count: 3 }], raised: true })"},
        {R"~({"ev":"coverage","covered":[[0,5],[9,2]],"uncovered":[]})~",
         R"~(Coverage { covered: [(0, 5), (9, 2)], uncovered: [] })~"},
        {R"~({"ev":"profile","total_ms":12,"nodes":[{"name":"???","srcloc":null,"self_ms":1.5,"total_ms":3,"callers":[],"callees":[1]}]})~",
         R"~(Profile(ProfileReport { total_ms: 12.0, nodes: [ProfileNode { name: "???", srcloc: None, self_ms: 1.5, total_ms: 3.0, callers: [], callees: [1] }] }))~"},
        {R"~({"ev":"profile","total_ms":0.25,"nodes":[["f",{"pos":3},0,0,[0],[]]]})~",
         R"~(Profile(ProfileReport { total_ms: 0.25, nodes: [ProfileNode { name: "f", srcloc: Some(Srcloc { path: None, line: None, col: None, pos: Some(3), span: None }), self_ms: 0.0, total_ms: 0.0, callers: [0], callees: [] }] }))~"},
        {R"~({"ev":"paused","srcloc":{"pos":5},"locals":[{"name":"x","value":"1"},["y","'()"]],"stack":[{"name":"(f x)","srcloc":{}}]})~",
         "Paused(PausedState { srcloc: Srcloc { path: None, line: None, col: None, pos: Some(5), span: None }, locals: "
         "[Local { name: \"x\", value: \"1\" }, Local { name: \"y\", value: \"'()\" }], stack: [DebugFrame { name: "
         "\"(f x)\", srcloc: " + kNoLoc + ", repeats: 0 }], result: None, stack_omitted: 0, stack_truncated: false })"},
        {R"~({"ev":"paused","srcloc":{},"locals":[],"stack":[],"result":"1 2"})~",
         "Paused(PausedState { srcloc: " + kNoLoc +
             ", locals: [], stack: [], result: Some(\"1 2\"), stack_omitted: 0, stack_truncated: false })"},
        // A pause deep in a recursion: its stack cut as an error's is.
        {R"~({"ev":"paused","srcloc":{},"locals":[],"stack":[],"stack_omitted":1800,"stack_truncated":true})~",
         "Paused(PausedState { srcloc: " + kNoLoc +
             ", locals: [], stack: [], result: None, stack_omitted: 1800, stack_truncated: true })"},
        {R"~({"ev":"resumed","extra":{"deep":[1]},"srcloc":5})~", "Resumed"},
        {R"~({"ev":"input-wanted"})~", "InputWanted"},
        {R"~({"ev":"completions","id":0,"items":["string-append","string?"]})~",
         R"~(Completions { id: 0, items: ["string-append", "string?"] })~"},
        {R"~({"ev":"ready","id":null})~", "Ready { id: None }"},
        {R"~({"ev":"ready"})~", "Ready { id: None }"},
        {R"~({"ev":"ready","id":4})~", "Ready { id: Some(4) }"},
        {R"~({"ev":"memory","mb":18446744073709551615})~", "Memory { mb: 18446744073709551615 }"},
        {R"~({"ev":"memory-limit","mb":300,"limit":256})~", "MemoryLimit { mb: 300, limit: 256 }"},
        {R"~({"ev":"exit","code":-2147483648})~", "Exit { code: -2147483648 }"},
        {R"~({"ev":"exit","code":2147483647})~", "Exit { code: 2147483647 }"},
        {R"~({"ev":"log","level":"warning","message":"w\u0001\t\"q\"\\"})~",
         R"~(Log { level: "warning", topic: None, message: "w\u{1}\t\"q\"\\" })~"},
        {R"~({"ev":"log","level":"error","topic":"optimizer","message":"m"})~",
         R"~(Log { level: "error", topic: Some("optimizer"), message: "m" })~"},
        {R"~({"ev":"viz-start","max_steps":1500})~", "VizStart { max_steps: 1500 }"},
        {R"~({"ev":"viz-end","steps":12,"truncated":true})~", "VizEnd { steps: 12, truncated: true }"},
        {R"~({"ev":"viz-step","index":0,"kind":"end"})~",
         R"~(VizStep(VizStep { index: 0, kind: "end", pos: None, span: 0, name: None, value: None, failed: None, globals: [], frames: [], objects: [], evals: [], output: "", top_done: [] }))~"},
        // Array form: the tag first, then the fields in declaration order.
        {R"~(["started","8.7","toplevel"])~", R"~(Started { racket_version: "8.7", language: "toplevel" })~"},
        {R"~(["ready",4])~", "Ready { id: Some(4) }"},
        {R"~(["ready",null])~", "Ready { id: None }"},
        {R"~(["exit",3])~", "Exit { code: 3 }"},
        {R"~(["output","out","x",null])~", R"~(Output { stream: Out, text: "x", image: None })~"},
        {R"~(["resumed"])~", "Resumed"},
        {R"~(["error","m","break",[],[]])~",
         R"~(Error(ErrorReport { message: "m", kind: Break, srclocs: [], stack: [], stack_omitted: 0, stack_truncated: false }))~"},
        {R"~(["viz-step",3,"call",10,5,"f"])~",
         R"~(VizStep(VizStep { index: 3, kind: "call", pos: Some(10), span: 5, name: Some("f"), value: None, failed: None, globals: [], frames: [], objects: [], evals: [], output: "", top_done: [] }))~"},
    };
    // A non-fatal check, so one run reports all mismatching cases, each with the input line that
    // caused it.
    for (const Case& c : cases) EXPECT_EQ(debug_of(c.line), c.debug) << c.line;
}

// Messages are compared in full, so rewording an error in the decoder means updating this table
// too.
TEST(RunEventDecode, MalformedLinesGiveErrorValues) {
    // The tags appear in the order the decoder lists them, which is also the order of the
    // variant's alternatives: `error` is at index 3 and `viz-end` at 18. There is no `terminated`
    // here, and the second case below proves that a line with that tag is rejected.
    const std::string all_tags =
        "`started`, `output`, `value`, `error`, `tests`, `coverage`, `profile`, `paused`, `resumed`, `input-wanted`, "
        "`completions`, `ready`, `memory`, `memory-limit`, `exit`, `log`, `viz-start`, `viz-step`, `viz-end`";
    // Only the message is held here. The position an error carries is checked by a separate test.
    struct Case {
        std::string line;
        std::string error;
    };
    // A number of the right kind but out of range gives "invalid value", while a wrong JSON type
    // gives "invalid type", so 0.0 is refused for an integer field even though it is whole. The
    // exit codes 2147483648 and -2147483649 lie one step outside the limits that the variant table
    // accepts. Lengths in the array form leave out the tag: an exit array with nothing after the
    // tag reports 0, and one with two values reports 2. A segment matching neither shape gets one
    // general message that names no missing field.
    const Case cases[] = {
        {R"~({"ev":"Started","racket_version":"8.7","language":"module"})~",
         "unknown variant `Started`, expected one of " + all_tags},
        {R"~({"ev":"terminated","stderr":""})~", "unknown variant `terminated`, expected one of " + all_tags},
        {R"~({"racket_version":"8.7"})~", "missing field `ev`"},
        {R"~({"ev":"ready","ev":"ready"})~", "duplicate field `ev`"},
        {R"~({"ev":5})~", "invalid type: integer `5`, expected variant identifier"},
        {R"~(5)~", "invalid type: integer `5`, expected internally tagged enum RunEvent"},
        {R"~("ready")~", "invalid type: string \"ready\", expected internally tagged enum RunEvent"},
        {R"~([])~", "invalid length 0, expected internally tagged enum RunEvent"},
        {R"~({"ev":"output","stream":"stdout","text":""})~", "unknown variant `stdout`, expected one of `out`, `err`, `trace`"},
        {R"~({"ev":"output","stream":"out"})~", "missing field `text`"},
        {R"~({"ev":"output","stream":"out","text":"","image":{"png":"x","width":1}})~", "missing field `height`"},
        {R"~({"ev":"exit","code":2147483648})~", "invalid value: integer `2147483648`, expected i32"},
        {R"~({"ev":"exit","code":-2147483649})~", "invalid value: integer `-2147483649`, expected i32"},
        {R"~({"ev":"exit","code":0.0})~", "invalid type: floating point `0.0`, expected i32"},
        {R"~({"ev":"completions","items":[]})~", "missing field `id`"},
        {R"~({"ev":"memory","mb":-1})~", "invalid value: integer `-1`, expected u64"},
        {R"~({"ev":"memory","mb":1.5})~", "invalid type: floating point `1.5`, expected u64"},
        {R"~({"ev":"memory","mb":"1"})~", "invalid type: string \"1\", expected u64"},
        {R"~({"ev":"ready","id":-4})~", "invalid value: integer `-4`, expected u64"},
        {R"~({"ev":"started","language":"module","racket_version":"8.7","language":"x"})~", "duplicate field `language`"},
        {R"~({"ev":"viz-end","steps":1,"truncated":"yes"})~", "invalid type: string \"yes\", expected a boolean"},
        {R"~({"ev":"value","text":"","segments":[{"png":"x"}]})~",
         "data did not match any variant of untagged enum Segment"},
        {R"~({"ev":"error","message":"m","kind":"fatal","srclocs":[],"stack":[]})~",
         "unknown variant `fatal`, expected one of `read`, `syntax`, `runtime`, `break`"},
        {R"~({"ev":"error","message":"m","kind":"runtime","srclocs":[]})~", "missing field `stack`"},
        {R"~({"ev":"error","message":"m","kind":"runtime","srclocs":[],"stack":[["f",null,null,null,null,null]]})~",
         "invalid type: sequence, expected struct StackFrame"},
        {R"~({"ev":"error","message":"m","kind":"runtime","srclocs":[],"stack":[{"name":"f","name":"g"}]})~",
         "duplicate field `name`"},
        {R"~({"ev":"error","message":"m","kind":"runtime","srclocs":[],"stack":[{"line":1,"line":2}]})~",
         "duplicate field `line`"},
        {R"~({"ev":"error","message":"m","kind":"runtime","srclocs":[[1,2]],"stack":[]})~",
         "invalid length 2, expected struct Srcloc with 5 elements"},
        {R"~({"ev":"tests","passed":0,"total":0,"text":"","failures":[{"message":"m"}]})~", "missing field `srcloc`"},
        {R"~({"ev":"tests","passed":0,"total":0,"text":"","failures":[],"passes":[{"srcloc":{}}]})~", "missing field `count`"},
        {R"~({"ev":"profile","total_ms":"1","nodes":[]})~", "invalid type: string \"1\", expected f64"},
        {R"~({"ev":"coverage","covered":[[1,2,3]],"uncovered":[]})~", "invalid length 3, expected a tuple of size 2"},
        {R"~({"ev":"paused","srcloc":{},"locals":[{"name":"x"}],"stack":[]})~", "missing field `value`"},
        {R"~({"ev":"viz-step","index":0,"kind":"call","span":null})~", "invalid type: null, expected u64"},
        {R"~(["exit"])~", "invalid length 0, expected struct variant RunEvent::Exit with 1 element"},
        {R"~(["exit",1,2])~", "invalid length 2, expected struct variant RunEvent::Exit with 1 element"},
    };
    for (const Case& c : cases) {
        auto e = RunEvent::deserialize(c.line);
        // Fatal on purpose: the next line reads the error, which exists only when decoding failed.
        // The streamed debug text is evaluated only when this check fails, and then an event is
        // present to print.
        ASSERT_FALSE(e) << c.line << " decoded as " << e->fmt_debug();
        EXPECT_EQ(e.error().message, c.error) << c.line;
    }
    // Text that is not one JSON value at all.
    for (const char* line : {"", "{", "{\"ev\":\"ready\"} {}", "not json", "{\"ev\":\"ready\",}"})
        EXPECT_FALSE(RunEvent::deserialize(line)) << line;
}

// Checks that a decoding error, not just a JSON syntax error, knows where it arose. The input is a
// single line, so the line number must be 1, which also shows that lines count from one.
TEST(RunEventDecode, ErrorsCarryTheirPosition) {
    auto e = RunEvent::deserialize(R"~({"ev":"memory","mb":-1})~");
    ASSERT_FALSE(e);
    EXPECT_TRUE(e.error().pos.known());
    EXPECT_EQ(e.error().pos.line, 1u);
}

TEST(RunEventDecode, OneBadLineDoesNotSpoilTheNext) {
    // The middle line is well-formed JSON, but 5000000000 exceeds the 32-bit maximum of
    // 2147483647, so it fails while its field is being decoded. The good lines around it differ in
    // text, so a stale or repeated result would be noticed.
    const char* lines[] = {
        R"~({"ev":"output","stream":"out","text":"a"})~",
        R"~({"ev":"exit","code":5000000000})~",
        R"~({"ev":"output","stream":"out","text":"b"})~",
    };
    std::vector<std::string> got;
    // A failure adds a placeholder instead of ending the loop, so the final comparison covers the
    // number and order of results as well as their content.
    for (const char* l : lines) {
        auto e = RunEvent::deserialize(l);
        got.push_back(e ? e->fmt_debug() : "skipped");
    }
    EXPECT_EQ(got, (std::vector<std::string>{R"~(Output { stream: Out, text: "a", image: None })~", "skipped",
                                             R"~(Output { stream: Out, text: "b", image: None })~"}));
}

// Inspects the typed fields directly, so a mistake shared by the decoder and the debug printer
// cannot hide behind matching text.
TEST(RunEventDecode, DecodedRecordsHoldTheValues) {
    // The trailing unknown key must be ignored. The stack frame gives only pos and span, leaving
    // path, line and column absent.
    auto e = RunEvent::deserialize(
        R"~({"ev":"error","message":"/: division by zero","kind":"runtime","srclocs":[{"path":"/p/a.rkt","line":3,"col":2,"pos":20,"span":7}],"stack":[{"name":"f","pos":20,"span":7}],"future":true})~");
    ASSERT_TRUE(e) << e.error().to_string();
    // Yields null if another alternative is active, hence the fatal check before it is
    // dereferenced. The pointer refers into the decoded event and is valid only while that lives.
    const auto* r = std::get_if<ErrorReport>(&e->event);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(e->event.index(), 3u);
    EXPECT_EQ(r->message, "/: division by zero");
    EXPECT_EQ(r->kind, ErrorKind::Runtime);
    ASSERT_EQ(r->srclocs.size(), 1u);
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators. The values follow the order path, line, column, pos, span.
    EXPECT_EQ(r->srclocs[0], (Srcloc{"/p/a.rkt", 3, 2, 20, 7}));
    ASSERT_EQ(r->stack.size(), 1u);
    // The initializer leaves out repeats, so the comparison also requires the member's default to
    // equal what the decoder stores when the key is absent.
    EXPECT_EQ(r->stack[0], (StackFrame{"f", Srcloc{std::nullopt, std::nullopt, std::nullopt, 20, 7}}));
}

// These events are built in code because the decoder accepts no line tagged `terminated`.
TEST(RunEventDebug, TerminatedAndEscapes) {
    EXPECT_EQ((RunEvent{RunEvent::Terminated{std::nullopt, "line 1\nline 2"}}.fmt_debug()),
              R"~(Terminated { code: None, stderr: "line 1\nline 2" })~");
    EXPECT_EQ((RunEvent{RunEvent::Terminated{}}.fmt_debug()), R"~(Terminated { code: None, stderr: "" })~");
    // The explicit length of 5 keeps the embedded NUL; without it the string would end after the
    // first letter. NUL and carriage return print as short escapes, while 0x7f takes the braced
    // hexadecimal form.
    EXPECT_EQ((RunEvent{RunEvent::Output{OutputStream::Out, std::string("a\0b\x7f\r", 5), std::nullopt}}.fmt_debug()),
              R"~(Output { stream: Out, text: "a\0b\u{7f}\r", image: None })~");
    // Variant indexes are the protocol's variant numbers.
    EXPECT_EQ(RunEvent{RunEvent::Terminated{}}.event.index(), 19u);
    // The last alternative that has a tag on the wire, directly before Terminated. Inserting an
    // alternative ahead of it would shift both indexes.
    EXPECT_EQ(RunEvent{RunEvent::VizEnd{}}.event.index(), 18u);
}

// The memory figure as the status bar and the memory-limit card show it.
TEST(MemorySizeText, MegabytesThenGigabytesWithOneDecimal) {
    // Below 1024 the figure stays in megabytes; from there it is divided by 1024, rounded to one
    // decimal, and a zero decimal is dropped. 1075 is about 1.0498 and so shows as 1 GB, while
    // 1100 is about 1.074 and rounds up to 1.1 GB, where plain truncation would give 1.
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 MB"},    {300, "300 MB"},   {1023, "1023 MB"}, {1024, "1 GB"},   {1075, "1 GB"},
        {1100, "1.1 GB"}, {1126, "1.1 GB"}, {1536, "1.5 GB"},  {2048, "2 GB"},
    };
    for (const auto& [mb, text] : cases) EXPECT_EQ(memory_size_text(mb), text) << mb;
    // The largest input must still come out in gigabytes. Only the unit is checked, so the digits
    // at this size are not fixed by the test.
    EXPECT_TRUE(memory_size_text(std::numeric_limits<std::uint64_t>::max()).ends_with(" GB"));
}

}  // namespace
}  // namespace vandrel
