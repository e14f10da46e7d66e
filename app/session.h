// The session with the news server: registration, the channel menus, channel selection, the update poll, and what their results do to the screen.
#ifndef RANVISTA_SESSION_H
#define RANVISTA_SESSION_H

#include <windows.h>

#include "net/connection.h"

// Registers and builds the channel menus: 1 when registered (also when the
// list was empty, after its box); 0 otherwise.
int RegisterWithServer(HWND window);

// Cancels at the configured server, or at `target`; on "COK " the
// registration is given up and the channel menus go. The home page becomes
// the current web address in every case.
void DisconnectFromServer(HWND window);
void DisconnectFromServerAt(HWND window, const ServerTarget &target);

// Selects channel `channelIndex` (0-based) right after a registration.
void SelectChannel(HWND window, unsigned short channelIndex);

// A channel item was chosen (any id for which ChannelIndexOfCommand is not -1).
void OnChannelCommand(HWND window, UINT commandId);

// The Register command: the server dialog, then the registration.
void OnRegisterCommand(HWND window);

// A tick of the poll timer while registered with a channel selected.
void PollForUpdate(HWND window);

// Asks for the selected channel's text and makes it the displayed text: 1, or
// 0 after a failure (the displayed text stays). The scroll is held while the
// request runs and left as it was found.
int FetchText(HWND window);

// Asks for the selected channel's web address into currentWebAddress: 1 on
// any answer but "TUER".
int FetchWebAddress(HWND window);

// Gives the registration up locally; nothing is sent to the server.
void DropRegistration(HWND window);

void BuildChannelMenu(HWND window);
void RemoveChannelMenu(HWND window);

// Before a launch file registers anew: a channel menu still shown from a
// lapsed registration goes with its table, and no channel stays selected.
void ForgetLapsedRegistration(HWND window);

// At exit: a registered client cancels at the server, and the channel table goes.
void CloseSession(HWND window);

#endif
