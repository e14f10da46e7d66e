// libpq loaded at run time, the first time a store in PostgreSQL is opened.
#include "cgi/libpq.h"

#include <mutex>

#include "common/platform.h"

namespace {

// Resolves the client library's functions by name into one table of pointers that the whole
// process shares. LoadLibPq runs Load once; Load opens the library and has Find look up each
// symbol, and the outcome stays in a static Loaded for later calls. A library or symbol that was
// not found is therefore final for the process: later calls give the same error text without
// another try. Callers must check the result for null before calling through it.
const char* const kLibraryName = platform::PostgresClientLibrary();

struct Loaded {
    LibPq functions{};
    bool ok = false;
    std::string error;
};

template <typename F>
bool Find(void* library, const char* name, F& out, std::string& error) {
    // F is deduced from the field passed in, and the cast accepts any function pointer type, so
    // `name` must be that field's own name.
    out = reinterpret_cast<F>(platform::LibrarySymbol(library, name));
    if (!out) error = std::string(kLibraryName) + " has no " + name;
    return out != nullptr;
}

void Load(Loaded& l) {
    void* lib = platform::OpenLibrary(kLibraryName, l.error);
    if (!lib) return;
    LibPq& f = l.functions;
    std::string& e = l.error;
    // The chain stops at the first symbol not found, so the error names that one and the fields
    // after it stay null. `ok` is then false, which keeps a half-filled table from being handed
    // out.
    l.ok = Find(lib, "PQconnectdbParams", f.PQconnectdbParams, e) && Find(lib, "PQfinish", f.PQfinish, e) &&
           Find(lib, "PQstatus", f.PQstatus, e) && Find(lib, "PQtransactionStatus", f.PQtransactionStatus, e) &&
           Find(lib, "PQerrorMessage", f.PQerrorMessage, e) && Find(lib, "PQhost", f.PQhost, e) &&
           Find(lib, "PQport", f.PQport, e) && Find(lib, "PQdb", f.PQdb, e) && Find(lib, "PQpass", f.PQpass, e) &&
           Find(lib, "PQexec", f.PQexec, e) && Find(lib, "PQprepare", f.PQprepare, e) &&
           Find(lib, "PQexecPrepared", f.PQexecPrepared, e) && Find(lib, "PQresultStatus", f.PQresultStatus, e) &&
           Find(lib, "PQresultErrorMessage", f.PQresultErrorMessage, e) &&
           Find(lib, "PQcmdTuples", f.PQcmdTuples, e) && Find(lib, "PQntuples", f.PQntuples, e) &&
           Find(lib, "PQgetvalue", f.PQgetvalue, e) && Find(lib, "PQclear", f.PQclear, e) &&
           Find(lib, "PQsetNoticeProcessor", f.PQsetNoticeProcessor, e) &&
           Find(lib, "PQconnectStartParams", f.PQconnectStartParams, e) &&
           Find(lib, "PQconnectPoll", f.PQconnectPoll, e) && Find(lib, "PQsocket", f.PQsocket, e) &&
           Find(lib, "PQsetnonblocking", f.PQsetnonblocking, e) && Find(lib, "PQsendQuery", f.PQsendQuery, e) &&
           Find(lib, "PQsendPrepare", f.PQsendPrepare, e) &&
           Find(lib, "PQsendQueryPrepared", f.PQsendQueryPrepared, e) && Find(lib, "PQflush", f.PQflush, e) &&
           Find(lib, "PQconsumeInput", f.PQconsumeInput, e) && Find(lib, "PQisBusy", f.PQisBusy, e) &&
           Find(lib, "PQgetResult", f.PQgetResult, e);
}

}  // namespace

const LibPq* LoadLibPq(std::string& error) {
    static Loaded loaded;
    static std::once_flag once;
    std::call_once(once, Load, std::ref(loaded));
    if (!loaded.ok) {
        error = loaded.error;
        return nullptr;
    }
    return &loaded.functions;
}
