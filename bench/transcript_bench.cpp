// 100,000 Output events of 20 bytes on one stream, handled after the merged
// output already holds its 400,000-byte cap. Prints the time of the whole batch.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "workbench/document.h"
#include "workbench/documents.h"
#include "racket_ui/run_events.h"
#include "racket_ui/state.h"

// Fills the transcript of one document with a single 400,000-byte output, then builds the small
// events and times only the call that applies them. The figures printed afterwards show how many
// entries and bytes the transcript kept.
int main() {
    using namespace vandrel;
    DocumentSet set;
    add_document(set, std::nullopt, "");
    RacketTools tools;
    std::optional<std::string> version;
    RunEventScope scope{set.documents, set.active_document, tools, version, nullptr, nullptr};
    apply_run_event_list(scope, 0, {RunEvent{RunEvent::Output{OutputStream::Out, std::string(400'000, 'x'), {}}}});

    // Built before the clock starts, so allocating them is not measured. Together they carry
    // 2,000,000 bytes, five times the cap.
    std::vector<RunEvent> events;
    events.reserve(100'000);
    for (int i = 0; i < 100'000; ++i)
        events.push_back(RunEvent{RunEvent::Output{OutputStream::Out, "0123456789abcdefghi\n", {}}});
    const auto t0 = std::chrono::steady_clock::now();
    apply_run_event_list(scope, 0, std::move(events));
    const auto t1 = std::chrono::steady_clock::now();
    // Read after t1, outside the timing. std::get throws if the last entry is not an Output.
    const auto& out = std::get<TranscriptEntry::Output>(tools.state_of(*set.documents[0]).transcript.back().entry);
    std::printf("100000 outputs of 20 bytes at the cap: %.2f ms (entries %zu, kept %zu bytes)\n",
                std::chrono::duration<double, std::milli>(t1 - t0).count(), tools.state_of(*set.documents[0]).transcript.size(),
                out.text().size());
}
