// Identifiers of the desktop server's resources, shared by ranvserve.rc and the code.
#pragma once

// Icons
#define IDI_RANVSERVE 1

// Menu commands of the notification-area icon
#define IDM_RUN_PASS 1001
#define IDM_EDIT_FEEDS 1002
#define IDM_OPEN_LOG 1003
#define IDM_AUTOSTART 1004
#define IDM_QUIT 1005
// One line per channel: the channel's title with the time and result of its last pass.
#define IDM_CHANNEL_FIRST 1100
#define IDM_CHANNEL_LAST 1999

// Strings
#define IDS_TIP 100
#define IDS_RUN_PASS 101
#define IDS_EDIT_FEEDS 102
#define IDS_OPEN_LOG 103
#define IDS_AUTOSTART 104
#define IDS_QUIT 105
#define IDS_CHANNEL_READ 110
#define IDS_CHANNEL_FAILED 111
#define IDS_CHANNEL_WAITING 112
#define IDS_NO_CHANNELS 113
#define IDS_PASS_RUNNING 114
#define IDS_PASS_PROBLEM 115
#define IDS_TIP_READ 116
#define IDS_TIP_FAILED 117
#define IDS_CAPTION 120
#define IDS_PORT_TAKEN 121
#define IDS_CANNOT_LISTEN 122
#define IDS_NO_FOLDER 123
