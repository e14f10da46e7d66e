// The FastCGI server (not yet written: every start as FastCGI is refused).
#include "cgi/fastcgi.h"

#include <cstdio>

bool ParseFastCgiOptions(int argc, char**, FastCgiOptions&, std::string& error) {
    if (argc > 1) {
        error = "no options are known yet";
        return false;
    }
    return true;
}

bool StartedAsFastCgi() { return false; }

int ServeFastCgi(const Config&, const FastCgiOptions&) {
    std::fprintf(stderr, "ranvcgi: FastCGI is not built yet\n");
    return 1;
}
