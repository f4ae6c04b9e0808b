// An environment variable set (or unset) for one test, put back as it was
// when the test's scope ends.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "platform/subprocess.h"

namespace vandrel::test {

class ScopedEnv {
public:
    // nullopt unsets the variable.
    ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
        old_ = environment_value(name_);
        set_environment_value(name_, value);
    }
    // A null pointer unsets the variable.
    ScopedEnv(std::string name, const char* value)
        : ScopedEnv(std::move(name), value ? std::optional<std::string>(value) : std::nullopt) {}
    ~ScopedEnv() { set_environment_value(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace vandrel::test
