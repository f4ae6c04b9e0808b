// The decoders of what the backends write: runner events, stepper events,
// server reply lines and the typed server results of each request kind. The
// first byte picks the decoder; any line decodes or fails with an error.
#include <cstdint>
#include <string_view>

#include "racket/protocol_events.h"
#include "racket/protocol_stepper.h"
#include "racket/server_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vandrel;
    if (size == 0) return 0;
    const std::uint8_t pick = data[0];
    const std::string_view line(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (pick % 4) {
        case 0:
            (void)RunEvent::deserialize(line);
            break;
        case 1:
            (void)StepperEvent::deserialize(line);
            break;
        case 2:
            if (auto reply = RawResponse::deserialize(line)) (void)reply->request_id();
            break;
        default:
            // A reply's result typed as the answer to each kind of request.
            if (auto value = json::parse(line)) {
                const auto kind = static_cast<ServerRequestKind>((pick / 4) % kServerRequestKinds);
                (void)decode_server_result(kind, std::move(*value));
            }
            break;
    }
    return 0;
}
