// The FastCGI server: a long-lived process that answers many requests, with one database
// connection per worker thread and the channel texts cached.
#pragma once

#include <string>

#include "cgi/config.h"

// Bounds of --threads: each thread holds a database connection and a few descriptors.
constexpr int kMinThreads = 1;
constexpr int kMaxThreads = 128;

// What the command line asks for besides answering requests; each stands alone.
enum class Command {
    Serve,
    Help,     // --help: the usage on standard output
    Version,  // --version
    Status,   // --status: the live registrations and the limits, from the registrations' store
};

struct FastCgiOptions {
    std::string listen;     // --listen ADDRESS: a socket of its own ("127.0.0.1:9000", "/run/ranvcgi.sock"),
                            // unless the service manager hands one over
    int threads = 8;        // --threads N: worker threads, each with its own database connection
    Command command = Command::Serve;
    int handedSocket = -1;  // the listening socket the service manager handed over, or -1
};

// Reads the command line: none for CGI or a FastCGI process started by the web server.
bool ParseFastCgiOptions(int argc, char** argv, FastCgiOptions& options, std::string& error);

// The usage lines of the command line.
const char* FastCgiUsage();

// True when the web server started this process as a FastCGI application (its standard input
// is a listening socket), false when it runs as a CGI program.
bool StartedAsFastCgi();

// Answers requests until the process is told to stop (SIGTERM, SIGINT or SIGHUP); gives the exit
// status. A socket handed over is closed, never shut down, and its file is left to its owner.
int ServeFastCgi(const Config& config, const FastCgiOptions& options);
