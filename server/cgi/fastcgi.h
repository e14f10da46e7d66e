// The FastCGI server: a long-lived process that answers many requests, with one database
// connection per worker thread and the channel texts cached.
#pragma once

#include <string>

#include "cgi/config.h"

// Bounds of --threads: each thread holds a database connection and a few descriptors.
constexpr int kMinThreads = 1;
constexpr int kMaxThreads = 128;

struct FastCgiOptions {
    std::string listen;  // --listen ADDRESS: a socket of its own ("127.0.0.1:9000", "/run/ranvcgi.sock")
    int threads = 8;     // --threads N: worker threads, each with its own database connection
};

// Reads the command line: none for CGI or a FastCGI process started by the web server.
bool ParseFastCgiOptions(int argc, char** argv, FastCgiOptions& options, std::string& error);

// True when the web server started this process as a FastCGI application (its standard input
// is a listening socket), false when it runs as a CGI program.
bool StartedAsFastCgi();

// Answers requests until the process is told to stop (SIGTERM or SIGINT); gives the exit status.
int ServeFastCgi(const Config& config, const FastCgiOptions& options);
