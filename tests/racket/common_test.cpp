// common.rkt through a small Racket driver that reads requests with
// `read-command` and answers each with the written form of an expression
// evaluated against common.rkt's exports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "racket/backend_programs.h"

namespace vandrel::test {
namespace {

using namespace std::chrono_literals;

class CommonLib : public ::testing::Test {
protected:
    void SetUp() override {
        const auto& folder = backend_folder();
        ASSERT_TRUE(folder.ok) << "backend programs failed to install or compile";
        static const bool driver_installed = install_files(
            folder.dir, {{"common_driver.rkt", read_fixture("common_driver.rkt")}});
        ASSERT_TRUE(driver_installed);
        driver = RacketPipe::start({"racket", folder.dir + "/common_driver.rkt"});
        ASSERT_TRUE(driver);
    }

    // Sends one expression and gives the driver's "result" (or "error: ...").
    std::string eval(const std::string& expr) {
        nlohmann::json req = {{"expr", expr}};
        if (!driver->send(req.dump())) return "send failed";
        // Generous: the first image loads the drawing library, which takes
        // many seconds on a loaded machine.
        auto line = driver->read_line(120s);
        if (!line) return "no answer; stderr: " + driver->stderr_text();
        auto js = nlohmann::json::parse(*line);
        if (js.contains("error")) return "error: " + js["error"].get<std::string>();
        return js["result"].get<std::string>();
    }

    std::unique_ptr<RacketPipe> driver;
};

TEST_F(CommonLib, EdgeCases) {
    struct Case {
        const char* expr;
        const char* expected;
    };
    const Case cases[] = {
        // Repeating decimals carry U+0305 after each repeating digit.
        {"(rational->decimal-string 1/3)", "\"0.3\u0305\""},
        {"(rational->decimal-string 1/6)", "\"0.16\u0305\""},
        {"(rational->decimal-string -5/2)", "\"-2.5\""},
        {"(rational->decimal-string 22/7)", "\"3.1\u03054\u03052\u03058\u03055\u03057\u0305\""},
        // Period 96 (denominator 97) is longer than the 81 digits allowed.
        {"(rational->decimal-string 1/97)", "#f"},
        {"(truncate-string \"hello\" 1)", "\"…\""},
        {"(truncate-string \"hello\" 0)", "\"…\""},
        {"(truncate-string \"hello\" 3)", "\"he…\""},
        {"(truncate-string \"hello\" 5)", "\"hello\""},
        // Header of 200 characters and 3 lines in front of the main program.
        {"(parameterize ([source-offset 200] [source-line-offset 3] [main-source 'unsaved-editor])"
         " (list (adjust-pos 'unsaved-editor 201) (adjust-pos 'unsaved-editor 150)"
         "       (adjust-pos 'unsaved-editor #f) (adjust-pos 'other 10)))",
         "(0 0 null 9)"},
        {"(parameterize ([source-offset 200] [source-line-offset 3] [main-source 'unsaved-editor])"
         " (map (lambda (l) (hash-ref (srcloc->jsexpr (srcloc 'unsaved-editor l 7 250 4)) 'line))"
         "      (list 4 2)))",
         "(1 1)"},
        {"(parameterize ([source-offset 200] [source-line-offset 3] [main-source 'unsaved-editor])"
         " (let ([j (srcloc->jsexpr (srcloc 'unsaved-editor 5 7 250 4))])"
         "   (map (lambda (k) (hash-ref j k)) '(path line col pos span))))",
         "(null 2 7 49 4)"},
        // Another file keeps Racket's numbering, made 0-based for positions.
        {"(parameterize ([source-offset 200] [source-line-offset 3] [main-source 'unsaved-editor])"
         " (let ([j (srcloc->jsexpr (srcloc (string->path \"/x/other.rkt\") 2 0 10 1))])"
         "   (map (lambda (k) (hash-ref j k)) '(path line pos))))",
         "(\"/x/other.rkt\" 2 9)"},
        // A file whose own header was announced is shifted by it.
        {"(begin (set-module-offset! (string->path \"/x/mod.rkt\") 100 3)"
         " (list (adjust-pos (string->path \"/x/mod.rkt\") 150)"
         "       (hash-ref (srcloc->jsexpr (srcloc (string->path \"/x/mod.rkt\") 5 0 150 1)) 'line)))",
         "(49 2)"},
        {"(list (make-source-name 'null) (make-source-name \"\"))", "(unsaved-editor unsaved-editor)"},
        // Highlight ranges are 0-based offsets into the printed text.
        {"(let* ([sub (list 'b 'c)] [d (list 'a sub 'd)]) (pretty-with-highlights d (hasheq sub #t) 80))",
         "(\"(a (b c) d)\" ((3 8)))"},
        // A placeholder prints as its atom and its range covers exactly that text.
        {"(let ([ph (string->uninterned-symbol \"ph\")])"
         " (pretty-with-highlights (list 'f ph 'g) (hasheq ph (list 12345)) 80))",
         "(\"(f 12345 g)\" ((3 8)))"},
        // Widths below 20 print at 20 columns.
        {"(let-values ([(a r1) (pretty-with-highlights '(aaaa bbbb cccc dddd e) (hasheq) 5)]"
         "             [(b r2) (pretty-with-highlights '(aaaa bbbb cccc dddd e) (hasheq) 20)]"
         "             [(c r3) (pretty-with-highlights '(aaaa bbbb cccc dddd e) (hasheq) 80)])"
         " (list (equal? a b) (equal? a c)))",
         "(#t #f)"},
        // Image characters without a PNG are read as ordinary characters.
        {"(let ([t \"a\U000F0000b\"]) (equal? t (read-string 10 (open-source-port t (decode-source-images (hasheq))))))",
         "#t"},
        {"(map image-char? (list #\\a (integer->char #xF0000) (integer->char #xFFFFD)"
         "                     (integer->char #xFFFFE)))",
         "(#f #t #t #f)"},
        {"(hash-count (decode-source-images (hasheq '|983040| \"iVBO\" 'x \"AAAA\" '|983041| 5)))", "1"},
        {"(exn->message 'oops)", "\"oops\""},
        // A printed value loses one final line feed; the stepper's text all of them.
        {"(list (drop-final-newlines \"a\\n\\n\" #f) (drop-final-newlines \"a\\n\\n\") (drop-final-newlines \"\\n\")"
         "      (drop-final-newlines \"a\\nb\" #f) (drop-final-newlines \"\"))",
         "(\"a\\n\" \"a\" \"\" \"a\\nb\" \"\")"},
        // Text written in stretches between escapes: every escape in place,
        // at the ends and side by side.
        {"(jsexpr->compact-bytes (list \"\\\"ab\\\\\\n\\u0001c\\\"\" \"\" \"plain\"))",
         "#\"[\\\"\\\\\\\"ab\\\\\\\\\\\\n\\\\u0001c\\\\\\\"\\\",\\\"\\\",\\\"plain\\\"]\""},
    };
    for (const auto& c : cases) EXPECT_EQ(eval(c.expr), c.expected) << c.expr;
}

// Requests are read without the json library (it brings in the contract
// system): each text reads as the library reads it, and broken ones fail.
TEST_F(CommonLib, RequestReaderAgreesWithTheJsonLibrary) {
    const char* const same[] = {
        R"({"cmd":"run","id":7,"options":{"instrument":"none","breakpoints":[1,20,300]},"path":null})",
        R"( { "a" : [ true , false , null , [ ] , { } ] , "b" : "" } )",
        R"({"n":[0,-0,12,-7,1.5,-2.25e3,1E2,3e-2,123456789012345678901234567890]})",
        R"({"s":"quote \" backslash \\ slash \/ \b\f\n\r\t end"})",
        R"({"u":"\u00e9\u4e2d\ud83d\ude00 and é中😀 as they are"})",
        R"({"dup":1,"dup":2})",
        R"({"deep":[[[[[[[[[[{"x":[1]}]]]]]]]]]]})",
        "[1,2]",
        "\"text\"",
        "42",
    };
    for (const char* text : same) {
        nlohmann::json quoted = std::string(text);
        const std::string expr = "(let ([t " + quoted.dump() +
                                 "]) (equal? (parse-json t) ((dynamic-require 'json 'string->jsexpr) t)))";
        EXPECT_EQ(eval(expr), "#t") << text;
    }
    const char* const broken[] = {"{", "{\"a\" 1}", "{\"a\":1,}", "[1,]", "tru", "\"abc", "{} x", "01", "{\"a\":\"\\q\"}",
                                  "{\"a\":\"\\u12\"}", ""};
    for (const char* text : broken) {
        nlohmann::json quoted = std::string(text);
        const std::string expr = "(with-handlers ([exn:fail? (lambda (e) 'refused)]) (parse-json " + quoted.dump() + "))";
        EXPECT_EQ(eval(expr), "refused") << text;
    }
    // A lone surrogate is no character: it reads as U+FFFD.
    EXPECT_EQ(eval(R"((parse-json "\"a\\ud800b\""))"), "\"a\uFFFDb\"");
}

TEST_F(CommonLib, ImageInProgramTextReadsAsOneSpecial) {
    // A 1x1 PNG for U+F0000; the port yields the characters around it and
    // one special in its place, so positions still match the text.
    const std::string png =
        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
    std::string expr =
        "(let ([p (open-source-port \"a\U000F0000b\" (decode-source-images (hasheq '|983040| \"" + png +
        "\")))]) (port-count-lines! p)"
        " (let* ([a (read-char-or-special p)] [img (read-char-or-special p)]"
        "        [pos (let-values ([(l c q) (port-next-location p)]) q)] [b (read-char-or-special p)])"
        "   (list a (char? img) (image-value->png img) pos b)))";
    std::string got = eval(expr);
    EXPECT_EQ(got.rfind("(#\\a #f #\"\\211PNG", 0), 0u) << got;
    EXPECT_NE(got.find(" 3 #\\b)"), std::string::npos) << got;
}

TEST_F(CommonLib, RequestStreamYieldsOnlyObjectsAndOneBadCommandLine) {
    ASSERT_TRUE(driver->send(""));
    ASSERT_TRUE(driver->send("   "));
    ASSERT_TRUE(driver->send("[1, 2]"));
    ASSERT_TRUE(driver->send("{not json"));
    ASSERT_TRUE(driver->send("\"a string\""));
    ASSERT_TRUE(driver->send("{\"expr\":\"(+ 1 1)\"}\r"));  // CR LF ends a line too
    auto crlf = driver->read_line(20s);
    ASSERT_TRUE(crlf.has_value());
    EXPECT_EQ(*crlf, R"({"result":"2"})");
    ASSERT_EQ(eval("(+ 1 2)"), "3");
    // Nothing was answered for the lines before the object.
    driver->close_stdin();
    EXPECT_FALSE(driver->read_line(5s).has_value());
    ASSERT_TRUE(driver->wait_exit(10s).has_value());
    std::string err = driver->stderr_text();
    size_t lines = 0;
    for (char ch : err) lines += ch == '\n';
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_EQ(err.rfind("tolvane: bad command \"{not json\": ", 0), 0u) << err;
}

}  // namespace
}  // namespace vandrel::test
