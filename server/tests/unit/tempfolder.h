// A new folder for one test, removed with everything in it when the test ends.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

class TempFolder {
public:
    // `name` goes into the folder's name, so that a folder left by a crash tells whose it was.
    explicit TempFolder(const std::string& name) {
        std::string pattern = "/tmp/" + name + "-XXXXXX";
        if (const char* made = mkdtemp(&pattern[0])) path_ = made;
    }
    ~TempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};
