// The user's folder of the desktop server: found, made, and filled at the first start.
#include "desktop/userfolder.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdlib>

#include "common/platform.h"
#include "desktop/settings.h"

namespace {

// Works out where the server's files live and, on request, makes what is missing.
// PrepareUserFolder picks the home folder from the environment or LocalAppData, derives the other
// paths from it, then creates folders before files. Files that already exist are left alone, so
// later starts keep the user's edits.
constexpr const char* kFolderName = "ranvista";

const char kEmptyFeeds[] =
    "# The feeds of ranvserve, one channel per line: title<TAB>feed address[<TAB>keywords]\r\n"
    "# An empty title takes the feed's own. Lines beginning with # are skipped.\r\n";

std::string LocalAppData() {
    char path[MAX_PATH];
    if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK)
        return path;
    const char* env = std::getenv("LOCALAPPDATA");
    return env ? env : "";
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::string ProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    // A result equal to the buffer size means the path was cut short, so it is refused like a
    // failure and the current folder stands in.
    if (n == 0 || n >= sizeof path) return ".";
    std::string s(path, n);
    std::size_t slash = s.find_last_of("\\/");
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

bool PrepareUserFolder(UserFolder& out, std::string& error, bool make) {
    const char* given = std::getenv("RANVSERVE_HOME");
    // A variable that is set but empty counts as unset.
    if (given && *given) {
        out.home = given;
    } else {
        std::string base = LocalAppData();
        if (base.empty()) {
            error = "no local application data folder";
            return false;
        }
        out.home = platform::JoinPath(base, kFolderName);
    }
    out.settings = platform::JoinPath(out.home, "ranvserve.ini");
    out.feedsFile = platform::JoinPath(out.home, "feeds.txt");
    out.channels = platform::JoinPath(out.home, "channels");
    out.state = platform::JoinPath(out.home, "state");
    out.log = platform::JoinPath(out.home, "ranvserve.log");
    // Without `make` the caller gets just the paths, and whether they exist is not checked.
    if (!make) return true;
    // The home folder comes first because the other two lie inside it. A failure stops here and
    // leaves the folders already made.
    for (const std::string* folder : {&out.home, &out.channels, &out.state}) {
        if (!platform::MakeFolder(*folder)) {
            error = *folder + ", error " + std::to_string(GetLastError());
            return false;
        }
    }
    if (!Exists(out.feedsFile)) {
        std::string example;
        // The list beside the program is preferred; the built-in text, comment lines alone, serves
        // when that cannot be read.
        if (!platform::ReadWholeFile(platform::JoinPath(ProgramFolder(), "feeds.txt"), example)) example = kEmptyFeeds;
        if (!platform::WriteFileAtomically(out.feedsFile, example)) {
            error = "cannot write " + out.feedsFile;
            return false;
        }
    }
    if (!Exists(out.settings) && !platform::WriteFileAtomically(out.settings, DefaultSettingsText())) {
        error = "cannot write " + out.settings;
        return false;
    }
    return true;
}
