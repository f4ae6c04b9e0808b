// Go to Definition into another module and the stepper's first step, with
// the real racket and backend programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "../racket/runner_support.h"
#include "racket_ui/state.h"
#include "real_backends.h"
#include "app/app.h"
#include "workbench/commands.h"
#include "racket_ui/editor_requests.h"
#include "racket_ui/server_requests.h"
#include "support/app_frames.h"

namespace vandrel {
namespace {

using namespace std::chrono_literals;

// Like the panel tests, these drive the app's frames themselves, here with a clock of their own:
// poll_until moves t_ on and draws a frame before each look at the state.
class RealTools : public test::RealBackendsTest<test::AppFrames> {
protected:
    App& start(std::vector<std::filesystem::path> paths) {
        return start_app(std::move(paths));
    }

    bool poll_until(const std::function<bool()>& done, std::chrono::seconds limit = 90s) {
        return test::wait_until(
            [&] {
                // Time in the app moves by 0.05 for each frame, whatever the real time between
                // tries, so 20 frames make one second for the app.
                t_ += 0.05;
                frame(*app_, t_);
                return done();
            },
            limit);
    }

    double t_ = 0;
};

TEST_F(RealTools, GoToDefinitionOpensTheOtherModule) {
    const auto b = file("b.rkt", "#lang racket\n(provide f)\n\n(define (f x)\n  (* x 2))\n");
    std::vector<std::filesystem::path> paths;
    // The fillers put a.rkt at index 20, so the test works on a document that is far from the
    // first one.
    for (int i = 0; i < 20; ++i) paths.push_back(file("t" + std::to_string(i) + ".rkt", "#lang racket\n"));
    const std::string a_text = "#lang racket\n(require \"b.rkt\")\n(f 3)\n";
    paths.push_back(file("a.rkt", a_text));
    App& app = start(paths);
    app.settings.online_check_syntax = false;
    app.docs.active_document = app.docs.documents.size() - 1;
    Document& a = *app.docs.active();
    // The id finds the document again after the list has changed, when its index may no longer be
    // the same.
    const std::uint64_t a_id = a.doc_id;
    start_check_syntax(app, app.racket_tools(), app.docs.active_document, true);
    // The request below should meet a finished check, so the wait asks for a result and for no
    // check still in flight.
    ASSERT_TRUE(poll_until([&] {
        const Document* d = app.docs.find(a_id);
        return d && doc_state(app, *d).check_syntax && !doc_state(app, *d).check_in_flight;
    }));
    // The two lines before the call take 13 + 18 characters, so the bracket is at 31 and the
    // position asked about is 32, on the name f.
    a.definitions.push_request(editor_view::EditorRequest{editor_view::EditorRequest::GoToDefinition{a_text.find("(f 3)") + 1}});
    handle_editor_requests(app, app.racket_tools(), a);
    // The file opens at once; the server's answer then moves the caret.
    const Document* now = app.active_document();
    ASSERT_TRUE(now && now->file_path);
    EXPECT_EQ(*now->file_path, b);
    const editor::Buffer& buffer = now->definitions.buffer;
    EXPECT_TRUE(poll_until([&] { return buffer.char_to_line(buffer.caret()).value == 3u; })) << buffer.caret().value;
    EXPECT_TRUE(app.docs.find(a_id));
}

TEST_F(RealTools, StepperGivesItsFirstStepAndMarksIt) {
    App& app = start({file("s.rkt", "(define (f x) (* x 2))\n(f 3)")});
    app.settings.online_check_syntax = false;
    Document& doc = *app.docs.active();
    doc.language_level = LanguageLevel::Beginner;
    doc.teaching_settings = teaching_settings_for_level(LanguageLevel::Beginner);
    execute_command(app, Command{"Stepper"});
    ASSERT_TRUE(doc_state(app, doc).stepper) << (app.toasts.toasts.empty() ? "" : app.toasts.toasts.back().text);
    // Ends at the first step or at an error, whichever comes first, so the assertion after it can
    // print the error.
    ASSERT_TRUE(poll_until([&] { return !doc_state(app, doc).stepper->steps.empty() || doc_state(app, doc).stepper->error; }))
        << doc_state(app, doc).stepper->error.value_or("");
    ASSERT_FALSE(doc_state(app, doc).stepper->steps.empty()) << doc_state(app, doc).stepper->error.value_or("");
    const std::uint64_t len = doc.definitions.buffer.len_chars().value;
    const auto mark = std::find_if(doc.definitions.marked_ranges.begin(), doc.definitions.marked_ranges.end(),
                                   [](const editor::MarkedRange& m) { return m.kind == editor::MarkKind::StepperExpr; });
    ASSERT_NE(mark, doc.definitions.marked_ranges.end());
    // The mark must cover some text and stay within the buffer, whichever expression the stepper
    // chose first.
    EXPECT_LT(mark->range.start.value, mark->range.end.value);
    EXPECT_LE(mark->range.end.value, len);
}

}  // namespace
}  // namespace vandrel
