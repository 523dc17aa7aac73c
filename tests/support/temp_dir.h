// A throw-away directory for one test, removed with everything in it at the end of the test.
#pragma once

#include <string>

namespace kv::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory as a prefix ending with "/", as the environment variables hold it.
    const std::string& prefix() const { return prefix_; }
    std::string path(const std::string& name) const { return prefix_ + name; }

private:
    std::string prefix_;
};

}  // namespace kv::test
