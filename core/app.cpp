// The handles every module of the program shares.
#include "core/app.h"

AppState app;

const char HOME_PAGE_ADDRESS[] = "http://www.ranvista.example/";
