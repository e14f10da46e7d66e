/* Resource and message numbers of ranvista, shared by ranvista.rc and the code. */
#ifndef RANVISTA_RESOURCE_H
#define RANVISTA_RESOURCE_H

/* Icon, cursors, menu, sound */
#define IDI_RANVISTA            1
#define IDC_LED_NORMAL          500
#define IDC_LED_FORWARD         501
#define IDC_LED_BACKWARD        502
#define IDC_LED_GRAB            503
#define IDR_MAINMENU            1000
#define IDR_UPDATESOUND         100     /* type "WAVE" */

/* Menu commands */
#define IDM_OPEN                1001
#define IDM_SAVE                1002
#define IDM_SAVE_AS             1003
#define IDM_EXIT                1004
#define IDM_ABOUT               1005
#define IDM_REGISTER            1010
#define IDM_DISCONNECT          1011
#define IDM_CHANNEL_FIRST       1012    /* one item per channel from here up, skipping the option ids */
#define IDM_PROXY               1120
#define IDM_BROWSER             1121
#define IDM_STATUSBAR           1122
#define IDM_HSCROLL             1123
#define IDM_TWOLINE             1124
#define IDM_SOUND               1125
#define IDM_OPTION_FIRST        IDM_PROXY
#define IDM_OPTION_LAST         IDM_SOUND
#define IDM_TOPMOST             3000    /* system menu */

/* Dialogs and their controls */
#define IDD_SERVER              3000
#define IDC_SERVER_HOST         3001
#define IDC_SERVER_PORT         3002
#define IDD_PROXY               4000
#define IDC_PROXY_HOST          4001
#define IDC_PROXY_PORT          4002
#define IDD_ABOUT               5000
#define IDC_ABOUT_ICON          5001
#define IDD_BROWSER             6000
#define IDC_BROWSER_KIND        6001
#define IDC_BROWSER_PATH        6002
#define IDC_BROWSER_BROWSE      6003

/* Strings: program name and file dialogs */
#define IDS_APPNAME             2000
#define IDS_TEXT_FILENAME       2001
#define IDS_TEXT_FILTER         2002
#define IDS_PROGRAM_FILENAME    2003
#define IDS_PROGRAM_FILTER      2004
#define IDS_TOPMOST             3000

/* Strings: the settings file */
#define IDS_INI_FILE            4000
#define IDS_INI_MAINSECTION     4001
#define IDS_INI_HOSTS           4002
#define IDS_INI_HOST            4003
#define IDS_INI_PROXYSECTION    4004
#define IDS_INI_PROXY           4005
#define IDS_INI_PROXYPORT       4006
#define IDS_INI_BROWSERSECTION  4007
#define IDS_INI_BROWSERNAME     4008
#define IDS_INI_BROWSERPATH     4009

/* Strings: status messages */
#define IDS_STATUS_CHOOSECHANNEL 5000
#define IDS_STATUS_RECEIVED     5001
#define IDS_STATUS_UPDATED      5002
#define IDS_STATUS_REGISTERED   5003
#define IDS_STATUS_REGFAILED    5004
#define IDS_STATUS_UNREGISTERED 5005

/* Strings: error messages */
#define IDS_ERR_STATUSBAR       6000
#define IDS_ERR_WINSOCK         6001
#define IDS_ERR_BITMAP          6002
#define IDS_ERR_NOSTRING        6003
#define IDS_ERR_FILEOPEN        6004
#define IDS_ERR_FILESIZE        6005
#define IDS_ERR_NOMEMORY        6006
#define IDS_ERR_FILEREAD        6007
#define IDS_ERR_SEND            6008
#define IDS_ERR_RECEIVE         6009
#define IDS_ERR_STORE           6010
#define IDS_ERR_HEADER          6011
#define IDS_ERR_TEXTMEMORY      6012
#define IDS_ERR_HOSTNAME        6013
#define IDS_ERR_HOSTADDRESS     6014
#define IDS_ERR_SOCKET          6015
#define IDS_ERR_CONNECT         6016
#define IDS_ERR_NOCHANNELS      6017
#define IDS_ERR_VERSIONEOF      6018
#define IDS_ERR_VERSIONCHECK    6019
#define IDS_ERR_VERSION         6020
#define IDS_ERR_BADHEADER       6022
#define IDS_ERR_SERVERMESSAGE   6023
#define IDS_ERR_SERVERBUSY      6024

/* Strings: menu hints in the status bar (10000 has no text: it empties the pane) */
#define IDS_HINT_NONE           10000
#define IDS_HINT_OPEN           10001
#define IDS_HINT_EXIT           10004
#define IDS_HINT_ABOUT          10005
#define IDS_HINT_REGISTER       10006
#define IDS_HINT_DISCONNECT     10007
#define IDS_HINT_CHANNEL        10008
#define IDS_HINT_PROXY          10009
#define IDS_HINT_BROWSER        10010
#define IDS_HINT_STATUSBAR      10011
#define IDS_HINT_HSCROLL        10012
#define IDS_HINT_TWOLINE        10013
#define IDS_HINT_SOUND          10014

/* Strings beyond the original set: the pause and its setting */
#define IDS_INI_PAUSEONHOVER    7000    /* key of the "ranvista" section */
#define IDS_STATUS_PAUSED       7001

/* Private messages: WM_USER is 0x0400 */
#define WMU_HANDOFF             1027    /* WM_USER + 3, to the main window */
#define SBM_SHOWSTRING_FIRST    1025    /* WM_USER + 1 ... WM_USER + 12, to the status bar */
#define SBM_SHOWSTRING_LAST     1036
#define SBM_SHOWSTRING_OTHER    1123    /* WM_USER + 99 */
#define SBM_LAYOUT              1121    /* WM_USER + 97 */
#define SBM_SETTEXT             1122    /* WM_USER + 98 */

/* Timers of the main window */
#define TIMER_SCROLL            1
#define TIMER_POLL              2

#endif
