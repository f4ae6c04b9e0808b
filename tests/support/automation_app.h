// A fixture for the automation driver's tests: a headless App with fake
// dialogs and no Racket in a fresh configuration folder, no automation
// script from the environment, and the driver's exits recorded in `exits_`
// instead of ending the test program.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "automation/automation.h"
#include "support/config_dir.h"
#include "support/fake_dialogs.h"
#include "support/headless_imgui.h"

namespace vandrel::test {

class AutomationApp : public ConfigDirTest {
protected:
    void SetUp() override {
        ConfigDirTest::SetUp();
        unsetenv("VANDREL_AUTOMATION");
        unsetenv("VANDREL_AUTOMATION_TIMEOUT_FOR_TESTS");
        imgui_.emplace();
        AppHooks hooks;
        hooks.dialogs = &dialogs_;
        hooks.start_racket = [] {};
        app_ = std::make_unique<App>(ctx_, std::vector<std::filesystem::path>{}, std::move(hooks));
        set_automation_exit_for_tests([this](int status) { exits_.push_back(status); });
    }
    void TearDown() override {
        set_automation_exit_for_tests({});
        app_.reset();
        imgui_.reset();
        ConfigDirTest::TearDown();
    }

    // A driver for the script with these steps (a JSON array).
    Automation make(const std::string& steps_json) {
        auto s = parse_script(R"({"steps": )" + steps_json + "}");
        EXPECT_TRUE(s) << s.error();
        return Automation(s ? std::move(*s) : Script{});
    }

    // One frame at clock `t`; the events the driver appended.
    std::vector<gui::Event> frame(Automation& a, double t) {
        gui::Input& raw = ctx_.input();
        raw.events.clear();
        raw.time = t;
        automation_tick(a, *app_, ctx_, raw);
        return raw.events;
    }

    std::optional<HeadlessImGui> imgui_;
    FakeDialogs dialogs_;
    gui::Context ctx_;
    std::unique_ptr<App> app_;
    std::vector<int> exits_;
};

}  // namespace vandrel::test
