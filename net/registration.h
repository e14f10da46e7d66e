// The registration with the news server: its state, the channel menus, channel selection and the update poll.
#ifndef RANVISTA_REGISTRATION_H
#define RANVISTA_REGISTRATION_H

#include <windows.h>
#include <winsock.h>

enum { CLIENT_ID_MAX = 16 };  // 15 bytes and the NUL

// The registration with the news server, one instance.
struct ServerState {
    int registered;              // 1: registered, and serverAddress may be reused
    int selectedCommand;         // the selected channel's command, 0 for none
    char clientId[CLIENT_ID_MAX];
    int pollCounter;             // ticks of the poll timer since the last isupdate, 0 to 4
    sockaddr_in serverAddress;   // where requests connect; meaningful only while registered
    HGLOBAL channels;            // the channel table, NULL for none
};

extern ServerState server;

// Channel items get command ids from IDM_CHANNEL_FIRST up, stepping over the
// option commands (IDM_OPTION_FIRST to IDM_OPTION_LAST), so every channel
// stays selectable however many there are.
UINT ChannelCommand(int channelIndex);
// The channel index of a channel command; -1 for any id that is none.
int ChannelIndexOfCommand(UINT commandId);

// Registers and builds the channel menus: 1 when registered (also when the
// list was empty, after its box); 0 otherwise.
int RegisterWithServer(HWND window);

// Cancels at the server; on "COK " the channel menus go. The home page
// becomes the current web address in every case.
void DisconnectFromServer(HWND window);

// Selects channel `channelIndex` (0-based) right after a registration.
void SelectChannel(HWND window, unsigned short channelIndex);

// A channel item was chosen (any id for which ChannelIndexOfCommand is not -1).
void OnChannelCommand(HWND window, UINT commandId);

// The Register command: the server dialog, then the registration.
void OnRegisterCommand(HWND window);

// A tick of the poll timer while registered with a channel selected.
void PollForUpdate(HWND window);

// Gives the registration up locally; nothing is sent to the server.
void DropRegistration(HWND window);

void BuildChannelMenu(HWND window);
void RemoveChannelMenu(HWND window);

// Before a launch file registers anew: a channel menu still shown from a
// lapsed registration goes with its table, and no channel stays selected.
void ForgetLapsedRegistration(HWND window);

#endif
