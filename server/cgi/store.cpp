// Opens the registrations' store the settings name, and what an operator is shown of it.
#include "cgi/store.h"

#include "cgi/store_engines.h"

RegisterLimits LimitsOf(const Config& config, const std::string& address) {
    RegisterLimits limits;
    limits.maxClients = config.maxClients;
    limits.address = address;
    limits.maxPerAddress = config.maxPerAddress;
    limits.maxPerMinute = config.maxPerMinute;
    return limits;
}

StoreResult ReadStoreStatus(ClientStore& store, const Config& config, long long now, StoreStatus& out) {
    out.limits = LimitsOf(config, "");
    return store.CountLive(now, out.live);
}

std::unique_ptr<ClientStore> OpenStore(const Config& config, std::string& error) {
    if (config.database.empty()) return OpenSqliteStore(config, error);
#ifdef RANVSERVER_NO_POSTGRES
    error = "this build keeps the registrations in SQLite only";
    return nullptr;
#else
    if (config.database.rfind("postgresql://", 0) == 0 || config.database.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(config, error);
#endif
    error = "RANVCGI_DATABASE is neither empty nor a postgresql:// address";  // not shown: it may hold a password
    return nullptr;
}
