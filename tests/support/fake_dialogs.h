// A file-dialog service for tests: answers come from queues the test fills,
// and every request is recorded.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/dialogs.h"

namespace vandrel::test {

// Each picking call first appends its request to a list, then takes the front answer of its own
// queue, so a test has to queue answers before the code under test asks. Nothing waits: a call
// that finds its queue empty returns at once with no files or no path. Message boxes are only
// noted, title first.
class FakeDialogs final : public FileDialogs {
public:
    std::deque<std::vector<std::filesystem::path>> open_answers;
    // A queued nullopt cancels just one request: with {nullopt, "/a"} the first call is cancelled,
    // the second gets "/a" and the third finds the queue empty.
    std::deque<std::optional<std::filesystem::path>> folder_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;  // empty queue: cancelled

    std::vector<OpenFilesRequest> open_requests;
    std::vector<PickFolderRequest> folder_requests;
    std::vector<SaveFileRequest> save_requests;
    std::vector<std::pair<std::string, std::string>> messages;

    std::vector<std::filesystem::path> open_files(const OpenFilesRequest& request) override {
        open_requests.push_back(request);
        return take(open_answers, std::vector<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> pick_folder(const PickFolderRequest& request) override {
        folder_requests.push_back(request);
        return take(folder_answers, std::optional<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> save_file(const SaveFileRequest& request) override {
        save_requests.push_back(request);
        return take(save_answers, std::optional<std::filesystem::path>{});
    }
    void message_box(std::string_view title, std::string_view text) override {
        messages.emplace_back(std::string(title), std::string(text));
    }

private:
    template <class T>
    static T take(std::deque<T>& queue, T fallback) {
        // front() on an empty deque is undefined, so the fallback has to be returned first.
        if (queue.empty()) return fallback;
        T v = std::move(queue.front());
        queue.pop_front();
        return v;
    }
};

}  // namespace vandrel::test
