// The settings held in memory and, with them, the settings file.
#ifndef RANVISTA_SETTINGS_H
#define RANVISTA_SETTINGS_H

enum { SETTINGS_HOST_MAX = 256 };

struct AppSettings {
    char serverHost[SETTINGS_HOST_MAX];
    unsigned short serverPort;          // never stored in the file
    char proxyHost[SETTINGS_HOST_MAX];  // empty: no proxy
    unsigned short proxyPort;
    int hideStatusBar;                  // 1: the status bar is hidden
    int horizontalScroll;               // 1: ticker; 0: vertical page
    int mierajiMode;                    // two-line mode
    int soundOn;
};

extern AppSettings settings;

#endif
