// Opens the registrations' store (not yet written).
#include "cgi/store.h"

std::unique_ptr<ClientStore> OpenStore(const Config&, std::string& error) {
    error = "no store is built yet";
    return nullptr;
}
