// The settings held in memory, with their built-in values.
#include "settings.h"

AppSettings settings = {
    "",     // serverHost
    8765,   // serverPort
    "",     // proxyHost
    0,      // proxyPort
    0,      // hideStatusBar
    1,      // horizontalScroll
    0,      // mierajiMode
    1,      // soundOn
};
