// The session with the news server: registration, the channel menus, channel selection, the update poll, and what their results do to the screen.
#include "app/session.h"

#include <string.h>

#include "app/scrolltimer.h"
#include "browser/dde.h"
#include "browser/sound.h"
#include "core/app.h"
#include "core/messages.h"
#include "core/text.h"
#include "display/display.h"
#include "display/drag.h"
#include "display/page.h"
#include "display/ticker.h"
#include "net/channels.h"
#include "net/connection.h"
#include "net/requests.h"
#include "resource.h"
#include "settings/dialogs.h"
#include "settings/settings.h"
#include "statusbar/statusbar.h"

enum {
    NETWORK_MENU_POSITION = 1,          // the Network menu is the menu bar's second popup
    CHANNEL_SEPARATOR_POSITION = 2,     // after Register and Disconnect
    POLL_TICKS_BEFORE_REQUEST = 4       // the fifth tick after a reset asks the server
};

static HMENU NetworkMenu()
{
    return app.mainMenu != NULL ? GetSubMenu(app.mainMenu, NETWORK_MENU_POSITION) : NULL;
}

// Register and Disconnect of `menu`: one enabled, the other grayed.
static void EnableRegistrationItems(HMENU menu, bool registered)
{
    if (menu == NULL)
        return;
    EnableMenuItem(menu, IDM_REGISTER, MF_BYCOMMAND | (registered ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(menu, IDM_DISCONNECT, MF_BYCOMMAND | (registered ? MF_ENABLED : MF_GRAYED));
}

static void SetChannelCheck(UINT command, bool checked)
{
    const UINT flags = MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED);
    if (app.mainMenu != NULL)
        CheckMenuItem(app.mainMenu, command, flags);
    if (app.networkPopup != NULL)
        CheckMenuItem(app.networkPopup, command, flags);
}

static void RedrawMenuBar(HWND window)
{
    DrawMenuBar(window);
}

// The name as a menu item text: every "&" doubled, so that it shows as sent
// and marks no letter. A trail byte of code page 932 is never "&". The
// caller frees the result with LocalFree; null when no memory is left.
static char *MenuItemText(const char *name)
{
    size_t ampersands = 0;
    for (const char *p = name; *p != '\0'; ++p)
        ampersands += *p == '&';
    char *text = static_cast<char *>(LocalAlloc(LPTR, strlen(name) + ampersands + 1));
    if (text == NULL)
        return NULL;
    char *to = text;
    for (const char *p = name; *p != '\0'; ++p) {
        *to++ = *p;
        if (*p == '&')
            *to++ = '&';
    }
    return text;
}

void BuildChannelMenu(HWND window)
{
    if (server.channels == NULL) {
        ShowErrorBox(window, IDS_ERR_NOCHANNELS, 0);
        return;
    }
    HMENU network = NetworkMenu();
    if (network != NULL)
        AppendMenuA(network, MF_SEPARATOR, 0, NULL);
    if (app.networkPopup != NULL) {
        AppendMenuA(app.networkPopup, MF_SEPARATOR, 0, NULL);
        EnableRegistrationItems(app.networkPopup, true);
    }
    const int count = ChannelCount(server.channels);
    for (int i = 0; i < count; ++i) {
        const char *name = ChannelName(server.channels, i);
        char *text = MenuItemText(name != NULL ? name : "");
        const char *shown = text != NULL ? text : "";
        if (network != NULL)
            AppendMenuA(network, MF_STRING, ChannelCommand(i), shown);
        if (app.networkPopup != NULL)
            AppendMenuA(app.networkPopup, MF_STRING, ChannelCommand(i), shown);
        if (text != NULL)
            LocalFree(text);
    }
    RedrawMenuBar(window);
}

void RemoveChannelMenu(HWND window)
{
    if (server.channels == NULL)
        return;
    HMENU network = NetworkMenu();
    for (int i = ChannelCount(server.channels) - 1; i >= 0; --i) {
        if (network != NULL)
            DeleteMenu(network, ChannelCommand(i), MF_BYCOMMAND);
        if (app.networkPopup != NULL)
            DeleteMenu(app.networkPopup, ChannelCommand(i), MF_BYCOMMAND);
    }
    if (network != NULL)
        DeleteMenu(network, CHANNEL_SEPARATOR_POSITION, MF_BYPOSITION);
    if (app.networkPopup != NULL)
        DeleteMenu(app.networkPopup, CHANNEL_SEPARATOR_POSITION, MF_BYPOSITION);
    RedrawMenuBar(window);
}

// The channel menus go with their table; Register is offered again.
static void ClearChannelMenus(HWND window)
{
    RemoveChannelMenu(window);
    if (server.channels != NULL)
        FreeChannelTable(&server.channels);
    EnableRegistrationItems(app.mainMenu, false);
    EnableRegistrationItems(app.networkPopup, false);
    server.selectedCommand = 0;
}

void DropRegistration(HWND window)
{
    ClearChannelMenus(window);
    server.registered = 0;
    ShowStatusMessage(IDS_STATUS_UNREGISTERED);
}

void ForgetLapsedRegistration(HWND window)
{
    if (server.registered)
        return;
    ClearChannelMenus(window);
}

int RegisterWithServer(HWND window)
{
    if (!RequestRegister(window)) {
        ShowStatusMessage(IDS_STATUS_REGFAILED);
        return 0;
    }
    if (!RequestChannelInfo(window)) {
        ClearReceiveTime();
        return 0;
    }
    BuildChannelMenu(window);
    EnableRegistrationItems(app.mainMenu, true);
    server.registered = 1;
    ShowStatusMessage(IDS_STATUS_CHOOSECHANNEL);
    return 1;
}

void OnRegisterCommand(HWND window)
{
    if (!RunServerDialog(window))
        return;
    if (RegisterWithServer(window))
        ClearReceiveTime();
}

void DisconnectFromServer(HWND window)
{
    DisconnectFromServerAt(window, ConfiguredServer());
}

void DisconnectFromServerAt(HWND window, const ServerTarget &target)
{
    if (RequestCancelAt(window, target)) {
        DropRegistration(window);
        ClearReceiveTime();
    }
    ResetWebAddress();
}

int FetchText(HWND window)
{
    // The ticker keeps still while the text travels; a text the user holds
    // with the mouse stays held until the release.
    const int suspended = SuspendScroll();
    ReceivedText text;
    const int result = RequestText(window, &text);
    if (result == 1)
        ReplaceTickerText(text.block, text.bytes, START_IN_DIRECTION);
    EndScrollSuspension(suspended);
    UpdateScrollTimer(window);
    return result;
}

int FetchWebAddress(HWND window)
{
    return RequestTextUrl(window, currentWebAddress);
}

static void ShowFetchedText(HWND window)
{
    if (settings.horizontalScroll == 0)
        RenderVerticalPage(window);
    PlayUpdateSound();
}

static void RestartPolling()
{
    server.pollCounter = 0;
    RestartPauseWait();
}

// Selects channel `index` and fetches its text: 1 when the text arrived
// (the check marks are left to the caller); 0 after the registration was dropped.
static int FetchChannel(HWND window, int index)
{
    if (RequestSelectChannel(window, static_cast<unsigned short>(index)) != 1) {
        DropRegistration(window);
        return 0;
    }
    WipeInNewText(window);
    if (FetchText(window) != 1) {
        DropRegistration(window);
        FetchWebAddress(window);
        return 0;
    }
    ShowFetchedText(window);
    return 1;
}

// The selection is made: check mark, status, receive time, poll restart, web address.
static void FollowChannel(HWND window, int index)
{
    server.selectedCommand = static_cast<int>(ChannelCommand(index));
    SetChannelCheck(ChannelCommand(index), true);
    ShowStatusMessage(IDS_STATUS_RECEIVED);
    StampReceiveTime(static_cast<WORD>(index));
    RestartPolling();
    FetchWebAddress(window);
}

void SelectChannel(HWND window, unsigned short channelIndex)
{
    if (!FetchChannel(window, channelIndex))
        return;
    FollowChannel(window, channelIndex);
}

// The selected channel's text, fetched anew after "UPDT": 1, or 0 after the
// registration was dropped because the text could not be had.
static int FetchUpdatedText(HWND window, int index)
{
    WipeInNewText(window);
    if (FetchText(window) != 1) {
        DropRegistration(window);
        return 0;
    }
    ShowStatusMessage(IDS_STATUS_UPDATED);
    StampReceiveTime(static_cast<WORD>(index));
    ShowFetchedText(window);
    return 1;
}

void OnChannelCommand(HWND window, UINT commandId)
{
    const int index = ChannelIndexOfCommand(commandId);
    if (!server.registered || index < 0)
        return;
    if (static_cast<int>(commandId) == server.selectedCommand) {
        // The selected channel again: its text only when it changed.
        const int update = RequestIsUpdate(window);
        if (update < 0)
            DropRegistration(window);
        else if (update == 1 && FetchUpdatedText(window, index))
            RestartPolling();
        return;
    }
    if (!FetchChannel(window, index))
        return;
    if (server.selectedCommand != 0)
        SetChannelCheck(server.selectedCommand, false);
    FollowChannel(window, index);
}

void PollForUpdate(HWND window)
{
    if (server.pollCounter < POLL_TICKS_BEFORE_REQUEST) {
        ++server.pollCounter;
        return;
    }
    const int index = ChannelIndexOfCommand(server.selectedCommand);
    const int update = RequestIsUpdate(window);
    if (update < 0)
        DropRegistration(window);
    else if (update == 1)
        FetchUpdatedText(window, index);
    RestartPolling();
}

void CloseSession(HWND window)
{
    if (server.registered) {
        RequestCancel(window);
        ResetWebAddress();
    }
    if (server.channels != NULL)
        FreeChannelTable(&server.channels);
}
